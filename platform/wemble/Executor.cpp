/*
 * Gives executors without priority support a default: one level is reported, and a priority passed
 * in is ignored.
 */
#include "wemble/Executor.h"

#include <utility>

namespace wemble {

Executor::~Executor() = default;

void Executor::addWithPriority(Func func, int8_t /*priority*/) { add(std::move(func)); }

uint8_t Executor::getNumPriorities() const { return 1; }

}  // namespace wemble
