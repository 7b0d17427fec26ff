#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <android/log.h>

#include "profiler/Profile.h"
#include "profiler/ProfilerState.h"
#include "profiler/TraceWriter.h"

namespace traceprofiler {
namespace {

constexpr char kLogTag[] = "traceprofiler";

// Runs at thread exit with the thread's log; merges it unless the library has shut down.
void mergeOnThreadExit(void* value) {
  ProfilerState& state = profilerState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.closed || value == nullptr) return;
  mergeLog(state, *static_cast<ThreadlocalProfilingLog*>(value));
}

// Writes `text` to a temporary file beside `path` and renames it over `path`.
bool replaceFile(const std::string& path, const std::string& text) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool complete = written == text.size();
  const int savedErrno = errno;
  if (close(fd) != 0 || !complete || rename(temporary.c_str(), path.c_str()) != 0) {
    const int failure = complete ? errno : savedErrno;
    unlink(temporary.c_str());
    errno = failure;
    return false;
  }
  return true;
}

}  // namespace

ProfilerState& profilerState() {
  static ProfilerState* state = [] {
    auto* created = new ProfilerState;
    pthread_key_create(&created->key, &mergeOnThreadExit);
    return created;
  }();
  return *state;
}

ThreadlocalProfilingLog& threadLog(ProfilerState& state) {
  auto* log = static_cast<ThreadlocalProfilingLog*>(pthread_getspecific(state.key));
  if (log == nullptr) {
    state.logs.push_back(std::make_shared<ThreadlocalProfilingLog>());
    log = state.logs.back().get();
    pthread_setspecific(state.key, log);
  }
  return *log;
}

void mergeLog(ProfilerState& state, ThreadlocalProfilingLog& log) {
  const int32_t number = state.mergeCounter++;
  for (ProfileRecord& record : log.records) {
    record.thread = number;
    state.merged.push_back(std::move(record));
  }
  log.records.clear();
}

}  // namespace traceprofiler

GlobalProfilingLog global_profiling_log;

GlobalProfilingLog::GlobalProfilingLog() : state_(traceprofiler::profilerState()) {}

GlobalProfilingLog::~GlobalProfilingLog() {
  std::lock_guard<std::mutex> lock(state_.mutex);
  for (auto& log : state_.logs) traceprofiler::mergeLog(state_, *log);
  state_.closed = true;
  // No thread-exit merge may run into a library that is gone.
  pthread_key_delete(state_.key);
  state_.logs.clear();
  state_.merged.clear();
  state_.merged.shrink_to_fit();
}

void GlobalProfilingLog::save(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_.mutex);
  if (state_.closed) return;
  for (auto& log : state_.logs) traceprofiler::mergeLog(state_, *log);
  const std::string text = traceprofiler::writeTrace(state_.merged);
  if (!traceprofiler::replaceFile(path, text)) {
    __android_log_print(ANDROID_LOG_ERROR, traceprofiler::kLogTag,
                        "could not save the trace to %s: %s", path.c_str(), strerror(errno));
  }
}
