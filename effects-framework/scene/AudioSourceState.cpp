/*
 * Turns the recorded state of an audio source into service calls. Setters only store values and
 * flag a needed stop; apply sends everything. The collector pairs each source met on a tree walk
 * with its audibility, which relies on every visit being matched by a leave.
 */
#include "effects-framework/scene/AudioSourceState.h"

namespace plimo::services {
IAudioService::~IAudioService() = default;
}  // namespace plimo::services

namespace plimo::scene {

IAudioSourceStateVisitor::~IAudioSourceStateVisitor() = default;
IAudioSourceState::~IAudioSourceState() = default;

void AudioSourceState::setSound(std::string sound) {
  // The first sound replaces nothing and needs no stop; going from one sound to a different one
  // does.
  if (sound != sound_ && !sound_.empty()) restartPending_ = true;
  sound_ = std::move(sound);
}

void AudioSourceState::setAmbient(bool ambient) {
  if (ambient_ && !ambient) restartPending_ = true;
  ambient_ = ambient;
}

void AudioSourceState::apply(services::IAudioService& service) {
  services::AudioPlaybackParams info;
  info.name = name_;
  info.sound = sound_;
  info.ambient = ambient_;
  info.playRequested = playRequested_;
  info.volume = static_cast<float>(volume_);
  info.extraFlag = hidden_;
  for (const AudioTransform& transform : audioTransforms_) {
    std::map<std::string, double> parameters;
    // emplace keeps the first value of a parameter named twice.
    for (const AudioTransformParameter& p : transform.parameters) {
      parameters.emplace(p.parameterName, p.value);
    }
    info.microphoneProcessors.push_back({{transform.effectName, std::move(parameters)}});
  }

  // A pending stop takes the place of play in this call, so the new sound starts with the next
  // apply at the earliest.
  if (restartPending_) {
    restartPending_ = false;
    service.stop(info);
  } else if (!sound_.empty() && (playRequested_ || ambient_)) {
    service.play(info);
  }

  if (usesMicAudio_) {
    micProcessorsInstalled_ = !info.microphoneProcessors.empty();
    service.addMicrophoneProcessors(info.microphoneProcessors);
    service.setMicrophoneVolume(static_cast<float>(volume_));
  } else if (micProcessorsInstalled_) {
    service.removeMicrophoneProcessors();
  }
}

bool AudioSourceCollector::visit(tree::Node& node) {
  // Counted before the source is recorded, so a hidden node silences its own source as well as
  // those below it.
  if (!node.visible) ++hiddenDepth_;
  if (node.audioSource) entries_.emplace_back(node.audioSource, hiddenDepth_ == 0);
  return true;
}

void AudioSourceCollector::leave(tree::Node& node) {
  if (!node.visible) --hiddenDepth_;
}

}  // namespace plimo::scene
