// Serial executors: tasks run one at a time, each finishing before the next starts, in the
// order they were added. Stores and services that keep state without locks run on one.
#pragma once

#include <memory>
#include <string>

#include "omnil/executor/OmnilExecutorExport.h"
#include "wemble/Executor.h"

namespace velkor::mobile::omnil::executor {

class OMNIL_EXECUTOR_EXPORT SerialExecutor : public wemble::Executor {
 public:
  ~SerialExecutor() override;
};

// Makes named serial executors that run asynchronously on threads of their own.
class OMNIL_EXECUTOR_EXPORT SerialAsyncExecutorFactory {
 public:
  virtual ~SerialAsyncExecutorFactory();
  // A new executor that the caller owns alone; `name` names its thread.
  virtual std::unique_ptr<SerialExecutor> makeExecutor(const std::string& name) = 0;
};

}  // namespace velkor::mobile::omnil::executor
