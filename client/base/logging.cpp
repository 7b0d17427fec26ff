#include "client/base/logging.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brannic {

namespace {
constexpr size_t kPrefixSize = 1000;
constexpr size_t kFirstMessageRoom = 1000;
}  // namespace

// Holds the logger for the life of the process; once the process has cleaned it up at exit,
// Get reports none (and SetSink makes a new one).
struct LoggerHolder {
  static LoggerHolder& Instance() {
    static LoggerHolder* holder = new LoggerHolder();
    return *holder;
  }
  void Cleanup() {
    std::lock_guard<std::mutex> lock(mutex);
    delete logger;
    logger = nullptr;
    created = true;
  }
  Logger* GetOrCreate() {
    std::lock_guard<std::mutex> lock(mutex);
    if (logger == nullptr && !created) {
      logger = new Logger();
      created = true;
    }
    return logger;
  }
  Logger* Recreate() {
    std::lock_guard<std::mutex> lock(mutex);
    if (logger == nullptr) logger = new Logger();
    created = true;
    return logger;
  }

  std::mutex mutex;
  Logger* logger = nullptr;
  bool created = false;
};

namespace {
struct LoggerCleanup {
  ~LoggerCleanup() { LoggerHolder::Instance().Cleanup(); }
} logger_cleanup;
}  // namespace

namespace {

// gettid is a system call; a thread's id never changes, except in the child of a fork.
thread_local uint64_t cached_thread_id = 0;

void ForgetThreadIdInChild() { cached_thread_id = 0; }

const bool fork_handler_installed = [] {
  pthread_atfork(nullptr, nullptr, ForgetThreadIdInChild);
  return true;
}();

}  // namespace

uint64_t GetCurrentThreadId() {
  if (cached_thread_id == 0) {
    cached_thread_id = static_cast<uint64_t>(static_cast<int64_t>(syscall(SYS_gettid)));
  }
  return cached_thread_id;
}

Location::Location(const char* function, const char* file, int32_t line)
    : function(function), file(file), base_name(file), line(line), threshold(0) {
  const char* slash = std::strrchr(file, '/');
  if (slash != nullptr) base_name = slash + 1;
  if (Logger* logger = Logger::Get()) threshold = logger->GetLevel();
}

Logger* Logger::Get() {
  Logger* logger = LoggerHolder::Instance().GetOrCreate();
  if (logger == nullptr) {
    std::fprintf(stderr, "WARNING: Brannic %s is being used after Cleanup!\n", "logger");
    std::fflush(stderr);
  }
  return logger;
}

void Logger::SetSink(std::weak_ptr<LogSink> sink) {
  Logger* logger = LoggerHolder::Instance().Recreate();
  std::lock_guard<std::mutex> lock(logger->mutex_);
  logger->sink_ = std::move(sink);
}

void Logger::SetLevel(int32_t level) {
  std::lock_guard<std::mutex> lock(mutex_);
  level_ = level;
}

int32_t Logger::GetLevel() {
  std::lock_guard<std::mutex> lock(mutex_);
  return level_;
}

void Logger::Write(int32_t level, const Location* location, const char* format, va_list args) {
  unsigned long long tid = GetCurrentThreadId();
  char prefix[kPrefixSize];
  int written;
  if (location != nullptr && location->line != 0) {
    written = std::snprintf(prefix, sizeof prefix, "[%llu] %s:%i:%s ", tid, location->base_name,
                            location->line, location->function);
  } else if (location != nullptr) {
    written = std::snprintf(prefix, sizeof prefix, "[%llu] %s:%s ", tid, location->base_name,
                            location->function);
  } else {
    written = std::snprintf(prefix, sizeof prefix, "[%llu] ", tid);
  }
  size_t prefix_length = written < 0 ? 0 : std::min<size_t>(written, kPrefixSize - 1);

  size_t capacity = prefix_length + kFirstMessageRoom;
  std::unique_ptr<char[]> line(new char[capacity]);
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    int message =
        std::vsnprintf(line.get() + prefix_length, capacity - prefix_length, format, copy);
    va_end(copy);
    if (message < 0) {
      line[prefix_length] = '\0';
      break;
    }
    if (static_cast<size_t>(message) < capacity - prefix_length) break;
    capacity = prefix_length + message + 1;
    line.reset(new char[capacity]);
  }
  std::memcpy(line.get(), prefix, prefix_length);

  std::shared_ptr<LogSink> sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sink = sink_.lock();
  }
  if (sink) {
    sink->Write(level, std::move(line));
    return;
  }
  std::fprintf(stderr, "%s\n", line.get());
  std::fflush(stderr);
}

void LogPrintf(int32_t level, const Location* location, const char* format, ...) {
  Logger* logger = Logger::Get();
  if (logger == nullptr) return;
  va_list args;
  va_start(args, format);
  logger->Write(level, location, format, args);
  va_end(args);
}

}  // namespace brannic
