// The engine's own helpers: the observer between a merge and the client core, and the door
// through which every engine task reaches the task manager.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/sync/sync_engine.h"
#include "client/sync/task_manager.h"

namespace brannic {

// Sits between a merge and the client core: keeps the merged items it waits for.
class SyncEngineImpl::ItemCollector : public SyncEngineDelegate {
 public:
  ItemCollector(SyncEngineDelegate* delegate, bool forward, std::unordered_set<std::string> ids)
      : delegate_(delegate), forward_(forward), ids_(std::move(ids)) {}

  void NotifyChangeObservers(const fenwel::ds::ListChangesResponse& changes) override {
    for (const fenwel::ds::ItemChange& change : changes.item_change()) {
      if (change.deleted() || !change.has_item()) continue;
      if (ids_.count(change.item().id()) == 0 && ids_.count(change.item_id()) == 0) continue;
      items_.push_back(std::make_unique<fenwel::ds::Item>(change.item()));
    }
    if (forward_ && delegate_ != nullptr) delegate_->NotifyChangeObservers(changes);
  }
  void NotifyActivityObservers(const SyncEngineActivityNotification& activity) override {
    if (delegate_ != nullptr) delegate_->NotifyActivityObservers(activity);
  }
  int64_t GetMinimumDownloadLength(ContentContext* context, int64_t length,
                                   int64_t offset) override {
    return delegate_ != nullptr ? delegate_->GetMinimumDownloadLength(context, length, offset)
                                : length;
  }

  OwnedItemList TakeItems() { return std::move(items_); }

 private:
  SyncEngineDelegate* delegate_;
  bool forward_;
  std::unordered_set<std::string> ids_;
  OwnedItemList items_;
};

// Refuses new tasks once the engine has shut down, answering INTERRUPTED at once: the stores
// behind them no longer answer, so a queued task would wait for ever.
class SyncEngineImpl::TaskGate : public TaskManager {
 public:
  TaskGate(TaskManager* inner, const bool* shut_down) : inner_(inner), shut_down_(shut_down) {}

  void AddTask(AddMode mode, std::unique_ptr<SyncTask> task, SyncTask::Done done) override {
    if (*shut_down_) {
      if (done) done(SyncTaskResult(INTERRUPTED));
      return;
    }
    inner_->AddTask(mode, std::move(task), std::move(done));
  }
  std::vector<SyncTask*> GetTasksWithKey(const TaskKey& key) override {
    return inner_->GetTasksWithKey(key);
  }

 private:
  TaskManager* inner_;
  const bool* shut_down_;
};

}  // namespace brannic
