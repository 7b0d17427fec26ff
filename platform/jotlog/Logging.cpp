/*
 * Turns each finished log message into a record and gives it to the installed sink, or to the
 * Android log when none is set. The sink and the verbosity are process-wide, the first behind a
 * mutex and the second an atomic.
 */
#include "jotlog/Logging.h"

#include <atomic>
#include <mutex>
#include <stdlib.h>

#include <android/log.h>

namespace jotlog {
namespace {

constexpr char kLogTag[] = "jotlog";

std::mutex& sinkMutex() {
  // Allocated and never freed, so that logging during static destruction still finds it.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

LogSink& sinkSlot() {
  static LogSink* sink = new LogSink;
  return *sink;
}

std::atomic<int>& verbositySlot() {
  // The environment is read once, on first use; text that is not a number counts as 0.
  static std::atomic<int> level{[] {
    const char* text = getenv("JOTLOG_V");
    return text ? atoi(text) : 0;
  }()};
  return level;
}

int androidPriority(Severity severity) {
  switch (severity) {
    case INFO:
      return ANDROID_LOG_INFO;
    case WARNING:
      return ANDROID_LOG_WARN;
    case ERROR:
      return ANDROID_LOG_ERROR;
    default:
      return ANDROID_LOG_FATAL;
  }
}

}  // namespace

LogSink setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  LogSink previous = std::move(sinkSlot());
  sinkSlot() = std::move(sink);
  return previous;
}

int verbosity() { return verbositySlot().load(std::memory_order_relaxed); }

void setVerbosity(int level) { verbositySlot().store(level, std::memory_order_relaxed); }

LogMessage::LogMessage(const char* file, int line, Severity severity)
    : file_(file), line_(line), severity_(severity) {}

LogMessage::~LogMessage() {
  LogRecord record;
  record.severity = severity_;
  record.file = file_ ? file_ : "";
  record.line = line_;
  record.message = stream_.str();
  LogSink sink;
  {
    std::lock_guard<std::mutex> lock(sinkMutex());
    // Copied under the lock and called after it, so a sink may itself log or replace the sink
    // without deadlock.
    sink = sinkSlot();
  }
  if (sink) {
    sink(record);
  } else {
    __android_log_print(androidPriority(severity_), kLogTag, "%s:%d] %s", record.file.c_str(),
                        record.line, record.message.c_str());
  }
  // Comes last so that the fatal line is written first; an installed sink does not prevent the
  // abort.
  if (severity_ >= FATAL) abort();
}

}  // namespace jotlog
