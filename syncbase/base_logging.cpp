/*
 * Gathers the streamed text of a message in one string and sends it out once, normally when the
 * message object is destroyed at the end of its statement. The constructors differ in where the
 * text goes and what is added to it; Flush does the writing, and a fatal message aborts only after
 * that. A failed comparison builds its text first and hands it to the fatal message, which puts it
 * ahead of whatever is streamed.
 */
#include "syncbase/base_logging.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <shared_mutex>

#include <android/log.h>

namespace base_logging {

namespace {

constexpr char kTag[] = "native";

// Extra sinks would be registered here (nothing registers one); read under its reader lock.
using ExtraSink = void (*)(int32_t severity, const char* base_name, int32_t line,
                           const std::string& text);
// Made on first use, so a log line from a static initialiser finds it built.
std::shared_mutex& SinksMutex() {
  static std::shared_mutex* mutex = new std::shared_mutex;
  return *mutex;
}
std::vector<ExtraSink> extra_sinks;
// Set while this thread runs the sink loop, so a sink that logs does not enter it again and take
// the shared lock twice, which std::shared_mutex forbids on one thread.
thread_local bool sending_to_sinks = false;

std::string ErrnoText(int error) {
  char buffer[100];
  // This form of strerror_r returns the address of the text, which need not lie in buffer, so the
  // result is read through message.
  const char* message = strerror_r(error, buffer, sizeof buffer);
  if (message == nullptr || *message == '\0') {
    std::snprintf(buffer, sizeof buffer, "Unknown error %d", error);
    return buffer;
  }
  return message;
}

}  // namespace

int AndroidPriority(int32_t severity) {
  if (severity > FATAL) severity = FATAL;
  switch (severity) {
    case FATAL:
      return ANDROID_LOG_FATAL;
    case ERROR:
      return ANDROID_LOG_ERROR;
    case WARNING:
      return ANDROID_LOG_WARN;
    case INFO:
      return ANDROID_LOG_INFO;
    case -1:
      return ANDROID_LOG_DEBUG;
    default:
      return ANDROID_LOG_VERBOSE;
  }
}

LogMessage::MessageStreamBuffer::int_type LogMessage::MessageStreamBuffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) text_->push_back(static_cast<char>(c));
  // not_eof turns an eof argument into another value, since returning eof would tell the stream
  // that the write failed.
  return traits_type::not_eof(c);
}

std::streamsize LogMessage::MessageStreamBuffer::xsputn(const char* s, std::streamsize n) {
  text_->append(s, static_cast<size_t>(n));
  return n;
}

LogMessage::LogMessage(const char* file, int32_t line) : LogMessage(file, line, INFO) {}

LogMessage::LogMessage(const char* file, int32_t line, int32_t severity)
    : path_(file),
      base_name_(nullptr),
      line_(line),
      buffer_(&text_),
      stream_(&buffer_),
      severity_(severity),
      saved_errno_(errno) {
  size_t slash = path_.rfind('/');
  // Points into path_, so it holds only while path_ is unchanged; "a/b.cpp" gives "b.cpp", and a
  // path without a slash is used whole.
  base_name_ = path_.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  stream_.setf(std::ios_base::showbase);
}

LogMessage::LogMessage(const char* file, int32_t line, int32_t severity, bool append_errno)
    : LogMessage(file, line, severity) {
  append_errno_ = append_errno;
}

LogMessage::LogMessage(const char* file, int32_t line, int32_t severity,
                       std::vector<std::string>* target)
    : LogMessage(file, line, severity) {
  target_list_ = target;
}

LogMessage::LogMessage(const char* file, int32_t line, int32_t severity, std::string* target)
    : LogMessage(file, line, severity) {
  target_string_ = target;
}

LogMessage::~LogMessage() {
  Flush();
  if (severity_ == FATAL) std::abort();
}

void LogMessage::Flush() {
  if (flushed_) return;
  flushed_ = true;
  if (append_errno_) {
    text_ += ": " + ErrnoText(saved_errno_) + " [" + std::to_string(saved_errno_) + "]";
  }
  if (target_list_ != nullptr) {
    // Returning here skips the Android log, standard error and the sinks; the destructor still
    // aborts on FATAL.
    target_list_->push_back(text_);
    return;
  }
  if (target_string_ != nullptr) *target_string_ = text_;

  // The first call only measures. The second may write at index size() because that byte is the
  // string's own terminator.
  int length = std::snprintf(nullptr, 0, "%s:%i %s\n", base_name_, line_, text_.c_str());
  std::string line(length > 0 ? length : 0, '\0');
  std::snprintf(line.data(), line.size() + 1, "%s:%i %s\n", base_name_, line_, text_.c_str());
  __android_log_write(AndroidPriority(severity_), kTag, line.c_str());
  std::fprintf(stderr, "%s : %s", kTag, line.c_str());
  if (severity_ >= FATAL) __android_log_write(ANDROID_LOG_FATAL, kTag, "terminating.\n");

  if (!sending_to_sinks) {
    sending_to_sinks = true;
    {
      std::shared_lock<std::shared_mutex> lock(SinksMutex());
      for (ExtraSink sink : extra_sinks) sink(severity_, base_name_, line_, text_);
    }
    sending_to_sinks = false;
  }
}

LogMessageFatal::LogMessageFatal(const char* file, int32_t line) : LogMessage(file, line, FATAL) {}

LogMessageFatal::LogMessageFatal(const char* file, int32_t line, const std::string& check_result)
    : LogMessage(file, line, FATAL) {
  text_ = "Check failed: " + check_result + " ";
}

LogMessageFatal::~LogMessageFatal() {
  // Must come before abort, which never lets the base destructor run and flush.
  Flush();
  std::abort();
}

CheckOpMessageBuilder::CheckOpMessageBuilder(const char* expression) {
  stream_ << expression << " (";
}

std::ostream* CheckOpMessageBuilder::ForVar2() {
  stream_ << " vs. ";
  return &stream_;
}

std::string* CheckOpMessageBuilder::NewString() {
  // Operands 1 and 2 of "a == b" give "a == b (1 vs. 2)".
  stream_ << ")";
  return new std::string(stream_.str());
}

}  // namespace base_logging
