/*
 * Defines both interface destructors out of line, giving their vtables one home.
 */
#include "omnil/executor/SerialExecutor.h"

namespace velkor::mobile::omnil::executor {

SerialExecutor::~SerialExecutor() = default;

SerialAsyncExecutorFactory::~SerialAsyncExecutorFactory() = default;

}  // namespace velkor::mobile::omnil::executor
