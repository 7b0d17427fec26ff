// The base library's stream logger for the API client and cloud store: one LogMessage per
// statement, written as "base:line text" to the Android log under "native" and to standard
// error; FATAL messages and failed checks abort. Independent of the client logger.
#pragma once

#include <cstdint>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "syncbase/SyncBaseExport.h"

namespace base_logging {

enum Severity : int32_t { INFO = 0, WARNING = 1, ERROR = 2, FATAL = 3 };

// The Android log priority of a severity (verbose levels are negative).
SYNCBASE_EXPORT int AndroidPriority(int32_t severity);

class SYNCBASE_EXPORT LogMessage {
 public:
  LogMessage(const char* file, int32_t line);
  LogMessage(const char* file, int32_t line, int32_t severity);
  // The errno-reporting form: the text ends with ": <system message> [<errno>]".
  LogMessage(const char* file, int32_t line, int32_t severity, bool append_errno);
  // Collects the text into `target` instead of writing it anywhere.
  LogMessage(const char* file, int32_t line, int32_t severity, std::vector<std::string>* target);
  // Also copies the text into `target`.
  LogMessage(const char* file, int32_t line, int32_t severity, std::string* target);
  virtual ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }

  // Appends to the message text.
  class MessageStreamBuffer : public std::streambuf {
   public:
    explicit MessageStreamBuffer(std::string* text) : text_(text) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    std::string* text_;
  };

 protected:
  void Flush();

  std::string path_;
  const char* base_name_;
  int32_t line_;
  std::string text_;
  MessageStreamBuffer buffer_;
  std::ostream stream_;
  int32_t severity_;
  int saved_errno_;
  bool append_errno_ = false;
  std::vector<std::string>* target_list_ = nullptr;
  std::string* target_string_ = nullptr;
  bool flushed_ = false;
};

class SYNCBASE_EXPORT LogMessageFatal : public LogMessage {
 public:
  LogMessageFatal(const char* file, int32_t line);
  // The text starts with "Check failed: <check_result> ".
  LogMessageFatal(const char* file, int32_t line, const std::string& check_result);
  [[noreturn]] ~LogMessageFatal() override;
};

// Builds "<expression> (<first> vs. <second>)" for a failed two-operand check.
class SYNCBASE_EXPORT CheckOpMessageBuilder {
 public:
  explicit CheckOpMessageBuilder(const char* expression);
  std::ostream* ForVar1() { return &stream_; }
  std::ostream* ForVar2();
  // The finished text as a new heap string (the caller owns it).
  std::string* NewString();

 private:
  std::ostringstream stream_;
};

template <typename A, typename B>
std::string* MakeCheckOpString(const A& a, const B& b, const char* expression) {
  CheckOpMessageBuilder builder(expression);
  *builder.ForVar1() << a;
  *builder.ForVar2() << b;
  return builder.NewString();
}

#define BASE_LOGGING_DEFINE_CHECK_OP(name, op)                                     \
  template <typename A, typename B>                                                \
  std::string* Check##name##Impl(const A& a, const B& b, const char* expression) { \
    if (a op b) return nullptr;                                                    \
    return MakeCheckOpString(a, b, expression);                                    \
  }
BASE_LOGGING_DEFINE_CHECK_OP(EQ, ==)
BASE_LOGGING_DEFINE_CHECK_OP(NE, !=)
BASE_LOGGING_DEFINE_CHECK_OP(LE, <=)
BASE_LOGGING_DEFINE_CHECK_OP(LT, <)
BASE_LOGGING_DEFINE_CHECK_OP(GE, >=)
BASE_LOGGING_DEFINE_CHECK_OP(GT, >)
#undef BASE_LOGGING_DEFINE_CHECK_OP

// Turns a stream expression into void so that it fits the ternary of the check macros.
struct LogMessageVoidify {
  void operator&(std::ostream&) {}
};

}  // namespace base_logging

#define BASE_LOG(severity) \
  ::base_logging::LogMessage(__FILE__, __LINE__, ::base_logging::severity).stream()
// Appends the system message of errno to the text.
#define BASE_PLOG(severity) \
  ::base_logging::LogMessage(__FILE__, __LINE__, ::base_logging::severity, true).stream()

#define BASE_CHECK(condition)                         \
  (condition) ? (void)0                               \
              : ::base_logging::LogMessageVoidify() & \
                    ::base_logging::LogMessageFatal(__FILE__, __LINE__, #condition).stream()

#define BASE_CHECK_OP(name, op, a, b)                                        \
  while (std::string* base_check_result =                                    \
             ::base_logging::Check##name##Impl((a), (b), #a " " #op " " #b)) \
  ::base_logging::LogMessageFatal(__FILE__, __LINE__, *base_check_result).stream()

#define BASE_CHECK_EQ(a, b) BASE_CHECK_OP(EQ, ==, a, b)
#define BASE_CHECK_NE(a, b) BASE_CHECK_OP(NE, !=, a, b)
#define BASE_CHECK_LE(a, b) BASE_CHECK_OP(LE, <=, a, b)
#define BASE_CHECK_LT(a, b) BASE_CHECK_OP(LT, <, a, b)
#define BASE_CHECK_GE(a, b) BASE_CHECK_OP(GE, >=, a, b)
#define BASE_CHECK_GT(a, b) BASE_CHECK_OP(GT, >, a, b)
