// Reports, without stopping, code that runs on another thread than the one that made an object.
#pragma once

#include <cstdint>

#include "client/FileSyncExport.h"
#include "client/base/logging.h"

namespace brannic {

// Logs the ERROR line of a failed thread check: `caller` ran on `current`, not on `owner`.
FILESYNC_EXPORT void ReportWrongThread(const Location& caller, uint64_t current, uint64_t owner);

// The checks for objects that keep only their construction thread's kernel id. Each logs one
// ERROR line and lets the caller go on.
FILESYNC_EXPORT void AssertCalledOnConstructionThread(uint64_t construction_thread_id,
                                                      const Location& caller);
FILESYNC_EXPORT void AssertNotCalledOnConstructionThread(uint64_t construction_thread_id,
                                                         const Location& caller);

class FILESYNC_EXPORT ThreadChecker {
 public:
  ThreadChecker();
  // Logs one ERROR line when called on another thread than the constructing one.
  void AssertCalledOnConstructionThread(const Location& caller) const;
  // Logs one ERROR line when called on the constructing thread.
  void AssertNotCalledOnConstructionThread(const Location& caller) const;
  uint64_t thread_id() const { return thread_id_; }

 private:
  uint64_t thread_id_;
};

}  // namespace brannic
