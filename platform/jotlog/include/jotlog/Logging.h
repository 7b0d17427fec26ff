// Stream logging: LOG(severity) << ..., VLOG(level) << ..., and checks that log and abort when
// they fail (CHECK, CHECK_EQ and friends; DCHECK only in builds without NDEBUG).
// Lines go to the Android log under the tag "jotlog", or to a sink a test installs.
#pragma once

#include <functional>
#include <sstream>
#include <string>

namespace jotlog {

using Severity = int;
constexpr Severity INFO = 0;
constexpr Severity WARNING = 1;
constexpr Severity ERROR = 2;
constexpr Severity FATAL = 3;

// One finished line as the sink sees it; `file` is the repository path of the site.
struct LogRecord {
  Severity severity = INFO;
  std::string file;
  int line = 0;
  std::string message;
};

using LogSink = std::function<void(const LogRecord&)>;

// Replaces where lines go (empty restores the Android log); returns the previous sink.
LogSink setLogSink(LogSink sink);

// VLOG(level) lines are written when level <= the verbosity (environment JOTLOG_V, default 0).
int verbosity();
void setVerbosity(int level);

// Collects one line and hands it on when destroyed; a FATAL line aborts the process after.
class LogMessage {
 public:
  LogMessage(const char* file, int line, Severity severity);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }

 private:
  const char* file_;
  int line_;
  Severity severity_;
  std::ostringstream stream_;
};

// Swallows a stream expression so that disabled logging still type-checks.
struct Voidify {
  void operator&(std::ostream&) {}
};

namespace detail {

template <typename A, typename B>
std::string* checkOpFailure(const A& a, const B& b, const char* text) {
  std::ostringstream out;
  out << text << " (" << a << " vs. " << b << ")";
  return new std::string(out.str());
}

#define JOTLOG_DEFINE_CHECK_OP(name, op)                               \
  template <typename A, typename B>                                    \
  inline std::string* name(const A& a, const B& b, const char* text) { \
    return (a op b) ? nullptr : checkOpFailure(a, b, text);            \
  }
JOTLOG_DEFINE_CHECK_OP(checkEq, ==)
JOTLOG_DEFINE_CHECK_OP(checkNe, !=)
JOTLOG_DEFINE_CHECK_OP(checkLt, <)
JOTLOG_DEFINE_CHECK_OP(checkLe, <=)
JOTLOG_DEFINE_CHECK_OP(checkGt, >)
JOTLOG_DEFINE_CHECK_OP(checkGe, >=)
#undef JOTLOG_DEFINE_CHECK_OP

// Owns the failure text of a CHECK_xx while its message is streamed.
class CheckOpMessage {
 public:
  CheckOpMessage(const char* file, int line, std::string* failure)
      : failure_(failure), message_(file, line, FATAL) {
    message_.stream() << "Check failed: " << *failure_ << " ";
  }
  ~CheckOpMessage() { delete failure_; }
  std::ostream& stream() { return message_.stream(); }

 private:
  std::string* failure_;
  LogMessage message_;
};

}  // namespace detail
}  // namespace jotlog

#define LOG(severity) ::jotlog::LogMessage(__FILE__, __LINE__, ::jotlog::severity).stream()

#define LOG_IF(severity, condition) !(condition) ? (void)0 : ::jotlog::Voidify() & LOG(severity)

#define VLOG_IS_ON(level) ((level) <= ::jotlog::verbosity())
#define VLOG(level) LOG_IF(INFO, VLOG_IS_ON(level))

#define CHECK(condition) LOG_IF(FATAL, !(condition)) << "Check failed: " #condition " "

#define JOTLOG_CHECK_OP(name, op, a, b)                                                     \
  while (std::string* jotlog_failure = ::jotlog::detail::name((a), (b), #a " " #op " " #b)) \
  ::jotlog::detail::CheckOpMessage(__FILE__, __LINE__, jotlog_failure).stream()

#define CHECK_EQ(a, b) JOTLOG_CHECK_OP(checkEq, ==, a, b)
#define CHECK_NE(a, b) JOTLOG_CHECK_OP(checkNe, !=, a, b)
#define CHECK_LT(a, b) JOTLOG_CHECK_OP(checkLt, <, a, b)
#define CHECK_LE(a, b) JOTLOG_CHECK_OP(checkLe, <=, a, b)
#define CHECK_GT(a, b) JOTLOG_CHECK_OP(checkGt, >, a, b)
#define CHECK_GE(a, b) JOTLOG_CHECK_OP(checkGe, >=, a, b)

#ifdef NDEBUG
#define DCHECK(condition) \
  while (false) CHECK(condition)
#else
#define DCHECK(condition) CHECK(condition)
#endif
