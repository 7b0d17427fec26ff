// The shared state behind Profile and GlobalProfilingLog: thread logs, merged records and the
// thread key. A thread appends to its own log under that log's lock, which only merges also
// take, so threads timing scopes never wait for each other; the state's mutex orders
// registration, merges, saves and teardown.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <vector>

namespace traceprofiler {

struct ProfileRecord {
  std::string name;
  double start = 0;
  double end = 0;
  int32_t thread = 0;
};

// The lock of one thread's log. Its owner takes it for every append and only merges contend, so
// the common path is one exchange and one store; a waiter yields while a merge holds it.
class LogLock {
 public:
  void lock() {
    while (held_.exchange(true, std::memory_order_acquire)) {
      while (held_.load(std::memory_order_relaxed)) sched_yield();
    }
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

// Aligned to its own cache lines so that threads appending to neighbouring logs do not share one.
struct alignas(64) ThreadlocalProfilingLog {
  LogLock mutex;
  std::vector<ProfileRecord> records;  // guarded by mutex
  bool closed = false;                 // guarded by mutex; set once at teardown
};

// Never destroyed, nor are its logs: a thread still ending a scope while the library unloads must
// find its log intact. After `closed` is set, no record is added again.
struct ProfilerState {
  std::mutex mutex;
  std::vector<ProfileRecord> merged;           // guarded by mutex
  std::vector<ThreadlocalProfilingLog*> logs;  // guarded by mutex, in registration order
  pthread_key_t key;
  int32_t mergeCounter = 0;         // guarded by mutex
  std::atomic<bool> closed{false};  // written under mutex
};

ProfilerState& profilerState();

// The calling thread's registered log, so that a scope reaches it without the shared mutex. In
// the initial-exec model it is read straight from the thread pointer, without the library call
// a shared library's thread-local otherwise costs on every read.
extern __thread ThreadlocalProfilingLog* currentThreadLog
    __attribute__((tls_model("initial-exec")));

// The calling thread's log, registered on first use; nullptr once the state is closed.
ThreadlocalProfilingLog* threadLog(ProfilerState& state);

// Requires: state.mutex held, not log.mutex. Moves the log's records to the merged list under
// the next number.
void mergeLog(ProfilerState& state, ThreadlocalProfilingLog& log);

}  // namespace traceprofiler
