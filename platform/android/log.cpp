// Android log calls over stderr, with an optional in-process sink for tests.
#include <mutex>
#include <stdio.h>
#include <string>
#include <vector>

#include <android/log.h>
#include <android/log_sink.h>

namespace {

// Guards both the sink slot and the stderr switch. It is not recursive, so a thread holding it
// must not come back into a log call.
std::mutex& logMutex() {
  static std::mutex* mutex = new std::mutex;  // outlives every static destructor that logs
  return *mutex;
}

androidlayer::LogSink& sinkSlot() {
  static androidlayer::LogSink* sink = new androidlayer::LogSink;
  return *sink;
}

bool& stderrEnabled() {
  static bool enabled = true;
  return enabled;
}

char priorityLetter(int prio) {
  switch (prio) {
    case ANDROID_LOG_VERBOSE:
      return 'V';
    case ANDROID_LOG_DEBUG:
      return 'D';
    case ANDROID_LOG_INFO:
      return 'I';
    case ANDROID_LOG_WARN:
      return 'W';
    case ANDROID_LOG_ERROR:
      return 'E';
    case ANDROID_LOG_FATAL:
      return 'F';
    default:
      return '?';
  }
}

}  // namespace

namespace androidlayer {

// The old sink is moved out before the new one goes in, so a caller can restore it later. As sinks
// run under this lock, no thread is still inside the old one once this returns.
LogSink setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(logMutex());
  LogSink previous = std::move(sinkSlot());
  sinkSlot() = std::move(sink);
  return previous;
}

void setLogToStderr(bool enabled) {
  std::lock_guard<std::mutex> lock(logMutex());
  stderrEnabled() = enabled;
}

}  // namespace androidlayer

// The print calls end here too. The sink gets its line whether or not stderr is on, and the result
// is the text's length plus one.
extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  const std::string tagText = tag ? tag : "";
  const std::string body = text ? text : "";
  std::lock_guard<std::mutex> lock(logMutex());
  if (stderrEnabled()) {
    fprintf(stderr, "%c/%s: %s\n", priorityLetter(prio), tagText.c_str(), body.c_str());
  }
  if (sinkSlot()) sinkSlot()(prio, tagText, body);
  return static_cast<int>(body.size()) + 1;
}

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
  va_list measure;
  // The measuring pass uses up the list it is given, so it works on a copy and leaves ap for the
  // real pass.
  va_copy(measure, ap);
  const int length = vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  if (length < 0) return __android_log_write(prio, tag, fmt);
  // vsnprintf does not count the NUL: a 22-character line needs 23 bytes.
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  vsnprintf(buffer.data(), buffer.size(), fmt, ap);
  return __android_log_write(prio, tag, buffer.data());
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int written = __android_log_vprint(prio, tag, fmt, ap);
  va_end(ap);
  return written;
}
