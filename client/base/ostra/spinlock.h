// The base library's internal spin lock: spins a bounded number of times, then sleeps in growing
// pseudo-random steps. Guards the hook lists, the thread-record free list and the arenas.
#pragma once

#include <atomic>
#include <cstdint>

#include "client/FileSyncExport.h"

namespace ostra {

class FILESYNC_EXPORT SpinLock {
 public:
  static constexpr uint32_t kHeld = 0x1;
  static constexpr uint32_t kCooperative = 0x2;
  static constexpr uint32_t kSleeper = 0x8;
  static constexpr uint32_t kWaitTimeMask = ~uint32_t{0x7};

  constexpr SpinLock() = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  void Lock() {
    uint32_t value = word_.load(std::memory_order_relaxed);
    if (!TryLockInternal(&value, 0)) SlowLock();
  }
  bool TryLock() {
    uint32_t value = word_.load(std::memory_order_relaxed);
    return TryLockInternal(&value, 0);
  }
  void Unlock() {
    uint32_t previous = word_.exchange(word_.load(std::memory_order_relaxed) & kCooperative,
                                       std::memory_order_release);
    if ((previous & kWaitTimeMask) != 0) SlowUnlock(previous);
  }
  bool IsHeld() const { return (word_.load(std::memory_order_relaxed) & kHeld) != 0; }

  // (now - wait_start) in cycle-clock units >> 7, capped, shifted above the flag bits.
  static uint32_t EncodeWaitCycles(int64_t wait_start, int64_t wait_end);
  static int64_t DecodeWaitCycles(uint32_t word);

 private:
  // Takes the lock when *value (the word last seen) is not held; else refreshes *value.
  bool TryLockInternal(uint32_t* value, uint32_t wait_cycles);
  uint32_t SpinLoop();
  void SlowLock();
  void SlowUnlock(uint32_t previous);

  std::atomic<uint32_t> word_{0};
};

// Sleeping rules shared with the one-time initialisation: the first attempt yields, later ones
// sleep a pseudo-random time below 2^24 ns that grows with the attempt number.
FILESYNC_EXPORT void SpinLockDelay(std::atomic<uint32_t>* word, uint32_t value, int loop);
FILESYNC_EXPORT void SpinLockWake(std::atomic<uint32_t>* word, bool all);
FILESYNC_EXPORT int64_t SpinLockSuggestedDelayNanos(int loop);

// Told how long a waiter waited for a contended spin lock (default: does nothing).
using SpinLockContentionHook = void (*)(const void* lock, int64_t wait_cycles);
FILESYNC_EXPORT void SetSpinLockContentionHook(SpinLockContentionHook hook);

class SpinLockHolder {
 public:
  explicit SpinLockHolder(SpinLock* lock) : lock_(lock) { lock_->Lock(); }
  ~SpinLockHolder() { lock_->Unlock(); }
  SpinLockHolder(const SpinLockHolder&) = delete;
  SpinLockHolder& operator=(const SpinLockHolder&) = delete;

 private:
  SpinLock* lock_;
};

}  // namespace ostra
