/*
 * Wraps a function with a flag that stops a single-use callback from running twice. Both factories
 * build the same type and differ only in whether Run consults the guard.
 */
#include "syncbase/callback.h"

#include <string>

#include "syncbase/base_logging.h"

namespace brannic::base {

namespace {
constexpr char kCallbackFile[] = "base/port/callback";
constexpr int kCallbackLine = 17;
}  // namespace

ClosureGuard::ClosureGuard() : has_run_(new bool(false)), reserved_{} {}

ClosureGuard::~ClosureGuard() { delete has_run_; }

void ClosureGuard::MarkRun(const char* kind) {
  if (*has_run_) {
    // The temporary message aborts the process when this statement ends, so a second run never
    // reaches the function.
    base_logging::LogMessage(kCallbackFile, kCallbackLine, base_logging::FATAL).stream()
        << "A " << kind << " made with NewCallback() is not a repeatable callback!";
  }
  *has_run_ = true;
}

Closure::Closure(std::function<void()> function, bool repeatable)
    : function_(std::move(function)), repeatable_(repeatable) {}

void Closure::Run() {
  // Marked before the call, so a function that runs its own closure again is caught too.
  if (!repeatable_) guard_.MarkRun("Closure");
  function_();
}

std::unique_ptr<Closure> NewCallback(std::function<void()> function) {
  return std::make_unique<Closure>(std::move(function), false);
}

std::unique_ptr<Closure> NewPermanentCallback(std::function<void()> function) {
  return std::make_unique<Closure>(std::move(function), true);
}

}  // namespace brannic::base
