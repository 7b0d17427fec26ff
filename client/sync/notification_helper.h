// Collects the items that one transaction wrote or deleted, so observers hear of them only after
// the commit. Used on the engine's thread.
#pragma once

#include <functional>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/proto/item.pb.h"

namespace brannic {

class FILESYNC_EXPORT NotificationHelper {
 public:
  using Observer = std::function<void(const std::vector<fenwel::ds::Item>&)>;
  explicit NotificationHelper(Observer observer) : observer_(std::move(observer)) {}

  // Appends copies of `items`; members of a team space are flagged by their owner later.
  void AppendItemsFlaggingMembers(const std::vector<fenwel::ds::Item>& items);
  // Hands what was collected to the observer once and forgets it.
  void Deliver();
  const std::vector<fenwel::ds::Item>& collected() const { return items_; }

 private:
  Observer observer_;
  std::vector<fenwel::ds::Item> items_;
};

}  // namespace brannic
