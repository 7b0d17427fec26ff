/*
 * Holds closures back until the device is online and passes each connectivity report on to
 * observers. A report first updates the state, then runs the waiting closures if it says online,
 * and calls the observers last.
 */
#include "client/common/network_change_notifier.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/network_change_notifier";

}  // namespace

void NetworkChangeNotifier::RunClosureWhenOnline(Closure closure) {
  if (IsOnline()) {
    closure();
  } else {
    waiting_.push_back(std::move(closure));
  }
}

void NetworkChangeNotifier::RunClosureWhenOnlineWithTimeout(TaskRunner* runner, int64_t timeout_ms,
                                                            std::function<void(Status)> callback) {
  // The flag is shared by every copy of the closure, so whichever of the two routes runs first
  // makes the other do nothing.
  auto done = std::make_shared<bool>(false);
  Closure once = [done, callback = std::move(callback)] {
    if (*done) return;
    *done = true;
    callback(SUCCESS);
  };
  RunClosureWhenOnline(once);
  static const Location location("RunClosureWhenOnlineWithTimeout", kLogPath, __LINE__);
  // A negative time-out becomes 0 and one beyond 32 bits becomes the largest uint32_t, so the cast
  // below can't wrap.
  const int64_t delay = std::clamp<int64_t>(timeout_ms, 0, std::numeric_limits<uint32_t>::max());
  runner->PostDelayedTask(static_cast<uint32_t>(delay), runner->WrapTask(location, once));
}

void NetworkChangeNotifier::OnNetworkStatusChange(bool online) {
  if (online) {
    state_ = kOnline;
    // The list is emptied before anything runs, because a closure may call back into this object
    // and change waiting_ during the loop.
    std::vector<Closure> ready = std::move(waiting_);
    waiting_.clear();
    for (Closure& closure : ready) closure();
  } else {
    state_ = kOffline;
  }
  // An observer added during the loop lands in the emptied member: it misses this report and ends
  // up ahead of the older ones.
  std::vector<std::function<void(bool)>> observers = std::move(observers_);
  observers_.clear();
  for (auto& observer : observers) observer(online);
  observers_.insert(observers_.end(), std::make_move_iterator(observers.begin()),
                    std::make_move_iterator(observers.end()));
}

void NetworkChangeNotifier::AddObserver(std::function<void(bool)> observer) {
  observers_.push_back(std::move(observer));
}

void NetworkChangeNotifier::Clear() {
  waiting_.clear();
  observers_.clear();
}

}  // namespace brannic
