// A registry of callbacks under ids. A wrapped callback may be copied and kept on any thread, but
// reaches the registered one only on the registry's thread, while the registry exists, at most
// once for a one-shot registration and never after `Remove`. Registrations never answered die
// uncalled with the registry. The registry's thread is checked (and only logged) on every step.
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
    // Entries go with the map, uncalled.
  }
  SafeCallbackFactory(const SafeCallbackFactory&) = delete;
  SafeCallbackFactory& operator=(const SafeCallbackFactory&) = delete;

  // Registers `callback` under the next id (written to `id_out` when given). A one-shot
  // registration ends with its first delivery; a repeatable one lasts until `Remove`.
  template <typename... Args>
  std::function<void(Args...)> Wrap(const Location& location,
                                    std::function<void(Args...)> callback, bool remove_after_run,
                                    int64_t* id_out = nullptr) {
    thread_checker_.AssertCalledOnConstructionThread(location);
    const int64_t id = next_id_++;
    if (id_out != nullptr) *id_out = id;
    auto entry = std::make_shared<TypedEntry<Args...>>();
    entry->callback = std::move(callback);
    callbacks_.emplace(id, std::move(entry));
    auto invoker = std::make_shared<const Invoker>(Invoker{this, location, id, remove_after_run});
    std::shared_ptr<bool> destroyed = destroyed_;
    return [destroyed, invoker](Args... args) {
      if (*destroyed) return;
      invoker->factory->Run<Args...>(invoker->location, invoker->id, invoker->remove_after_run,
                                     std::forward<Args>(args)...);
    };
  }

  // Drops a registration without calling it; an unknown id is ignored.
  void Remove(int64_t id) {
    static const Location kRemove("Remove", "client/common/safe_callback_factory", __LINE__);
    thread_checker_.AssertCalledOnConstructionThread(kRemove);
    callbacks_.erase(id);
  }

  int64_t next_id() const { return next_id_; }
  size_t parked_count() const { return callbacks_.size(); }
  bool IsRegistered(int64_t id) const { return callbacks_.count(id) != 0; }

 private:
  struct Entry {
    virtual ~Entry() = default;
    bool delivering = false;
  };
  template <typename... Args>
  struct TypedEntry : Entry {
    std::function<void(Args...)> callback;
  };
  struct Invoker {
    SafeCallbackFactory* factory;
    Location location;
    int64_t id;
    bool remove_after_run;
  };

  template <typename... Args>
  void Run(const Location& location, int64_t id, bool remove_after_run, Args&&... args) {
    thread_checker_.AssertCalledOnConstructionThread(location);
    auto found = callbacks_.find(id);
    if (found == callbacks_.end()) return;
    std::shared_ptr<Entry> entry = found->second;
    // A one-shot callback that calls its own wrapper again is not delivered twice.
    if (remove_after_run && entry->delivering) return;
    entry->delivering = true;
    // Held so the callback survives a Remove, or the registry's end, from inside itself.
    std::shared_ptr<bool> destroyed = destroyed_;
    static_cast<TypedEntry<Args...>&>(*entry).callback(std::forward<Args>(args)...);
    if (*destroyed) return;
    entry->delivering = false;
    if (!remove_after_run) return;
    // The entry stays registered while its callback runs; it is erased once that returns.
    found = callbacks_.find(id);
    if (found != callbacks_.end() && found->second == entry) callbacks_.erase(found);
  }

  int64_t next_id_ = 0;
  std::unordered_map<int64_t, std::shared_ptr<Entry>> callbacks_;
  ThreadChecker thread_checker_;
  std::shared_ptr<bool> destroyed_;
};

}  // namespace brannic
