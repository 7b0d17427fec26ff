// What the client core offers its query pages: storing what a cloud page returned before the
// page hands it out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/proto/item.pb.h"
#include "client/proto/item_query.pb.h"
#include "client/proto/status.pb.h"

namespace brannic {

using OwnedItemList = std::vector<std::unique_ptr<fenwel::ds::Item>>;

class FILESYNC_EXPORT QueryPageDelegate {
 public:
  using StoredItemsCallback = std::function<void(Status, OwnedItemList)>;
  virtual ~QueryPageDelegate() = default;
  // Records the query (when given, with whether it is exhausted and how many ids it returned so
  // far) and the items; answers with the items as stored. A client that has shut down never
  // answers.
  virtual void StoreQueryResults(std::unique_ptr<fenwel::ds::ItemQueryRequest> query,
                                 bool exhausted, int32_t id_count, OwnedItemList items,
                                 StoredItemsCallback done) = 0;
};

}  // namespace brannic
