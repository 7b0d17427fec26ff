// Fakes of the platform services for tests: each records what the engine calls, as lines of
// text in call order, and answers what the test scripted.
#pragma once

#include <future>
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
  void showInstruction(int32_t type, int64_t durationMs) override;
  void showCustomInstruction(const std::string& text, int64_t durationMs) override;
  void hideInstruction() override;
  void setAutomaticInstructionsEnabled(bool enabled) override;
  bool automaticInstructionsEnabled() override { return automaticEnabled; }

  bool automaticEnabled = true;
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

// The requests of each text-source service beyond getText: each is recorded by the fake and
// answers with a future that is never ready (a platform that has not answered yet).
template <typename Source>
class PendingRequests : public Source {};

template <>
class PendingRequests<services::IWeatherService> : public services::IWeatherService {
 public:
  std::future<services::WeatherData> getWeather() override { return keep<services::WeatherData>(); }

 protected:
  template <typename T>
  std::future<T> keep() {
    auto promise = std::make_shared<std::promise<T>>();
    kept_.push_back(promise);
    return promise->get_future();
  }
  std::vector<std::shared_ptr<void>> kept_;
};

template <>
class PendingRequests<services::IMusicService> : public services::IMusicService {
 public:
  std::future<std::string> getCurrentSongTitle() override { return keep<std::string>(); }
  std::future<std::string> getCurrentSongArtist() override { return keep<std::string>(); }
  std::future<std::string> getCurrentSongGenre() override { return keep<std::string>(); }
  std::future<int32_t> getCurrentSongPlaybackTimeMs() override { return keep<int32_t>(); }

 protected:
  template <typename T>
  std::future<T> keep() {
    auto promise = std::make_shared<std::promise<T>>();
    kept_.push_back(promise);
    return promise->get_future();
  }
  std::vector<std::shared_ptr<void>> kept_;
};

template <>
class PendingRequests<services::ILocationService> : public services::ILocationService {
 public:
  std::future<std::string> getCurrentCityName() override {
    auto promise = std::make_shared<std::promise<std::string>>();
    kept_.push_back(promise);
    return promise->get_future();
  }

 protected:
  std::vector<std::shared_ptr<void>> kept_;
};

// The date getters answer empty texts.
template <>
class PendingRequests<services::IDateService> : public services::IDateService {
 public:
  std::shared_ptr<std::string> getTimeShortStyle() override { return empty(); }
  std::shared_ptr<std::string> getTimeLongStyle() override { return empty(); }
  std::shared_ptr<std::string> getDayOfWeek() override { return empty(); }
  std::shared_ptr<std::string> getDateShortStyle() override { return empty(); }
  std::shared_ptr<std::string> getDateMediumStyle() override { return empty(); }
  std::shared_ptr<std::string> getDateLongStyle() override { return empty(); }
  std::shared_ptr<std::string> getDateFullStyle() override { return empty(); }
  std::shared_ptr<std::string> getCustomStyle() override { return empty(); }

 private:
  static std::shared_ptr<std::string> empty() { return std::make_shared<std::string>(); }
};

// Answers sub-keys from a table; a sub-key without an entry has no answer.
template <typename Source>
class FakeTextSource : public PendingRequests<Source>, public CallLog {
 public:
  std::optional<std::string> getText(const std::string& subKey) override {
    record("getText " + subKey);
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
