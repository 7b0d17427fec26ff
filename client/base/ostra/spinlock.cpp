/*
 * Implements the contended half of the spin lock, in which a waiter spins, marks the word, then
 * yields or sleeps until it can take the lock. One word holds both the flags and a wait time: the
 * thread that wins after waiting stores its own wait there, and its later unlock reports that time
 * to the contention hook.
 */
#include "client/base/ostra/spinlock.h"

#include <cerrno>
#include <sched.h>

#include "client/base/ostra/sysinfo.h"

namespace ostra {

namespace {

constexpr int kProfileTimestampShift = 7;
constexpr uint32_t kMaxWaitTime = (uint32_t{1} << 29) - 1;
constexpr int kReservedShift = 3;

std::atomic<SpinLockContentionHook> contention_hook{nullptr};
std::atomic<uint64_t> delay_random{0};

}  // namespace

// A wait of 12800 becomes 12800 >> 7 = 100, stored as 100 << 3 = 800; decoding gives 800 << 4 =
// 12800. Waits below 128 encode as 0, and a clock difference below zero is clamped to 0.
uint32_t SpinLock::EncodeWaitCycles(int64_t wait_start, int64_t wait_end) {
  int64_t scaled = (wait_end - wait_start) >> kProfileTimestampShift;
  uint32_t clamped = scaled < 0 ? 0 : scaled > kMaxWaitTime ? kMaxWaitTime : uint32_t(scaled);
  uint32_t encoded = clamped << kReservedShift;
  // The sleeper bit alone means "waiting, no time yet"; never store it as a time.
  if (encoded == kSleeper) encoded = kSleeper << 1;
  return encoded;
}

int64_t SpinLock::DecodeWaitCycles(uint32_t word) {
  return static_cast<int64_t>(word & kWaitTimeMask) << (kProfileTimestampShift - kReservedShift);
}

bool SpinLock::TryLockInternal(uint32_t* value, uint32_t wait_cycles) {
  if ((*value & kHeld) != 0) return false;
  // The old bits are kept by the OR, so kCooperative survives. A failed exchange reloads *value,
  // which lets callers retry without another load.
  return word_.compare_exchange_strong(*value, kHeld | *value | wait_cycles,
                                       std::memory_order_acquire, std::memory_order_relaxed);
}

// Returns the last word seen, held or not. With a budget of 0 it still loads the word once.
uint32_t SpinLock::SpinLoop() {
  int spins = SpinLockAdaptiveSpinCount();
  uint32_t value;
  while (((value = word_.load(std::memory_order_relaxed)) & kHeld) != 0 && --spins > 0) {
  }
  return value;
}

void SpinLock::SlowLock() {
  uint32_t value = SpinLoop();
  if (TryLockInternal(&value, 0)) return;
  int64_t wait_start = CycleClock::Now();
  int loop = 0;
  for (;;) {
    if ((value & kHeld) == 0) {
      if (TryLockInternal(&value, EncodeWaitCycles(wait_start, CycleClock::Now()))) return;
      continue;
    }
    // Any bit above the flags already sends the unlock down the slow path, so the sleeper bit is
    // added only when all of them are clear.
    if ((value & kWaitTimeMask) == 0) {
      // Announce a sleeper so that the holder's unlock takes the slow path.
      if (!word_.compare_exchange_strong(value, value | kSleeper, std::memory_order_relaxed)) {
        continue;
      }
      value |= kSleeper;
    }
    SpinLockDelay(&word_, value, ++loop);
    value = SpinLoop();
  }
}

void SpinLock::SlowUnlock(uint32_t previous) {
  SpinLockWake(&word_, false);
  int64_t wait_cycles = DecodeWaitCycles(previous);
  if (SpinLockContentionHook hook = contention_hook.load()) hook(this, wait_cycles);
}

// Keeps the top 20 bits for loops 1 to 7, a delay below about 1 ms, and one more bit for every 8
// loops, up to 24 bits (about 17 ms) from loop 32. Racing threads may overwrite each other's
// generator state, which only repeats some delays.
int64_t SpinLockSuggestedDelayNanos(int loop) {
  uint64_t r = delay_random.load(std::memory_order_relaxed);
  r = 0x5DEECE66DULL * r + 0xB;  // the nrand48 generator
  delay_random.store(r, std::memory_order_relaxed);
  r <<= 16;  // its 48 bits at the top of the word
  if (loop < 0 || loop > 32) loop = 32;
  return static_cast<int64_t>(r >> (44 - (loop >> 3)));
}

void SpinLockDelay(std::atomic<uint32_t>*, uint32_t, int loop) {
  if (loop == 0) return;
  // Yielding or sleeping may change errno, and code that merely takes a lock must not see that.
  int saved_errno = errno;
  if (loop == 1) {
    sched_yield();
  } else {
    SleepFor(SpinLockSuggestedDelayNanos(loop));
  }
  errno = saved_errno;
}

// Sleepers poll with growing delays, so there is nothing to wake.
void SpinLockWake(std::atomic<uint32_t>*, bool) {}

void SetSpinLockContentionHook(SpinLockContentionHook hook) { contention_hook.store(hook); }

}  // namespace ostra
