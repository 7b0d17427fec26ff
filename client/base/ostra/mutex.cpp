#include "client/base/ostra/mutex.h"

#include <sched.h>

#include "client/base/ostra/raw_logging.h"
#include "client/base/ostra/sysinfo.h"
#include "client/base/ostra/waiter.h"

namespace ostra {

namespace {

constexpr int kGentleLimit = 250;
constexpr int kAggressiveLimit = 5000;
constexpr int64_t kSleepNanos = 10000;

inline PerThreadSynch* Tail(intptr_t v) {
  return reinterpret_cast<PerThreadSynch*>(v & Mutex::kMuHigh);
}

void CheckWord(intptr_t v, const char* label, const void* mutex) {
  if ((v & (Mutex::kMuWriter | Mutex::kMuReader)) == (Mutex::kMuWriter | Mutex::kMuReader)) {
    RawLog(kRawFatal, __FILE__, __LINE__,
           "Check (v & (kMuWriter | kMuReader)) != (kMuWriter | kMuReader) failed: %s: Mutex "
           "corrupt: both reader and writer lock held: %p",
           label, mutex);
  }
  if ((v & (Mutex::kMuWait | Mutex::kMuWrWait)) == Mutex::kMuWrWait) {
    RawLog(kRawFatal, __FILE__, __LINE__,
           "Check (v & (kMuWait | kMuWrWait)) != kMuWrWait failed: %s: Mutex corrupt: waiting "
           "writer with no waiters: %p",
           label, mutex);
  }
}

// Lets go of the queue-lock bit, keeping whatever else changed meanwhile in the low bits.
void ReleaseSpin(std::atomic<intptr_t>* word, intptr_t high, intptr_t set, intptr_t clear) {
  intptr_t v = word->load(std::memory_order_relaxed);
  while (!word->compare_exchange_weak(v,
                                      (v & Mutex::kMuLow & ~(Mutex::kMuSpin | clear)) | high | set,
                                      std::memory_order_release, std::memory_order_relaxed)) {
  }
}

}  // namespace

int MutexDelay(int count, bool aggressive) {
  int limit = NumCPUs() > 1 ? (aggressive ? kAggressiveLimit : kGentleLimit) : 0;
  if (count < limit) return count + 1;
  if (count == limit) {
    sched_yield();
    return count + 1;
  }
  SleepFor(kSleepNanos);
  return 0;
}

Mutex::~Mutex() = default;

void Mutex::Lock() {
  intptr_t v = word_.load(std::memory_order_relaxed);
  if ((v & (kMuWriter | kMuReader | kMuEvent)) == 0 &&
      word_.compare_exchange_strong(v, v | kMuWriter, std::memory_order_acquire,
                                    std::memory_order_relaxed)) {
    return;
  }
  if (!TryAcquireWithSpinning()) LockSlow(PerThreadSynch::kExclusive);
}

bool Mutex::TryAcquireWithSpinning() {
  int count = MutexSpinIterations();
  do {
    intptr_t v = word_.load(std::memory_order_relaxed);
    if ((v & (kMuReader | kMuEvent)) != 0) return false;
    if ((v & kMuWriter) == 0 &&
        word_.compare_exchange_strong(v, v | kMuWriter, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
      return true;
    }
  } while (--count > 0);
  return false;
}

void Mutex::ReaderLock() {
  intptr_t v = word_.load(std::memory_order_relaxed);
  if ((v & (kMuWriter | kMuWait | kMuEvent)) == 0 &&
      word_.compare_exchange_strong(v, (v | kMuReader) + kMuOne, std::memory_order_acquire,
                                    std::memory_order_relaxed)) {
    return;
  }
  LockSlow(PerThreadSynch::kShared);
}

void Mutex::Unlock() {
  intptr_t v = word_.load(std::memory_order_relaxed);
  if ((v & (kMuWriter | kMuEvent)) == kMuWriter && (v & (kMuWait | kMuDesig)) != kMuWait &&
      word_.compare_exchange_strong(v, v & ~(kMuWriter | kMuWrWait), std::memory_order_release,
                                    std::memory_order_relaxed)) {
    return;
  }
  UnlockSlow(true);
}

void Mutex::ReaderUnlock() {
  intptr_t v = word_.load(std::memory_order_relaxed);
  if ((v & (kMuWriter | kMuWait | kMuEvent)) == 0) {
    intptr_t clear = (v & kMuHigh) > kMuOne ? 0 : kMuReader;
    if (word_.compare_exchange_strong(v, (v - kMuOne) & ~clear, std::memory_order_release,
                                      std::memory_order_relaxed)) {
      return;
    }
  }
  UnlockSlow(false);
}

void Mutex::AssertReaderHeld() const {
  if ((word_.load(std::memory_order_relaxed) & (kMuWriter | kMuReader)) == 0) {
    RawLog(kRawFatal, __FILE__, __LINE__, "thread should hold at least a read lock on Mutex %p %s",
           static_cast<const void*>(this), "");
  }
}

void Mutex::LockSlow(int32_t mode) {
  PerThreadSynch* self = CurrentThreadSynch();
  const bool exclusive = mode == PerThreadSynch::kExclusive;
  intptr_t desig = 0;  // set once woken: this thread's retry clears the designated-waker bit
  int count = 0;
  for (;;) {
    intptr_t v = word_.load(std::memory_order_relaxed);
    CheckWord(v, "Lock", this);
    bool free_for_mode = exclusive ? (v & (kMuWriter | kMuReader | kMuEvent)) == 0
                                   : (v & (kMuWriter | kMuWrWait | kMuEvent)) == 0;
    if (free_for_mode) {
      if (exclusive) {
        if (word_.compare_exchange_strong(v, (v | kMuWriter) & ~desig, std::memory_order_acquire,
                                          std::memory_order_relaxed)) {
          return;
        }
        continue;
      }
      if ((v & kMuWait) == 0) {
        if (word_.compare_exchange_strong(v, ((v | kMuReader) + kMuOne) & ~desig,
                                          std::memory_order_acquire, std::memory_order_relaxed)) {
          return;
        }
        continue;
      }
      // With a queue, the reader count lives in the last waiter's record.
      if ((v & kMuSpin) == 0 &&
          word_.compare_exchange_strong(v, (v | kMuSpin | kMuReader) & ~desig,
                                        std::memory_order_acquire, std::memory_order_relaxed)) {
        Tail(v)->readers += kMuOne;
        ReleaseSpin(&word_, v & kMuHigh, 0, 0);
        return;
      }
      count = MutexDelay(count, false);
      continue;
    }

    self->mode = mode;
    self->state.store(PerThreadSynch::kQueued, std::memory_order_relaxed);
    intptr_t writer_wait = exclusive && (v & kMuReader) != 0 ? kMuWrWait : 0;
    if ((v & kMuWait) == 0) {
      self->next = self;
      self->readers = (v & kMuReader) != 0 ? (v & kMuHigh) : 0;
      intptr_t nv =
          (v & kMuLow & ~desig) | kMuWait | writer_wait | reinterpret_cast<intptr_t>(self);
      if (!word_.compare_exchange_strong(v, nv, std::memory_order_release,
                                         std::memory_order_relaxed)) {
        self->state.store(PerThreadSynch::kAvailable, std::memory_order_relaxed);
        continue;
      }
    } else if ((v & kMuSpin) == 0 &&
               // Dropping the designated-waker bit in the same step makes a concurrent unlock
               // take the slow path, which waits for the queue and wakes a waiter.
               word_.compare_exchange_strong(v, (v | kMuSpin) & ~desig, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
      PerThreadSynch* tail = Tail(v);
      self->next = tail->next;
      tail->next = self;
      self->readers = tail->readers;
      tail->readers = 0;
      ReleaseSpin(&word_, reinterpret_cast<intptr_t>(self), writer_wait, 0);
    } else {
      self->state.store(PerThreadSynch::kAvailable, std::memory_order_relaxed);
      count = MutexDelay(count, false);
      continue;
    }

    while (self->state.load(std::memory_order_acquire) == PerThreadSynch::kQueued) {
      self->semaphore.Wait();
    }
    desig = kMuDesig;
    count = 0;
  }
}

void Mutex::UnlockSlow(bool writer) {
  int count = 0;
  for (;;) {
    intptr_t v = word_.load(std::memory_order_relaxed);
    CheckWord(v, "Unlock", this);
    if ((v & kMuWait) == 0) {
      intptr_t nv;
      if (writer) {
        nv = v & ~(kMuWriter | kMuWrWait);
      } else {
        nv = v - kMuOne;
        if ((nv & kMuHigh) == 0) nv &= ~kMuReader;
      }
      if (word_.compare_exchange_strong(v, nv, std::memory_order_release,
                                        std::memory_order_relaxed)) {
        return;
      }
      continue;
    }
    if ((v & kMuSpin) != 0 ||
        !word_.compare_exchange_strong(v, v | kMuSpin, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
      count = MutexDelay(count, true);
      continue;
    }
    PerThreadSynch* tail = Tail(v);
    if (!writer) {
      tail->readers -= kMuOne;
      if (tail->readers > 0) {
        ReleaseSpin(&word_, v & kMuHigh, 0, 0);
        return;
      }
    }
    const intptr_t released = kMuWriter | kMuReader | kMuWrWait;
    if ((word_.load(std::memory_order_relaxed) & kMuDesig) != 0) {
      // A woken waiter is about to retry; it needs no second wake-up.
      ReleaseSpin(&word_, v & kMuHigh, 0, released);
      return;
    }

    // Take the first waiter; a reader brings every other waiting reader along.
    PerThreadSynch* head = tail->next;
    PerThreadSynch* woken = nullptr;
    PerThreadSynch** woken_end = &woken;
    PerThreadSynch* kept = nullptr;
    PerThreadSynch* kept_tail = nullptr;
    bool take_readers = head->mode == PerThreadSynch::kShared;
    PerThreadSynch* p = head;
    bool first = true;
    do {
      PerThreadSynch* next = p->next;
      bool wake = first || (take_readers && p->mode == PerThreadSynch::kShared);
      first = false;
      if (wake) {
        *woken_end = p;
        woken_end = &p->skip;
        p->skip = nullptr;
      } else if (kept == nullptr) {
        kept = kept_tail = p;
      } else {
        kept_tail->next = p;
        kept_tail = p;
      }
      p = next;
    } while (p != head);

    if (kept == nullptr) {
      ReleaseSpin(&word_, 0, kMuDesig, released | kMuWait);
    } else {
      kept_tail->next = kept;
      kept_tail->readers = 0;
      ReleaseSpin(&word_, reinterpret_cast<intptr_t>(kept_tail), kMuDesig | kMuWait, released);
    }
    while (woken != nullptr) {
      PerThreadSynch* next = woken->skip;
      woken->state.store(PerThreadSynch::kAvailable, std::memory_order_release);
      woken->semaphore.Post();
      woken = next;
    }
    return;
  }
}

}  // namespace ostra
