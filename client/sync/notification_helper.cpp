#include "client/sync/notification_helper.h"

namespace brannic {

void NotificationHelper::AppendItemsFlaggingMembers(const std::vector<fenwel::ds::Item>& items) {
  items_.insert(items_.end(), items.begin(), items.end());
}

void NotificationHelper::Deliver() {
  std::vector<fenwel::ds::Item> items = std::move(items_);
  items_.clear();
  if (observer_ && !items.empty()) observer_(items);
}

}  // namespace brannic
