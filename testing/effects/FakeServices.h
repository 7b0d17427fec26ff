// Fakes of the platform services for tests: each records what the engine calls, as lines of
// text in call order, and answers what the test scripted.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "effects-framework/fx/services/EffectServiceProvider.h"

namespace plimo::fxtest {

// The call log every fake keeps.
class CallLog {
 public:
  const std::vector<std::string>& calls() const { return calls_; }
  // The calls so far; the log is empty afterwards.
  std::vector<std::string> take() { return std::exchange(calls_, {}); }

 protected:
  void record(std::string call) { calls_.push_back(std::move(call)); }

 private:
  std::vector<std::string> calls_;
};

class FakeAudioService : public services::IAudioService, public CallLog {
 public:
  void play(const services::AudioPlaybackParams& source) override;
  void stop(const services::AudioPlaybackParams& source) override;
  void addMicrophoneProcessors(const services::MicrophoneProcessors& processors) override;
  void removeMicrophoneProcessors() override;
  void setMicrophoneVolume(float volume) override;
  void notifyNothingPlaying() override;
};

class FakeInstructionService : public services::IInstructionService, public CallLog {
 public:
  // Records "update" with the number of touches of the snapshot, or "update" alone.
  void update(const services::EffectDataSnapshot& snapshot) override;
};

class FakeUIControlService : public services::IUIControlService, public CallLog {
 public:
  void setEditableText(const services::EditableText& entry) override;
  void processTouches(const std::vector<std::shared_ptr<services::Touch>>& touches) override;
  bool isEditing() const override { return editing; }
  void startTextEdit() override;
  // Hands out `newText` once.
  std::optional<std::string> takeNewText() override;

  bool editing = false;
  std::optional<std::string> newText;
};

// Answers sub-keys from a table; a sub-key without an entry has no answer.
template <typename Source>
class FakeTextSource : public Source, public CallLog {
 public:
  std::optional<std::string> getText(const std::string& subKey,
                                     std::optional<std::string> args) override {
    record("getText " + subKey + (args ? " (" + *args + ")" : ""));
    const auto it = answers.find(subKey);
    if (it == answers.end()) return std::nullopt;
    return it->second;
  }

  std::map<std::string, std::string> answers;
};

using FakeDateService = FakeTextSource<services::IDateService>;
using FakeLocationService = FakeTextSource<services::ILocationService>;
using FakeMusicService = FakeTextSource<services::IMusicService>;
using FakeWeatherService = FakeTextSource<services::IWeatherService>;
using FakeSpeedSource = FakeTextSource<services::IDynamicTextSource>;

// Hands out the asset the test registered under a name; other names get a failed asset.
class FakeAssetService : public services::IAssetService, public CallLog {
 public:
  std::shared_ptr<services::IExternalAsset> getAsset(const std::string& name) override;

  std::map<std::string, std::shared_ptr<services::IExternalAsset>> assets;
};

// An external asset whose state, media type and stream the test sets.
class FakeExternalAsset : public services::IExternalAsset {
 public:
  std::shared_ptr<services::MediaType> getMediaType() override { return mediaType; }
  // Throws std::runtime_error unless the state is AVAILABLE.
  std::shared_ptr<platform::IInputStream> getStream() override;
  State getState() override { return state; }

  State state = State::PENDING;
  std::shared_ptr<services::MediaType> mediaType;
  std::shared_ptr<platform::IInputStream> stream;
};

class FakeDeepLinkTextureService : public services::IDeepLinkTextureService, public CallLog {
 public:
  std::shared_ptr<platform::IInputStream> getDeepLinkTexture(const std::string& name) override;

  std::map<std::string, std::shared_ptr<platform::IInputStream>> textures;
};

}  // namespace plimo::fxtest
