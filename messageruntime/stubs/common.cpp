#include "messageruntime/stubs/common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>

#include <android/log.h>

#include "messageruntime/message_lite.h"

namespace morrin {
namespace protobuf {

namespace {

constexpr char kLogTag[] = "libprotobuf-native";

void DefaultLogHandler(LogLevel level, const char* filename, int line, const std::string& message) {
  if (level < 0) return;
  static const char* const kLevelNames[] = {"INFO", "WARNING", "ERROR", "FATAL"};
  static const int kPriorities[] = {ANDROID_LOG_INFO, ANDROID_LOG_WARN, ANDROID_LOG_ERROR,
                                    ANDROID_LOG_FATAL};
  int index = level > LOGLEVEL_FATAL ? LOGLEVEL_FATAL : level;
  std::string text = std::string("[libprotobuf ") + kLevelNames[index] + " " + filename + ":" +
                     std::to_string(line) + "] " + message;
  __android_log_write(kPriorities[index], kLogTag, text.c_str());
  fputs(text.c_str(), stderr);
  fflush(stderr);
  if (level == LOGLEVEL_FATAL) {
    __android_log_write(ANDROID_LOG_FATAL, kLogTag, "terminating.\n");
  }
}

LogHandler* log_handler = &DefaultLogHandler;

// The silencer count and its mutex are created on first use and never destroyed.
internal::Mutex* log_silencer_mutex = nullptr;
int log_silencer_count = 0;
MorrinOnceType log_silencer_once = 0;

void InitLogSilencerMutex() { log_silencer_mutex = new internal::Mutex; }

internal::Mutex* LogSilencerMutex() {
  MorrinOnceInit(&log_silencer_once, &InitLogSilencerMutex);
  return log_silencer_mutex;
}

struct ShutdownRegistry {
  internal::Mutex mutex;
  std::vector<void (*)()> functions;
  std::vector<const std::string*> strings;
  std::vector<const MessageLite*> messages;
};

ShutdownRegistry* shutdown_registry = nullptr;
MorrinOnceType shutdown_once = 0;

void InitShutdownRegistry() { shutdown_registry = new ShutdownRegistry; }

ShutdownRegistry* Registry() {
  MorrinOnceInit(&shutdown_once, &InitShutdownRegistry);
  return shutdown_registry;
}

template <typename T>
std::string Formatted(const char* format, T value) {
  char buffer[128];
  snprintf(buffer, sizeof(buffer), format, value);
  return buffer;
}

}  // namespace

LogHandler* SetLogHandler(LogHandler* handler) {
  LogHandler* old = log_handler;
  log_handler = handler != nullptr ? handler : &DefaultLogHandler;
  return old;
}

LogSilencer::LogSilencer() {
  internal::MutexLock lock(LogSilencerMutex());
  ++log_silencer_count;
}

LogSilencer::~LogSilencer() {
  internal::MutexLock lock(LogSilencerMutex());
  --log_silencer_count;
}

Closure::~Closure() = default;

void MorrinOnceInitImpl(MorrinOnceType* once, Closure* closure) {
  if (__atomic_load_n(once, __ATOMIC_SEQ_CST) == 2) return;
  int expected = 0;
  if (__atomic_compare_exchange_n(once, &expected, 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
    closure->Run();
    __atomic_store_n(once, 2, __ATOMIC_SEQ_CST);
    return;
  }
  while (__atomic_load_n(once, __ATOMIC_ACQUIRE) == 1) sched_yield();
}

void ShutdownProtobufLibrary() {
  ShutdownRegistry* registry = Registry();
  std::vector<void (*)()> functions;
  std::vector<const std::string*> strings;
  std::vector<const MessageLite*> messages;
  {
    internal::MutexLock lock(&registry->mutex);
    functions.swap(registry->functions);
    strings.swap(registry->strings);
    messages.swap(registry->messages);
  }
  for (auto function : functions) function();
  for (auto string : strings) delete string;
  for (auto message : messages) message->~MessageLite();
}

namespace internal {

LogMessage::LogMessage(LogLevel level, const char* filename, int line)
    : level_(level), filename_(filename), line_(line) {}

LogMessage& LogMessage::operator<<(const std::string& value) {
  message_ += value;
  return *this;
}
LogMessage& LogMessage::operator<<(const char* value) {
  message_ += value;
  return *this;
}
LogMessage& LogMessage::operator<<(char value) {
  message_ += value;
  return *this;
}
LogMessage& LogMessage::operator<<(int value) {
  message_ += Formatted("%d", value);
  return *this;
}
LogMessage& LogMessage::operator<<(unsigned int value) {
  message_ += Formatted("%u", value);
  return *this;
}
LogMessage& LogMessage::operator<<(long value) {
  message_ += Formatted("%ld", value);
  return *this;
}
LogMessage& LogMessage::operator<<(unsigned long value) {
  message_ += Formatted("%lu", value);
  return *this;
}
LogMessage& LogMessage::operator<<(long long value) {
  message_ += Formatted("%lld", value);
  return *this;
}
LogMessage& LogMessage::operator<<(unsigned long long value) {
  message_ += Formatted("%llu", value);
  return *this;
}
LogMessage& LogMessage::operator<<(double value) {
  message_ += Formatted("%g", value);
  return *this;
}

void LogMessage::Finish() {
  bool suppress = false;
  if (level_ != LOGLEVEL_FATAL) {
    MutexLock lock(LogSilencerMutex());
    suppress = log_silencer_count > 0;
  }
  if (!suppress) log_handler(level_, filename_, line_, message_);
  if (level_ == LOGLEVEL_FATAL) abort();
}

FunctionClosure0::~FunctionClosure0() = default;

void FunctionClosure0::Run() {
  bool needs_delete = self_deleting_;
  function_();
  if (needs_delete) delete this;
}

Mutex::Mutex() { pthread_mutex_init(&mutex_, nullptr); }

Mutex::~Mutex() { pthread_mutex_destroy(&mutex_); }

void Mutex::Lock() {
  int result = pthread_mutex_lock(&mutex_);
  if (result != 0) MORRIN_LOG(FATAL) << "pthread_mutex_lock: " << strerror(result);
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void Mutex::Unlock() {
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  int result = pthread_mutex_unlock(&mutex_);
  if (result != 0) MORRIN_LOG(FATAL) << "pthread_mutex_unlock: " << strerror(result);
}

void OnShutdown(void (*function)()) {
  ShutdownRegistry* registry = Registry();
  MutexLock lock(&registry->mutex);
  registry->functions.push_back(function);
}

void OnShutdownDestroyString(const std::string* string) {
  ShutdownRegistry* registry = Registry();
  MutexLock lock(&registry->mutex);
  registry->strings.push_back(string);
}

void OnShutdownDestroyMessage(const MessageLite* message) {
  ShutdownRegistry* registry = Registry();
  MutexLock lock(&registry->mutex);
  registry->messages.push_back(message);
}

std::string VersionString(int version) {
  char buffer[128];
  snprintf(buffer, sizeof(buffer), "%d.%d.%d", version / 1000000, version / 1000 % 1000,
           version % 1000);
  return buffer;
}

void VerifyVersion(int generator_version, int min_runtime_version, const char* filename) {
  static const char kSameHeaders[] =
      "  If you compiled the program yourself, make sure that your headers are from the same "
      "version of Protocol Buffers as your link-time library.  (Version verification failed in "
      "\"";
  if (min_runtime_version > kRuntimeVersion) {
    MORRIN_LOG(FATAL) << "This program requires version " << VersionString(min_runtime_version)
                      << " of the Protocol Buffer runtime library, but the installed version is "
                      << VersionString(kRuntimeVersion) << ".  Please update your library."
                      << kSameHeaders << filename << "\".)";
  }
  if (generator_version < kRuntimeVersion) {
    MORRIN_LOG(FATAL) << "This program was compiled against version "
                      << VersionString(generator_version)
                      << " of the Protocol Buffer runtime library, which is not compatible with "
                         "the installed version ("
                      << VersionString(kRuntimeVersion)
                      << ").  Contact the program author for an update." << kSameHeaders << filename
                      << "\".)";
  }
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
