/*
 * Finds the thread's log at construction and appends one record to it at destruction; with no log,
 * or a closed one, the scope is dropped.
 */
#include "profiler/Profile.h"

#include "profiler/Clock.h"
#include "profiler/ProfilerState.h"

Profile::Profile(const std::string& name) : name_(name), log_(traceprofiler::currentThreadLog) {
  if (log_ == nullptr) log_ = traceprofiler::threadLog(traceprofiler::profilerState());
  start_ = traceprofiler::now();
}

Profile::~Profile() {
  // Read before the lock is taken, so waiting for a merge does not lengthen the scope.
  end_ = traceprofiler::now();
  if (log_ == nullptr) return;
  std::lock_guard<traceprofiler::LogLock> lock(log_->mutex);
  if (log_->closed) return;
  log_->records.push_back({std::move(name_), start_, end_, 0});
}
