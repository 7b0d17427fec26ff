// Platform services for the promise and song module tests whose answers the test gives later,
// each from a thread of its own as Java does: every question makes a promise the test keeps and
// answers, fails or leaves open.
#pragma once

#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "effects-framework/fx/services/IHTTPClientService.h"
#include "effects-framework/fx/services/IIdentityService.h"
#include "effects-framework/fx/services/IMusicService.h"
#include "effects-framework/fx/services/IWeatherService.h"
#include "effects-framework/platform/io/MemoryInputStream.h"

namespace plimo::fx::testing {

// Runs `work` on a new thread and waits for it.
template <typename Work>
void onOtherThread(Work work) {
  std::thread thread(std::move(work));
  thread.join();
}

template <typename T>
class Answers {
 public:
  std::future<T> ask(std::string question) {
    std::lock_guard<std::mutex> lock(mutex_);
    questions_.push_back(std::move(question));
    promises_.emplace_back();
    std::future<T> future = promises_.back().get_future();
    if (atOnce) promises_.back().set_value(*atOnce);
    return future;
  }
  void answer(size_t index, T value) {
    std::promise<T>& promise = at(index);
    onOtherThread([&] { promise.set_value(std::move(value)); });
  }
  void fail(size_t index, const std::string& message) {
    std::promise<T>& promise = at(index);
    onOtherThread(
        [&] { promise.set_exception(std::make_exception_ptr(std::runtime_error(message))); });
  }
  // Set: every later question is answered with it inside the call.
  std::optional<T> atOnce;

  std::vector<std::string> questions() {
    std::lock_guard<std::mutex> lock(mutex_);
    return questions_;
  }

 private:
  std::promise<T>& at(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return promises_.at(index);
  }

  std::mutex mutex_;
  std::vector<std::string> questions_;
  // A deque keeps the promises in place as questions arrive.
  std::deque<std::promise<T>> promises_;
};

class IdentityDouble : public services::IIdentityService {
 public:
  std::future<std::string> getPageScopedID() override { return answers.ask("getPageScopedID"); }
  std::future<std::string> getAccessToken() override { return answers.ask("getAccessToken"); }
  std::future<std::string> getAppScopedID() override { return answers.ask("getAppScopedID"); }
  std::future<std::string> getFullName() override { return answers.ask("getFullName"); }
  std::future<std::string> getEmailAddress() override { return answers.ask("getEmailAddress"); }
  Answers<std::string> answers;
};

class WeatherDouble : public services::IWeatherService {
 public:
  std::future<services::WeatherData> getWeather() override { return answers.ask("getWeather"); }
  std::optional<std::string> getText(const std::string&) override { return std::nullopt; }
  Answers<services::WeatherData> answers;
};

class HttpDouble : public services::IHTTPClientService {
 public:
  std::future<std::shared_ptr<services::HTTPResponse>> sendRequest(
      const services::HTTPRequest& request) override {
    std::string text = request.method + " " + request.url + " [" + request.body + "]";
    for (const auto& [name, value] : request.headers) text += " " + name + "=" + value;
    return answers.ask(text);
  }
  // An answer with `body` as its content, or none.
  void answer(size_t index, int32_t status, std::optional<std::string> body) {
    auto response = std::make_shared<services::HTTPResponse>();
    response->statusCode = status;
    if (body) response->content = std::make_unique<platform::MemoryInputStream>(*body);
    answers.answer(index, std::move(response));
  }
  Answers<std::shared_ptr<services::HTTPResponse>> answers;
};

// Answers every question at once with the current values, or (not ready) never; a never-ready
// question is answered from another thread after the tick that asked it, too late.
class MusicDouble : public services::IMusicService {
 public:
  std::future<std::string> getCurrentSongTitle() override { return text(title); }
  std::future<std::string> getCurrentSongArtist() override { return text(artist); }
  std::future<std::string> getCurrentSongGenre() override { return text(genre); }
  std::future<int32_t> getCurrentSongPlaybackTimeMs() override {
    ++asked;
    if (!ready) return late.ask("time");
    std::promise<int32_t> promise;
    promise.set_value(playbackTimeMs);
    return promise.get_future();
  }
  std::optional<std::string> getText(const std::string&) override { return std::nullopt; }

  bool ready = true;
  std::string title, artist, genre;
  int32_t playbackTimeMs = 0;
  int asked = 0;
  Answers<std::string> lateTexts;
  Answers<int32_t> late;

 private:
  std::future<std::string> text(const std::string& value) {
    ++asked;
    if (!ready) return lateTexts.ask("text");
    std::promise<std::string> promise;
    promise.set_value(value);
    return promise.get_future();
  }
};

}  // namespace plimo::fx::testing
