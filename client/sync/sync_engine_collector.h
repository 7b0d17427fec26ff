// The engine's observer between a merge and the client core: keeps a copy of each merged item it
// waits for and forwards the notifications when asked to.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "client/sync/sync_engine.h"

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

}  // namespace brannic
