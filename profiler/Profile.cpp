#include "profiler/Profile.h"

#include "profiler/Clock.h"
#include "profiler/ProfilerState.h"

using traceprofiler::profilerState;
using traceprofiler::ProfilerState;

Profile::Profile(const std::string& name) : name_(name) {
  ProfilerState& state = profilerState();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.closed) traceprofiler::threadLog(state);
  }
  start_ = traceprofiler::now();
}

Profile::~Profile() {
  end_ = traceprofiler::now();
  ProfilerState& state = profilerState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.closed) return;
  traceprofiler::threadLog(state).records.push_back({std::move(name_), start_, end_, 0});
}
