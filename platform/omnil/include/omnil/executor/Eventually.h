// Test support for outcomes that arrive on other threads: wait until a condition holds, with a
// generous deadline, instead of sleeping for a guessed time.
#pragma once

#include <chrono>
#include <functional>

#include "omnil/executor/OmnilExecutorExport.h"

namespace velkor::mobile::omnil::executor {

// Evaluates `condition` until it is true (returns true) or `timeout` passes (returns false).
// Checks often at first, then backs off to a few milliseconds between checks.
OMNIL_EXECUTOR_EXPORT bool eventually(const std::function<bool()>& condition,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace velkor::mobile::omnil::executor
