// The per-thread record on which a thread sleeps while it waits for a Mutex, with its futex
// semaphore. Records come from the low-level allocator (256-byte aligned, so a record's address
// leaves the low byte of the mutex word free) and return to a free list when threads exit.
#pragma once

#include <atomic>
#include <cstdint>

#include "client/FileSyncExport.h"

namespace ostra {

// A counting semaphore over one futex word.
class FILESYNC_EXPORT FutexSemaphore {
 public:
  // Consumes a post; false when `deadline_nanos` (real-time clock, 0 for none) passes first.
  bool Wait(int64_t deadline_nanos = 0);
  void Post();
  int32_t count() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> count_{0};
};

struct PerThreadSynch {
  static constexpr int kAlignment = 256;

  enum State : int32_t { kAvailable = 0, kQueued = 1 };
  enum Mode : int32_t { kShared = 0, kExclusive = 1 };

  PerThreadSynch* next;  // the circular queue of waiters
  PerThreadSynch* skip;  // over waiters of the same kind
  bool may_skip;
  bool wake;
  bool cond_waiter;
  int32_t priority;
  int64_t next_priority_read_cycles;
  int32_t mode;  // what the current wait asks for
  std::atomic<int32_t> state;
  intptr_t readers;  // readers holding the mutex while this record is the last waiter
  FutexSemaphore semaphore;
  PerThreadSynch* free_next;  // link of the free list
};

// The calling thread's record, made on its first wait.
FILESYNC_EXPORT PerThreadSynch* CurrentThreadSynch();

}  // namespace ostra
