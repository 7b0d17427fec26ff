// Connectivity as the platform reports it, and work that waits for it: closures handed over
// while the device is offline run when it is online again, or, with a time-out, when the time
// runs out, whichever comes first. Observers hear every change.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/task_runner.h"
#include "client/proto/status.pb.h"

namespace brannic {

// Requires: every call on the client's worker thread, with time-outs posted to its runner; the
// notifier takes no lock. Closures and observers run on that thread.
class FILESYNC_EXPORT NetworkChangeNotifier {
 public:
  NetworkChangeNotifier() = default;
  // Destroys waiting closures and observers without running them.
  ~NetworkChangeNotifier() = default;
  NetworkChangeNotifier(const NetworkChangeNotifier&) = delete;
  NetworkChangeNotifier& operator=(const NetworkChangeNotifier&) = delete;

  // Online or not yet known.
  bool IsOnline() const { return state_ != kOffline; }
  // Runs `closure` now when online, else when the device comes online.
  void RunClosureWhenOnline(Closure closure);
  // Calls `callback` with SUCCESS once: when online (at once when online now) or after
  // `timeout_ms` on `runner`, whichever comes first.
  void RunClosureWhenOnlineWithTimeout(TaskRunner* runner, int64_t timeout_ms,
                                       std::function<void(Status)> callback);
  // Records the platform's report; online runs the waiting closures in order. Observers hear
  // every report.
  void OnNetworkStatusChange(bool online);
  // Observers stay across changes until Clear.
  void AddObserver(std::function<void(bool)> observer);
  // Drops waiting closures and observers without running them.
  void Clear();

 private:
  enum State : int32_t { kUnknown = 0, kOffline = 1, kOnline = 2 };

  State state_ = kUnknown;
  std::vector<Closure> waiting_;
  std::vector<std::function<void(bool)>> observers_;
};

}  // namespace brannic
