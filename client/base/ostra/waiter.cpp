/*
 * Gives each thread one record to sleep on and implements its futex semaphore. A thread-specific
 * key finds the record; when the thread exits, the key's destructor pushes it onto a free list,
 * from which a later thread's first call takes it before any new memory is allocated. The spin
 * lock guards that list.
 */
#include "client/base/ostra/waiter.h"

#include <cerrno>
#include <cstring>
#include <linux/futex.h>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "client/base/ostra/low_level_alloc.h"
#include "client/base/ostra/raw_logging.h"
#include "client/base/ostra/spinlock.h"

namespace ostra {

namespace {

// The allocation leaves room to round a record up to its 256-byte boundary.
constexpr size_t kRecordAllocation = sizeof(PerThreadSynch) + PerThreadSynch::kAlignment - 1;

SpinLock freelist_lock;
PerThreadSynch* freelist = nullptr;
pthread_key_t record_key;
pthread_once_t record_key_once = PTHREAD_ONCE_INIT;

long Futex(std::atomic<int32_t>* word, int op, int32_t value, const timespec* timeout,
           uint32_t bits) {
  return syscall(SYS_futex, reinterpret_cast<int32_t*>(word), op | FUTEX_PRIVATE_FLAG, value,
                 timeout, nullptr, bits);
}

// Runs at thread exit with the slot's value. Records are kept for reuse and not given back to the
// allocator.
void ReturnRecord(void* record) {
  auto* synch = static_cast<PerThreadSynch*>(record);
  SpinLockHolder lock(&freelist_lock);
  synch->free_next = freelist;
  freelist = synch;
}

void CreateKey() {
  if (pthread_key_create(&record_key, ReturnRecord) != 0) {
    RawLog(kRawFatal, __FILE__, __LINE__, "pthread_key_create failed");
  }
}

PerThreadSynch* NewRecord() {
  {
    SpinLockHolder lock(&freelist_lock);
    if (freelist != nullptr) {
      PerThreadSynch* record = freelist;
      freelist = record->free_next;
      return record;
    }
  }
  void* memory = LowLevelAlloc::Alloc(kRecordAllocation);
  // Rounds up to the next multiple of 256: 0x1010 + 0xff = 0x110f, masked to 0x1100. The zero low
  // byte is where the mutex word keeps its flags.
  uintptr_t aligned = (reinterpret_cast<uintptr_t>(memory) + PerThreadSynch::kAlignment - 1) &
                      ~uintptr_t{PerThreadSynch::kAlignment - 1};
  return reinterpret_cast<PerThreadSynch*>(aligned);
}

}  // namespace

// Takes a post if there is one, else sleeps and looks again. A return from the futex call proves
// nothing by itself, since wakeups can be spurious or another thread may have taken the post, so
// the count decides.
bool FutexSemaphore::Wait(int64_t deadline_nanos) {
  for (;;) {
    int32_t count = count_.load(std::memory_order_relaxed);
    while (count > 0) {
      if (count_.compare_exchange_weak(count, count - 1, std::memory_order_acquire)) return true;
    }
    long result;
    if (deadline_nanos != 0) {
      timespec deadline{static_cast<time_t>(deadline_nanos / 1000000000),
                        static_cast<long>(deadline_nanos % 1000000000)};
      // The bitset form takes an absolute deadline, so retrying after an interruption does not
      // extend the wait; plain FUTEX_WAIT would treat the timeout as relative.
      result = Futex(&count_, FUTEX_WAIT_BITSET | FUTEX_CLOCK_REALTIME, 0, &deadline,
                     FUTEX_BITSET_MATCH_ANY);
    } else {
      result = Futex(&count_, FUTEX_WAIT, 0, nullptr, 0);
    }
    if (result == 0) continue;
    // EAGAIN means that the count was no longer 0 when the kernel compared it, so a post between
    // the load and the call is not missed.
    if (errno == EINTR || errno == EAGAIN) continue;
    if (errno == ETIMEDOUT) return false;
    RawLog(kRawFatal, "waiter.cc", __LINE__, "Futex operation failed with error %d\n", errno);
  }
}

void FutexSemaphore::Post() {
  // Waiters sleep only while the count is 0, so only the step from 0 needs a system call. The
  // release order pairs with the acquire in Wait, making the poster's earlier writes visible to
  // the woken thread.
  if (count_.fetch_add(1, std::memory_order_release) == 0) {
    if (Futex(&count_, FUTEX_WAKE, 1, nullptr, 0) < 0) {
      RawLog(kRawFatal, "waiter.cc", __LINE__, "Futex operation failed with error %d\n", errno);
    }
  }
}

PerThreadSynch* CurrentThreadSynch() {
  pthread_once(&record_key_once, CreateKey);
  auto* record = static_cast<PerThreadSynch*>(pthread_getspecific(record_key));
  if (record != nullptr) return record;
  record = new (NewRecord()) PerThreadSynch();
  // A reused record still holds its last thread's fields and free-list link. Zero means
  // kAvailable, no links and an empty semaphore.
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  // Written with signals blocked, so a handler on this thread never sees a half-set slot.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  pthread_setspecific(record_key, record);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return record;
}

}  // namespace ostra
