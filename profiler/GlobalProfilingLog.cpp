#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <random>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <android/log.h>

#include "profiler/Profile.h"
#include "profiler/ProfilerState.h"
#include "profiler/TraceWriter.h"

namespace traceprofiler {
namespace {

constexpr char kLogTag[] = "traceprofiler";

// Requires: state.mutex and log.mutex held.
void mergeLocked(ProfilerState& state, ThreadlocalProfilingLog& log) {
  const int32_t number = state.mergeCounter++;
  for (ProfileRecord& record : log.records) {
    record.thread = number;
    state.merged.push_back(std::move(record));
  }
  log.records.clear();
}

// Runs at thread exit with the thread's log; merges it unless the library has shut down. A
// scope timed later on this thread (in another thread-exit destructor) registers a new log.
void mergeOnThreadExit(void* value) {
  currentThreadLog = nullptr;
  ProfilerState& state = profilerState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.closed || value == nullptr) return;
  mergeLog(state, *static_cast<ThreadlocalProfilingLog*>(value));
}

// The file a path names once its symbolic links are followed (also a link whose target does not
// exist yet), so the trace lands where the link points and the link stays.
std::string followLinks(const std::string& path) {
  constexpr int kMaxLinks = 40;
  std::string current = path;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    char target[PATH_MAX];
    const ssize_t length = readlink(current.c_str(), target, sizeof(target) - 1);
    if (length < 0) return current;
    const std::string next(target, static_cast<size_t>(length));
    const size_t slash = current.rfind('/');
    current =
        next[0] == '/' || slash == std::string::npos ? next : current.substr(0, slash + 1) + next;
  }
  return current;
}

// A new file beside `path`, created as an ordinary create would (0666 less the umask), or
// with the mode of the file it is to replace; -1 with errno set.
int createTemporary(const std::string& path, std::string* temporary) {
  struct stat existing;
  const bool replaces = stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    snprintf(suffix, sizeof(suffix), ".%08x", static_cast<unsigned>(entropy()));
    *temporary = path + suffix;
    const int fd = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd >= 0 && replaces) fchmod(fd, existing.st_mode & 07777);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes all of `text`; false with errno set when a write fails or stops short.
bool writeAll(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

// A FIFO, a device or a terminal cannot be replaced by a rename without losing what it is, and a
// file of several names would be split from its other names: those are written where they are.
bool writesInPlace(const std::string& path) {
  struct stat existing;
  if (stat(path.c_str(), &existing) != 0) return false;
  return !S_ISREG(existing.st_mode) || existing.st_nlink > 1;
}

bool writeInPlace(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  const bool complete = writeAll(fd, text);
  const int savedErrno = errno;
  if (close(fd) != 0 && complete) return false;
  errno = savedErrno;
  return complete;
}

// Writes `text` to the file `path` names: a regular file of one name through a temporary file
// beside it renamed over it, so a reader never sees half a trace; anything else in place.
bool replaceFile(const std::string& path, const std::string& text) {
  // Asked of the path itself: the kernel follows links that name no path, as /dev/stdout's does.
  if (writesInPlace(path)) return writeInPlace(path, text);
  const std::string target = followLinks(path);
  std::string temporary;
  const int fd = createTemporary(target, &temporary);
  if (fd < 0) return false;
  const bool complete = writeAll(fd, text);
  const int savedErrno = errno;
  if (close(fd) != 0 || !complete || rename(temporary.c_str(), target.c_str()) != 0) {
    const int failure = complete ? errno : savedErrno;
    unlink(temporary.c_str());
    errno = failure;
    return false;
  }
  return true;
}

}  // namespace

__thread ThreadlocalProfilingLog* currentThreadLog = nullptr;

ProfilerState& profilerState() {
  static ProfilerState* state = [] {
    auto* created = new ProfilerState;
    pthread_key_create(&created->key, &mergeOnThreadExit);
    return created;
  }();
  return *state;
}

ThreadlocalProfilingLog* threadLog(ProfilerState& state) {
  if (currentThreadLog != nullptr) return currentThreadLog;
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.closed) return nullptr;
  auto* log = new ThreadlocalProfilingLog;
  state.logs.push_back(log);
  pthread_setspecific(state.key, log);
  currentThreadLog = log;
  return log;
}

void mergeLog(ProfilerState& state, ThreadlocalProfilingLog& log) {
  std::lock_guard<LogLock> lock(log.mutex);
  mergeLocked(state, log);
}

}  // namespace traceprofiler

GlobalProfilingLog global_profiling_log;

GlobalProfilingLog::GlobalProfilingLog() : state_(traceprofiler::profilerState()) {}

GlobalProfilingLog::~GlobalProfilingLog() {
  std::lock_guard<std::mutex> lock(state_.mutex);
  // Each log is merged and closed in one hold of its lock, so no record lands in between. The
  // emptied logs stay: a thread may still be ending a scope into its own.
  for (traceprofiler::ThreadlocalProfilingLog* log : state_.logs) {
    std::lock_guard<traceprofiler::LogLock> logLock(log->mutex);
    traceprofiler::mergeLocked(state_, *log);
    log->closed = true;
    log->records.shrink_to_fit();
  }
  state_.closed = true;
  // No thread-exit merge may run into a library that is gone.
  pthread_key_delete(state_.key);
  state_.merged.clear();
  state_.merged.shrink_to_fit();
}

void GlobalProfilingLog::save(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_.mutex);
  if (state_.closed) return;
  for (traceprofiler::ThreadlocalProfilingLog* log : state_.logs)
    traceprofiler::mergeLog(state_, *log);
  const std::string text = traceprofiler::writeTrace(state_.merged);
  if (!traceprofiler::replaceFile(path, text)) {
    __android_log_print(ANDROID_LOG_ERROR, traceprofiler::kLogTag,
                        "could not save the trace to %s: %s", path.c_str(), strerror(errno));
  }
}
