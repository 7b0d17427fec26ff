// A clock for the sync client's tests: time moves only when the test says so, so code that waits
// or measures can be proven without sleeping.
#pragma once

#include <atomic>
#include <cstdint>

#include "syncbase/clock.h"

namespace brannic::testing {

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

// For the whole client, whose timers run on the system's steady clock: wall time stands still
// until the test moves it, so an operation waiting for its retry waits until then.
class SteppedWallClock : public Clock {
 public:
  SteppedWallClock() = default;
  // Starts at `start_micros`: a child process stands at its parent's time.
  explicit SteppedWallClock(int64_t start_micros) : start_micros_(start_micros) {}

  int64_t MonotonicNanos() override { return Clock::System()->MonotonicNanos(); }
  int64_t WallMicros() override { return start_micros_ + offset_ms_.load() * 1000; }
  void AdvanceMillis(int64_t ms) { offset_ms_ += ms; }

 private:
  const int64_t start_micros_ = Clock::System()->WallMicros();
  std::atomic<int64_t> offset_ms_{0};
};

}  // namespace brannic::testing
