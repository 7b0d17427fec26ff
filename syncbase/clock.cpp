/*
 * Reads the system clocks as 64-bit counts and builds the timers on them. Wall and monotonic
 * readings go through one shared Clock object, while thread CPU time comes straight from the
 * system, so a substituted Clock does not affect it. A failed system call reads as 0.
 */
#include "syncbase/clock.h"

#include <sys/time.h>
#include <time.h>

namespace brannic {

namespace {

int64_t TimespecNanos(clockid_t id) {
  timespec now{};
  if (clock_gettime(id, &now) != 0) return 0;
  // Widened before multiplying, since a 32-bit tv_sec times a billion would overflow.
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class SystemClock : public Clock {
 public:
  int64_t MonotonicNanos() override { return TimespecNanos(CLOCK_MONOTONIC); }
  int64_t WallMicros() override {
    timeval now{};
    if (gettimeofday(&now, nullptr) != 0) return 0;
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
  }
};

}  // namespace

Clock* Clock::System() {
  static SystemClock* clock = new SystemClock();
  return clock;
}

int64_t GetCurrentTimeUsec() { return Clock::System()->WallMicros(); }

int64_t GetCurrentTimeMsec() { return GetCurrentTimeUsec() / 1000; }

int64_t GetElapsedClockUsec() { return Clock::System()->MonotonicNanos() / 1000; }

int64_t GetThreadCpuTimeUsec() {
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return 0;
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

ElapsedTimer::ElapsedTimer(Clock* clock) : clock_(clock) { Reset(); }

void ElapsedTimer::Reset() { reset_time_nanos_ = clock_->MonotonicNanos(); }

int64_t ElapsedTimer::GetResetTimeUsec() const { return reset_time_nanos_ / 1000; }

int64_t ElapsedTimer::GetElapsedUsecTimeSinceReset() const {
  // Subtracts before dividing: from 1999 ns to 2001 ns is 0 us, where dividing each reading first
  // would give 1.
  return (clock_->MonotonicNanos() - reset_time_nanos_) / 1000;
}

ThreadCpuTimer::ThreadCpuTimer() { Reset(); }

void ThreadCpuTimer::Reset() { start_usec_ = GetThreadCpuTimeUsec(); }

// Must run on the thread that called Reset, as each thread has its own CPU clock.
int64_t ThreadCpuTimer::GetElapsedUsec() const { return GetThreadCpuTimeUsec() - start_usec_; }

}  // namespace brannic
