// Test helpers of the client base: a log sink that keeps every line, a clock the test moves, and
// a condition wait with a generous timeout for work that happens on other threads.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/base/clock.h"
#include "client/base/logging.h"
#include "client/base/task_runner.h"
#include "client/base/trace.h"

namespace brannic::testing {

struct CapturedLine {
  int32_t level;
  std::string text;
};

class CapturingLogSink : public LogSink {
 public:
  void Write(int32_t level, std::unique_ptr<char[]> text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({level, text.get()});
  }
  std::vector<CapturedLine> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool Contains(const std::string& fragment) {
    for (const CapturedLine& line : lines()) {
      if (line.text.find(fragment) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<CapturedLine> lines_;
};

// Installs a capturing sink for the test's lifetime and sets the logger's level.
class ScopedLogCapture {
 public:
  explicit ScopedLogCapture(int32_t level = INFO) : sink_(std::make_shared<CapturingLogSink>()) {
    Logger::SetSink(sink_);
    Logger::Get()->SetLevel(level);
  }
  ~ScopedLogCapture() {
    Logger::SetSink(std::weak_ptr<LogSink>());
    Logger::Get()->SetLevel(INFO);
  }
  CapturingLogSink& sink() { return *sink_; }

 private:
  std::shared_ptr<CapturingLogSink> sink_;
};

// Time moves only when the test says so.
class FakeClock : public Clock {
 public:
  int64_t MonotonicNanos() override { return monotonic_nanos_.load(); }
  int64_t WallMicros() override { return wall_micros_.load(); }
  void AdvanceMillis(int64_t ms) {
    monotonic_nanos_ += ms * 1000000;
    wall_micros_ += ms * 1000;
  }
  void SetWallMicros(int64_t micros) { wall_micros_ = micros; }

 private:
  std::atomic<int64_t> monotonic_nanos_{1000000000};
  std::atomic<int64_t> wall_micros_{1700000000000000};
};

// A runner whose closures the test runs by hand, in posting order.
class ManualTaskRunner : public TaskRunner {
 public:
  ManualTaskRunner() : TaskRunner(nullptr) {}
  void PostDelayedTask(uint32_t delay_ms, Closure closure) override {
    posted.push_back({delay_ms, std::move(closure)});
  }
  // Runs what is queued now (not what those closures post).
  void RunAll() {
    auto batch = std::move(posted);
    posted.clear();
    for (auto& entry : batch) entry.second();
  }
  // Runs the oldest queued closure; returns its delay.
  uint32_t RunNext() {
    auto entry = std::move(posted.front());
    posted.erase(posted.begin());
    entry.second();
    return entry.first;
  }

  std::vector<std::pair<uint32_t, Closure>> posted;
};

// Keeps every trace message and field-event notification.
class CapturingTraceSink : public TraceSink {
 public:
  struct FieldEventCall {
    bool begin;
    int32_t field_event;
    bool error;
    uint64_t span_id;
  };

  void RecordEvent(const TraceEvent& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
  }
  void OnFieldEventBegin(int32_t field_event, uint64_t span_id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    field_events_.push_back({true, field_event, false, span_id});
  }
  void OnFieldEventEnd(int32_t field_event, bool error, uint64_t span_id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    field_events_.push_back({false, field_event, error, span_id});
  }
  std::vector<TraceEvent> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<FieldEventCall> field_events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return field_events_;
  }

 private:
  std::mutex mutex_;
  std::vector<TraceEvent> events_;
  std::vector<FieldEventCall> field_events_;
};

// Polls `condition` until it holds or ten seconds have passed.
inline bool WaitFor(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace brannic::testing
