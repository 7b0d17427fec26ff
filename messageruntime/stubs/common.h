// The message runtime's own base layer: log records and fatal checks, a mutex, a run-once
// primitive, the shutdown registry and the version check of generated files. It stands apart
// from the client's logging so the runtime can be reused as it is.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "client/FileSyncExport.h"

namespace morrin {
namespace protobuf {

class MessageLite;

// Version of this runtime: major * 1000000 + minor * 1000 + patch.
constexpr int kRuntimeVersion = 3004000;

enum LogLevel {
  LOGLEVEL_INFO = 0,
  LOGLEVEL_WARNING = 1,
  LOGLEVEL_ERROR = 2,
  LOGLEVEL_FATAL = 3,
};

// Receives every log record that is not silenced; FATAL records abort after it returns.
using LogHandler = void(LogLevel level, const char* filename, int line, const std::string& message);

// Installs a handler (null restores the default) and returns the previous one.
LogHandler* SetLogHandler(LogHandler* handler);

// While alive, records below FATAL are dropped.
class LogSilencer {
 public:
  LogSilencer();
  ~LogSilencer();
  LogSilencer(const LogSilencer&) = delete;
  LogSilencer& operator=(const LogSilencer&) = delete;
};

// Base of closures run by the once primitive and the descriptor code.
class FILESYNC_EXPORT Closure {
 public:
  Closure() = default;
  virtual ~Closure();
  Closure(const Closure&) = delete;
  Closure& operator=(const Closure&) = delete;
  virtual void Run() = 0;
};

namespace internal {

class FILESYNC_EXPORT LogMessage {
 public:
  LogMessage(LogLevel level, const char* filename, int line);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  LogMessage& operator<<(const std::string& value);
  LogMessage& operator<<(const char* value);
  LogMessage& operator<<(char value);
  LogMessage& operator<<(int value);
  LogMessage& operator<<(unsigned int value);
  LogMessage& operator<<(long value);
  LogMessage& operator<<(unsigned long value);
  LogMessage& operator<<(long long value);
  LogMessage& operator<<(unsigned long long value);
  LogMessage& operator<<(double value);

  // Hands the record to the handler; a FATAL record then aborts the process.
  void Finish();

 private:
  LogLevel level_;
  const char* filename_;
  int line_;
  std::string message_;
};

// Lets the log macros end a streamed expression with `=`, which binds looser than `<<`.
class LogFinisher {
 public:
  void operator=(LogMessage& other) { other.Finish(); }
};

class FILESYNC_EXPORT FunctionClosure0 : public Closure {
 public:
  using FunctionType = void (*)();
  FunctionClosure0(FunctionType function, bool self_deleting)
      : function_(function), self_deleting_(self_deleting) {}
  ~FunctionClosure0() override;
  void Run() override;

 private:
  FunctionType function_;
  bool self_deleting_;
};

template <typename Arg>
class FunctionClosure1 : public Closure {
 public:
  using FunctionType = void (*)(Arg);
  FunctionClosure1(FunctionType function, bool self_deleting, Arg arg)
      : function_(function), self_deleting_(self_deleting), arg_(arg) {}
  void Run() override {
    bool needs_delete = self_deleting_;
    function_(arg_);
    if (needs_delete) delete this;
  }

 private:
  FunctionType function_;
  bool self_deleting_;
  Arg arg_;
};

// A mutex over the platform's, kept on the heap so the object stays one word.
// Held inline: a mutex inside an object on an arena, whose destructor never runs, leaves
// nothing behind.
class FILESYNC_EXPORT Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void Lock();
  void Unlock();
  // True when the calling thread holds the lock: work it does under the lock may then look
  // things up without taking the lock again.
  bool HeldByCurrentThread() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }

 private:
  pthread_mutex_t mutex_;
  // Written only by the holder; another thread never reads its own id here.
  std::atomic<std::thread::id> owner_{};
};

class MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~MutexLock() { mutex_->Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* mutex_;
};

// Locks only when given a mutex.
class MutexLockMaybe {
 public:
  explicit MutexLockMaybe(Mutex* mutex) : mutex_(mutex) {
    if (mutex_ != nullptr) mutex_->Lock();
  }
  ~MutexLockMaybe() {
    if (mutex_ != nullptr) mutex_->Unlock();
  }
  MutexLockMaybe(const MutexLockMaybe&) = delete;
  MutexLockMaybe& operator=(const MutexLockMaybe&) = delete;

