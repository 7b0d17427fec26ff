// A serial executor over a Java java.util.concurrent.Executor: tasks run one at a time, in the
// order added, on the Java executor's threads. A drain is posted to Java when the first task
// arrives on an idle executor; it runs the queue empty. Java holds the executor by a global
// reference for as long as tasks are queued or the executor lives.
#pragma once

#include <memory>

#include "omnil/executor/SerialExecutor.h"
#include "taskline/TasklineExport.h"
#include "zxjni/Hybrid.h"

namespace velkor::taskline {

struct JExecutor : jni::JObject {
  static constexpr const char* kJavaDescriptor = "Ljava/util/concurrent/Executor;";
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

}  // namespace velkor::taskline
