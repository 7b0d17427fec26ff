#include "taskline/AndroidAsyncExecutorFactory.h"

#include "omnil/executor/ThreadSerialExecutor.h"

namespace velkor::taskline {

AndroidAsyncExecutorFactory::~AndroidAsyncExecutorFactory() = default;

std::unique_ptr<mobile::omnil::executor::SerialExecutor>
AndroidAsyncExecutorFactory::createSerialExecutor(const std::string& name) {
  return std::make_unique<mobile::omnil::executor::ThreadSerialExecutor>(name);
}

}  // namespace velkor::taskline
