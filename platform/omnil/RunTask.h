// Runs one executor task and logs what it throws, so one failing task never stops the ones
// behind it.
#pragma once

#include <string_view>

#include "wemble/Executor.h"

namespace velkor::mobile::omnil::executor::detail {

void runLogged(wemble::Executor::Func& task, std::string_view executorName) noexcept;

}  // namespace velkor::mobile::omnil::executor::detail
