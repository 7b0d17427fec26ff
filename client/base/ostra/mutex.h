// ostra::Mutex, the base library's reader-writer mutex. Uncontended paths are one compare-and-
// swap on a single word; contended threads queue in the word itself (it then holds the last
// waiter's record) and sleep on their own futex semaphore.
#pragma once

#include <atomic>
#include <cstdint>

#include "client/FileSyncExport.h"

namespace ostra {

struct PerThreadSynch;

class FILESYNC_EXPORT Mutex {
 public:
  static constexpr intptr_t kMuReader = 0x01;
  static constexpr intptr_t kMuDesig = 0x02;
  static constexpr intptr_t kMuWait = 0x04;
  static constexpr intptr_t kMuWriter = 0x08;
  static constexpr intptr_t kMuEvent = 0x10;
  static constexpr intptr_t kMuWrWait = 0x20;
  static constexpr intptr_t kMuSpin = 0x40;
  static constexpr intptr_t kMuLow = 0xff;
  static constexpr intptr_t kMuHigh = ~kMuLow;
  static constexpr intptr_t kMuOne = 0x100;

  constexpr Mutex() = default;
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock();
  void Unlock();
  void ReaderLock();
  void ReaderUnlock();
  // A FATAL raw log unless some thread holds a read or write lock.
  void AssertReaderHeld() const;

  // The mutex word, for diagnostics.
  intptr_t word() const { return word_.load(std::memory_order_relaxed); }

 private:
  void LockSlow(int32_t mode);
  void UnlockSlow(bool writer);
  bool TryAcquireWithSpinning();
  void Enqueue(PerThreadSynch* self, intptr_t v, int32_t mode);

  std::atomic<intptr_t> word_{0};
};

class MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~MutexLock() { mutex_->Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* mutex_;
};

class ReaderMutexLock {
 public:
  explicit ReaderMutexLock(Mutex* mutex) : mutex_(mutex) { mutex_->ReaderLock(); }
  ~ReaderMutexLock() { mutex_->ReaderUnlock(); }
  ReaderMutexLock(const ReaderMutexLock&) = delete;
  ReaderMutexLock& operator=(const ReaderMutexLock&) = delete;

 private:
  Mutex* mutex_;
};

// Backs off between attempts: spins below `limit`, yields once at it, then sleeps 10 us and
// counts again. Returns the new attempt count.
FILESYNC_EXPORT int MutexDelay(int count, bool aggressive);

}  // namespace ostra
