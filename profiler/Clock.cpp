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

// The system clock is called by name, so that the usual case takes no indirect call.
double now() {
  const ClockFunction clock = clockSource.load(std::memory_order_relaxed);
  return clock == &systemClock ? systemClock() : clock();
}

void setClockForTesting(ClockFunction clock) {
  clockSource.store(clock ? clock : &systemClock, std::memory_order_relaxed);
}

}  // namespace traceprofiler
