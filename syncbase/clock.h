// The client's clocks: the wall clock for timestamps, a monotonic clock for due times and elapsed
// timers (so setting the system time never stalls or hurries delayed work), and the thread CPU
// clock. Code that waits or measures takes a Clock so that tests can drive time.
#pragma once

#include <cstdint>

#include "syncbase/SyncBaseExport.h"

namespace brannic {

class SYNCBASE_EXPORT Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds of a clock that never goes back; unrelated to the time of day.
  virtual int64_t MonotonicNanos() = 0;
  // Microseconds since the Unix epoch.
  virtual int64_t WallMicros() = 0;

  // The system's clocks; lives for the whole process.
  static Clock* System();
};

// Wall-clock time since the Unix epoch.
SYNCBASE_EXPORT int64_t GetCurrentTimeUsec();
SYNCBASE_EXPORT int64_t GetCurrentTimeMsec();
// The elapsed-timer clock (monotonic) in microseconds.
SYNCBASE_EXPORT int64_t GetElapsedClockUsec();
// CPU time used by the calling thread, in microseconds.
SYNCBASE_EXPORT int64_t GetThreadCpuTimeUsec();

// Measures time since its last Reset on the monotonic clock.
class SYNCBASE_EXPORT ElapsedTimer {
 public:
  explicit ElapsedTimer(Clock* clock = Clock::System());
  void Reset();
  int64_t GetResetTimeUsec() const;
  int64_t GetElapsedUsecTimeSinceReset() const;

 private:
  Clock* clock_;
  int64_t reset_time_nanos_ = 0;
};

// Measures CPU time of the calling thread since its last Reset.
class SYNCBASE_EXPORT ThreadCpuTimer {
 public:
  ThreadCpuTimer();
  void Reset();
  int64_t GetStartUsec() const { return start_usec_; }
  int64_t GetElapsedUsec() const;

 private:
  int64_t start_usec_ = 0;
};

}  // namespace brannic
