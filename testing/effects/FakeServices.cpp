/*
 * Implements the fakes' calls as one log line each: the operation's name, then its arguments
 * separated by spaces. Tests compare these lines as text, so their exact format matters. Where a
 * call needs an answer, it comes from public fields the test fills in beforehand, and the request
 * is logged whether or not an answer is found.
 */
#include "testing/effects/FakeServices.h"

#include <stdexcept>

namespace plimo::fxtest {

namespace {

// Flags appear only when set, in a fixed order. Name "rain", sound "drop.wav" and ambient alone
// give "rain drop.wav ambient".
std::string describe(const services::AudioPlaybackParams& source) {
  return source.name + " " + source.sound + (source.ambient ? " ambient" : "") +
         (source.playRequested ? " requested" : "") + (source.extraFlag ? " hidden" : "");
}

}  // namespace

void FakeAudioService::play(const services::AudioPlaybackParams& source) {
  record("play " + describe(source));
}
void FakeAudioService::stop(const services::AudioPlaybackParams& source) {
  record("stop " + describe(source));
}
void FakeAudioService::addMicrophoneProcessors(const services::MicrophoneProcessors& processors) {
  record("addMicrophoneProcessors " + std::to_string(processors.size()));
}
void FakeAudioService::removeMicrophoneProcessors() { record("removeMicrophoneProcessors"); }
void FakeAudioService::setMicrophoneVolume(float volume) {
  // std::to_string prints six decimals, so 0.5 is logged as "setMicrophoneVolume 0.500000".
  record("setMicrophoneVolume " + std::to_string(volume));
}
void FakeAudioService::notifyNothingPlaying() { record("notifyNothingPlaying"); }

void FakeInstructionService::update(const services::EffectDataSnapshot& snapshot) {
  // Absent touches log "update", while a present but empty list logs "update 0".
  record(snapshot.touches ? "update " + std::to_string(snapshot.touches->size()) : "update");
}

void FakeInstructionService::showInstruction(int32_t type, int64_t durationMs) {
  record("showInstruction " + std::to_string(type) + " " + std::to_string(durationMs));
}

void FakeInstructionService::showCustomInstruction(const std::string& text, int64_t durationMs) {
  record("showCustomInstruction " + text + " " + std::to_string(durationMs));
}

void FakeInstructionService::hideInstruction() { record("hideInstruction"); }

void FakeInstructionService::setAutomaticInstructionsEnabled(bool enabled) {
  // Stored as well as logged, so automaticInstructionsEnabled reports the latest setting.
  automaticEnabled = enabled;
  record(std::string("setAutomaticInstructionsEnabled ") + (enabled ? "true" : "false"));
}

void FakeUIControlService::processTouches(
    const std::vector<std::shared_ptr<services::Touch>>& touches) {
  record("processTouches " + std::to_string(touches.size()));
}

void FakeUIControlService::setEditableText(const services::EditableText& entry) {
  record("setEditableText " + entry.text);
}

void FakeUIControlService::startTextEdit() { record("startTextEdit"); }

std::optional<std::string> FakeUIControlService::takeNewText() {
  record("takeNewText");
  // The exchange empties newText, so a second call gets nullopt until the test sets a new text.
  return std::exchange(newText, std::nullopt);
}

std::shared_ptr<services::IExternalAsset> FakeAssetService::getAsset(const std::string& name) {
  record("getAsset " + name);
  const auto it = assets.find(name);
  if (it != assets.end()) return it->second;
  // An unknown name gets a fresh asset rather than null. Its state is FAILED, so calling getStream
  // on it throws.
  auto failed = std::make_shared<FakeExternalAsset>();
  failed->state = services::IExternalAsset::State::FAILED;
  return failed;
}

std::shared_ptr<platform::IInputStream> FakeExternalAsset::getStream() {
  if (state != State::AVAILABLE) throw std::runtime_error("Downloadable assed not available");
  // Returns the same stream object on every call, so a second reader continues where the first
  // stopped.
  return stream;
}

std::shared_ptr<platform::IInputStream> FakeDeepLinkTextureService::getDeepLinkTexture(
    const std::string& name) {
  record("getDeepLinkTexture " + name);
  const auto it = textures.find(name);
  return it == textures.end() ? nullptr : it->second;
}

}  // namespace plimo::fxtest
