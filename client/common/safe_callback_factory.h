// A registry of parked callbacks under request ids. A wrapped callback calls the parked one at
// most once (one-shot) and never after the registry is destroyed; callbacks never answered die
// uncalled with the registry. Used on one thread only, which its checks report when violated.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

#include "client/FileSyncExport.h"
#include "client/base/logging.h"
#include "client/base/thread_checker.h"

namespace brannic {

class FILESYNC_EXPORT SafeCallbackFactory {
 public:
  SafeCallbackFactory() : destroyed_(std::make_shared<bool>(false)) {}
  ~SafeCallbackFactory() {
    *destroyed_ = true;
    destroyed_.reset();
  }
  SafeCallbackFactory(const SafeCallbackFactory&) = delete;
  SafeCallbackFactory& operator=(const SafeCallbackFactory&) = delete;

  // Parks `callback` under the next request id; the result calls it through the registry.
  template <typename... Args>
  std::function<void(Args...)> Wrap(const Location& location,
                                    std::function<void(Args...)> callback, bool one_shot) {
    thread_checker_.AssertCalledOnConstructionThread(location);
    const uint64_t id = next_id_++;
    parked_.emplace(id, std::make_shared<std::function<void(Args...)>>(std::move(callback)));
    std::shared_ptr<bool> destroyed = destroyed_;
    return [this, destroyed, location, id, one_shot](Args... args) {
      if (*destroyed) return;
      Deliver<Args...>(location, id, one_shot, std::forward<Args>(args)...);
    };
  }

  uint64_t next_id() const { return next_id_; }
  size_t parked_count() const { return parked_.size(); }

 private:
  template <typename... Args>
  void Deliver(const Location& location, uint64_t id, bool one_shot, Args&&... args) {
    thread_checker_.AssertCalledOnConstructionThread(location);
    auto found = parked_.find(id);
    if (found == parked_.end()) return;
    auto callback = std::static_pointer_cast<std::function<void(Args...)>>(found->second);
    // Erased before the call: the callback may release the owner of this registry.
    if (one_shot) parked_.erase(found);
    (*callback)(std::forward<Args>(args)...);
  }

  uint64_t next_id_ = 0;
  std::unordered_map<uint64_t, std::shared_ptr<void>> parked_;
  ThreadChecker thread_checker_;
  std::shared_ptr<bool> destroyed_;
};

}  // namespace brannic
