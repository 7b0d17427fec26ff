#include "client/base/ostra/call_once.h"

#include "client/base/ostra/spinlock.h"

namespace ostra {

void LowLevelCallOnce(std::atomic<uint32_t>* flag, void (*function)()) {
  if (flag->load(std::memory_order_acquire) == kOnceDone) return;
  uint32_t state = kOnceInit;
  if (flag->compare_exchange_strong(state, kOnceRunning, std::memory_order_acquire)) {
    function();
    uint32_t previous = flag->exchange(kOnceDone, std::memory_order_release);
    if (previous == kOnceWaiter) SpinLockWake(flag, true);
    return;
  }
  int loop = 0;
  while ((state = flag->load(std::memory_order_acquire)) != kOnceDone) {
    if (state == kOnceRunning) {
      flag->compare_exchange_strong(state, kOnceWaiter, std::memory_order_relaxed);
    }
    SpinLockDelay(flag, kOnceWaiter, ++loop);
  }
}

}  // namespace ostra
