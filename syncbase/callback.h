// The base library's callbacks for the API client: a Closure runs a function; one made with
// NewCallback may run only once, and a second run is a FATAL programming error.
#pragma once

#include <functional>
#include <memory>

#include "syncbase/SyncBaseExport.h"

namespace brannic::base {

// Remembers whether a single-use callback has run.
class SYNCBASE_EXPORT ClosureGuard {
 public:
  ClosureGuard();
  ~ClosureGuard();
  ClosureGuard(const ClosureGuard&) = delete;
  ClosureGuard& operator=(const ClosureGuard&) = delete;

  // A FATAL log naming `kind` on the second call.
  void MarkRun(const char* kind);

 private:
  bool* has_run_;
  // Cleared, never read: they keep the guard the size its callers lay out.
  [[maybe_unused]] void* reserved_[3];
};

class SYNCBASE_EXPORT Closure {
 public:
  Closure(std::function<void()> function, bool repeatable);
  void Run();

 private:
  std::function<void()> function_;
  bool repeatable_;
  ClosureGuard guard_;
};

// Runs once; the caller owns it.
SYNCBASE_EXPORT std::unique_ptr<Closure> NewCallback(std::function<void()> function);
SYNCBASE_EXPORT std::unique_ptr<Closure> NewPermanentCallback(std::function<void()> function);

}  // namespace brannic::base
