// The shared state behind Profile and GlobalProfilingLog: thread logs, merged records, the
// thread key and the one mutex that guards them all.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace traceprofiler {

struct ProfileRecord {
  std::string name;
  double start = 0;
  double end = 0;
  int32_t thread = 0;
};

struct ThreadlocalProfilingLog {
  std::vector<ProfileRecord> records;
};

// Never destroyed: a thread still ending a scope while the library unloads must find it intact.
// After `closed` is set, no log is touched again.
struct ProfilerState {
  std::mutex mutex;
  std::vector<ProfileRecord> merged;
  std::vector<std::shared_ptr<ThreadlocalProfilingLog>> logs;
  pthread_key_t key;
  int32_t mergeCounter = 0;
  bool closed = false;
};

ProfilerState& profilerState();

// Requires: state.mutex held and the state open. Returns the calling thread's log, registering it.
ThreadlocalProfilingLog& threadLog(ProfilerState& state);

// Requires: state.mutex held. Moves the log's records to the merged list under the next number.
void mergeLog(ProfilerState& state, ThreadlocalProfilingLog& log);

}  // namespace traceprofiler