 private:
  Mutex* mutex_;
};

// Shutdown registry: what a full shutdown of the runtime would destroy.
void OnShutdown(void (*function)());
void OnShutdownDestroyString(const std::string* string);
// The message's destructor runs; its storage is not freed (default instances live in static
// storage).
void OnShutdownDestroyMessage(const MessageLite* message);

// Checks that a generated file fits this runtime; aborts with a FATAL record when not.
void VerifyVersion(int generator_version, int min_runtime_version, const char* filename);
std::string VersionString(int version);

}  // namespace internal

// Once flag: 0 not started, 1 running, 2 done.
using MorrinOnceType = int;

// Runs the closure exactly once per flag; concurrent callers return after it has finished.
FILESYNC_EXPORT void MorrinOnceInitImpl(MorrinOnceType* once, Closure* closure);

inline void MorrinOnceInit(MorrinOnceType* once, void (*init_func)()) {
  if (__atomic_load_n(once, __ATOMIC_ACQUIRE) != 2) {
    internal::FunctionClosure0 func(init_func, false);
    MorrinOnceInitImpl(once, &func);
  }
}

template <typename Arg>
inline void MorrinOnceInit(MorrinOnceType* once, void (*init_func)(Arg*), Arg* arg) {
  if (__atomic_load_n(once, __ATOMIC_ACQUIRE) != 2) {
    internal::FunctionClosure1<Arg*> func(init_func, false, arg);
    MorrinOnceInitImpl(once, &func);
  }
}

// Runs the shutdown registry: functions, then strings, then message destructors. Nothing in the
// client calls it; it exists so a host can release the runtime's process-wide objects.
void ShutdownProtobufLibrary();

}  // namespace protobuf
}  // namespace morrin

#define MORRIN_LOG(LEVEL)                                                                 \
  ::morrin::protobuf::internal::LogFinisher() = ::morrin::protobuf::internal::LogMessage( \
      ::morrin::protobuf::LOGLEVEL_##LEVEL, __FILE__, __LINE__)

// The same, naming the given source file in the record in place of this one's path.
#define MORRIN_LOG_AT(LEVEL, FILENAME)                                                    \
  ::morrin::protobuf::internal::LogFinisher() = ::morrin::protobuf::internal::LogMessage( \
      ::morrin::protobuf::LOGLEVEL_##LEVEL, FILENAME, __LINE__)

#define MORRIN_LOG_IF(LEVEL, CONDITION) !(CONDITION) ? (void)0 : MORRIN_LOG(LEVEL)

#define MORRIN_CHECK(EXPRESSION) \
  MORRIN_LOG_IF(FATAL, !(EXPRESSION)) << "CHECK failed: " #EXPRESSION ": "

#define MORRIN_CHECK_OP(A, OP, B) \
  MORRIN_LOG_IF(FATAL, !((A)OP(B))) << "CHECK failed: (" #A ") " #OP " (" #B "): "
#define MORRIN_CHECK_EQ(A, B) MORRIN_CHECK_OP(A, ==, B)
#define MORRIN_CHECK_NE(A, B) MORRIN_CHECK_OP(A, !=, B)
#define MORRIN_CHECK_LT(A, B) MORRIN_CHECK_OP(A, <, B)
#define MORRIN_CHECK_LE(A, B) MORRIN_CHECK_OP(A, <=, B)
#define MORRIN_CHECK_GT(A, B) MORRIN_CHECK_OP(A, >, B)
#define MORRIN_CHECK_GE(A, B) MORRIN_CHECK_OP(A, >=, B)

#ifdef NDEBUG
#define MORRIN_DCHECK(EXPRESSION) \
  while (false) MORRIN_CHECK(EXPRESSION)
#else
#define MORRIN_DCHECK(EXPRESSION) MORRIN_CHECK(EXPRESSION)
#endif
