// The client logger: one process-wide Logger, call-site Locations that remember the threshold in
// force when they were first reached, and a pluggable LogSink (standard error when none is set).
// Log sites test their Location's threshold before formatting, so a silent line costs a compare.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>

#include "client/FileSyncExport.h"

namespace brannic {

// Levels of the client log; a threshold of NONE silences every site.
enum LogLevel : int32_t { FINE = 0, INFO = 1, ERROR = 2, NONE = 3 };

// The kernel thread id of the caller.
FILESYNC_EXPORT uint64_t GetCurrentThreadId();

// One log, trace or thread-check site. Copied by value into spans, tasks and checks.
struct FILESYNC_EXPORT Location {
  // `file` is a source path without extension ("client/base/thread"); `line` 0 means none.
  Location(const char* function, const char* file, int32_t line);

  const char* function;
  const char* file;
  const char* base_name;  // points into `file`, after its last '/'
  int32_t line;
  int32_t threshold;  // the logger's level when this Location was built (0 without a logger)
};

// Receives each finished line (no trailing newline); must accept calls from several threads.
class FILESYNC_EXPORT LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(int32_t level, std::unique_ptr<char[]> text) = 0;
};

class FILESYNC_EXPORT Logger {
 public:
  // The process logger, made on first use; none only while the process is shutting down.
  static Logger* Get();
  // Makes the logger when needed, then replaces the sink reference.
  static void SetSink(std::weak_ptr<LogSink> sink);

  void SetLevel(int32_t level);
  int32_t GetLevel();

  // Formats "[tid] base:line:function " and the message, and delivers the line.
  void Write(int32_t level, const Location* location, const char* format, va_list args)
      __attribute__((format(printf, 4, 0)));

 private:
  Logger() = default;
  friend struct LoggerHolder;

  std::mutex mutex_;
  std::weak_ptr<LogSink> sink_;
  int32_t level_ = INFO;
};

// Writes one line through the process logger; the caller has done the threshold test.
FILESYNC_EXPORT void LogPrintf(int32_t level, const Location* location, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace brannic

// A log site: `path` names the source file, `function` the enclosing function.
#define BRANNIC_LOG_SITE(level, path, function, line, ...)                       \
  do {                                                                           \
    static const ::brannic::Location brannic_log_location(function, path, line); \
    if (brannic_log_location.threshold <= (level)) {                             \
      ::brannic::LogPrintf(level, &brannic_log_location, __VA_ARGS__);           \
    }                                                                            \
  } while (0)

// The usual site: the file's kLogPath constant, the enclosing function and the line. Inside a
// lambda the enclosing function is "operator()", which names no operation: such sites give the
// operation's name through BRANNIC_LOG_SITE, and the build refuses them here.
#define BRANNIC_LOG(level, ...)                                                            \
  do {                                                                                     \
    static_assert(__builtin_strcmp(__func__, "operator()") != 0,                           \
                  "a log site inside a lambda names its operation with BRANNIC_LOG_SITE"); \
    BRANNIC_LOG_SITE(level, kLogPath, __func__, __LINE__, __VA_ARGS__);                    \
  } while (0)
