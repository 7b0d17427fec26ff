// Collects the change records of one transaction, so observers hear of them only after the
// commit, in a stable order with the changes of one item folded into its newest state. Used on
// the engine's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/proto/change_listing.pb.h"

namespace brannic {

using ItemChangeList = std::vector<std::unique_ptr<fenwel::ds::ItemChange>>;

class FILESYNC_EXPORT NotificationHelper {
 public:
  using Observer = std::function<void(const fenwel::ds::ListChangesResponse&)>;
  explicit NotificationHelper(Observer observer, int32_t mode = 0)
      : mode_(mode), observer_(std::move(observer)) {}

  // Changes whose stable id is in `ids` get the member flag; without a set every change does.
  void WatchStableIds(std::unordered_set<int64_t> ids) { watched_ = std::move(ids); }
  void set_muted(bool muted) { muted_ = muted; }
  // Positions by item id; when set, delivery sorts by them (unknown ids last).
  void SetOrder(std::unordered_map<std::string, uint32_t> order) { order_ = std::move(order); }

  // Hands what was collected to the observer once and forgets it; nothing when empty or muted.
  void Deliver();

  const ItemChangeList& changes() const { return changes_; }
  int32_t mode() const { return mode_; }

 private:
  friend FILESYNC_EXPORT void AppendItemsFlaggingMembers(NotificationHelper* helper,
                                                         ItemChangeList changes);
  int32_t mode_;
  Observer observer_;
  bool muted_ = false;
  ItemChangeList changes_;
  std::unordered_map<std::string, uint32_t> order_;
  std::optional<std::unordered_set<int64_t>> watched_;
};

// Moves `changes` to the end of the collector's list in order, flagging the watched ones.
FILESYNC_EXPORT void AppendItemsFlaggingMembers(NotificationHelper* helper, ItemChangeList changes);

}  // namespace brannic
