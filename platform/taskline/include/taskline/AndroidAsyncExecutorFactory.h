// Our layer for the Android serial executors taskline: the native peer of the Java factory
// com/velkor/common/jniexecutors/AndroidAsyncExecutorFactory, which makes named serial
// executors, each running its work on a thread of its own.
#pragma once

#include <memory>
#include <string>

#include "omnil/executor/SerialExecutor.h"
#include "taskline/TasklineExport.h"
#include "zxjni/HybridData.h"

namespace velkor::taskline {

class TASKLINE_EXPORT AndroidAsyncExecutorFactory : public jni::HybridPeer {
 public:
  static constexpr const char* kJavaClass =
      "com/velkor/common/jniexecutors/AndroidAsyncExecutorFactory";
  ~AndroidAsyncExecutorFactory() override;
  virtual std::unique_ptr<mobile::omnil::executor::SerialExecutor> createSerialExecutor(
      const std::string& name);
};

}  // namespace velkor::taskline
