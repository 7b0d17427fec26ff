#include "profiler/Clock.h"

#include <atomic>
#include <chrono>

namespace traceprofiler {
namespace {

double systemClock() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<double>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count()) /
         1e9;
}

std::atomic<ClockFunction> clockSource{&systemClock};

}  // namespace

double now() { return clockSource.load(std::memory_order_relaxed)(); }

void setClockForTesting(ClockFunction clock) {
  clockSource.store(clock ? clock : &systemClock, std::memory_order_relaxed);
}

}  // namespace traceprofiler
