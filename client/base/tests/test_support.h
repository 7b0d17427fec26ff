// Test helpers of the client base: a trace sink that keeps every event, and a condition wait with
// a generous timeout for work that happens on other threads.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "client/base/trace.h"

namespace brannic::testing {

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
