// Scope timing for trace viewers: a Profile on the stack times the stretch until its end and
// records it in the calling thread's log; global_profiling_log.save(path) writes every record of
// every thread as one JSON array of complete ("X") events.
#pragma once

#include <cstdint>
#include <string>

#include "profiler/TraceProfilerExport.h"

namespace traceprofiler {
struct ProfilerState;
struct ThreadlocalProfilingLog;
}  // namespace traceprofiler

// Times one named stretch of the calling thread, from construction to destruction.
class Profile {
 public:
  TRACEPROFILER_EXPORT explicit Profile(const std::string& name);
  TRACEPROFILER_EXPORT ~Profile();

  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

 private:
  std::string name_;
  double start_;
  double end_ = 0;
  // Never read: the record made at the end gets its thread number when merged.
  [[maybe_unused]] int32_t thread_ = 0;
  traceprofiler::ThreadlocalProfilingLog* log_;
};

// The process's records; the one instance is global_profiling_log.
class GlobalProfilingLog {
 public:
  GlobalProfilingLog();
  // Merges what every thread still holds, then frees it; later scopes are dropped.
  ~GlobalProfilingLog();

  // Merges every thread's log and writes all merged records so far to `path`. The file is
  // replaced whole or not at all; a failure is written to the Android log and keeps the records.
  TRACEPROFILER_EXPORT void save(const std::string& path);

  GlobalProfilingLog(const GlobalProfilingLog&) = delete;
  GlobalProfilingLog& operator=(const GlobalProfilingLog&) = delete;

 private:
  traceprofiler::ProfilerState& state_;
};

TRACEPROFILER_EXPORT extern GlobalProfilingLog global_profiling_log;
