/*
 * Polls a condition on the calling thread until it holds or the timeout passes, sleeping longer
 * between tries.
 */
#include "omnil/executor/Eventually.h"

#include <algorithm>
#include <thread>

namespace velkor::mobile::omnil::executor {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kLongestPause = std::chrono::milliseconds(5);
  const Clock::time_point deadline = Clock::now() + timeout;
  std::chrono::microseconds pause(10);
  for (;;) {
    if (condition()) return true;
    // The condition may have turned true since the check above, so it gets one last look.
    if (Clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, kLongestPause);
  }
}

}  // namespace velkor::mobile::omnil::executor
