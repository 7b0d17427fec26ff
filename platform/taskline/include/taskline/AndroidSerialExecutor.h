// A serial executor over a Java java.util.concurrent.Executor: tasks run one at a time, in the
// order added, on the Java executor's threads. A drain is posted to Java when the first task
// arrives on an idle executor; it runs the queue empty. Java holds the executor by a global
// reference for as long as tasks are queued or the executor lives.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "omnil/executor/SerialExecutor.h"
#include "taskline/TasklineExport.h"
#include "zxjni/Hybrid.h"

namespace velkor::taskline {

struct JExecutor : jni::JObject {
  static constexpr const char* kJavaDescriptor = "Ljava/util/concurrent/Executor;";
};
struct JExecutorService : JExecutor {
  static constexpr const char* kJavaDescriptor = "Ljava/util/concurrent/ExecutorService;";
};
struct JScheduledExecutorService : JExecutorService {
  static constexpr const char* kJavaDescriptor = "Ljava/util/concurrent/ScheduledExecutorService;";
};

class TASKLINE_EXPORT AndroidSerialExecutor final : public mobile::omnil::executor::SerialExecutor {
 public:
  // A null executor throws java/lang/NullPointerException.
  explicit AndroidSerialExecutor(jni::alias_ref<JExecutor> executor);
  ~AndroidSerialExecutor() override;

  // Thread-safe. A task that throws is logged; the next still runs. When Java refuses the
  // drain, the queued tasks are dropped and the refusal is logged.
  void add(Func func) override;

  // The natives of com/velkor/common/jniexecutors/NativeRunnable; every library that hands
  // these executors out registers them from its load hook.
  static void registerNatives();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A named serial executor over a Java executor service of its own (one made for it), which it
// shuts down when it goes; tasks already queued still run.
class TASKLINE_EXPORT AndroidSerialAsyncExecutor final
    : public mobile::omnil::executor::SerialExecutor {
 public:
  AndroidSerialAsyncExecutor(std::string name, jni::alias_ref<JScheduledExecutorService> service);
  ~AndroidSerialAsyncExecutor() override;

  void add(Func func) override { serial_.add(std::move(func)); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  jni::global_ref<JScheduledExecutorService> service_;
  AndroidSerialExecutor serial_;
};

}  // namespace velkor::taskline
