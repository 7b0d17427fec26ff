// Query classes of the client facade and the cloud data source that carry one flag beside the
// encoded fields. The flag is not part of the encoding: serializing, parsing, copying from a
// base message and clearing behave exactly as in the base, and the flag stays as it was.
#pragma once

#include <utility>

#include "client/proto/item_query.pb.h"
#include "client/proto/query_response.pb.h"

namespace brannic {

// An item query that may also require the item to lie below the root folder of the user's own
// space (the cloud query text then asks for root's descendants). The local store ignores it.
class ItemQuery : public fenwel::ds::ItemQueryRequest {
 public:
  ItemQuery() = default;
  explicit ItemQuery(const fenwel::ds::ItemQueryRequest& base) : ItemQueryRequest(base) {}

  bool root_descendants_only() const { return root_descendants_only_; }
  void set_root_descendants_only(bool value) { root_descendants_only_ = value; }

  // Exchanges the message contents and the flag, as a query page does when it takes one over.
  using ItemQueryRequest::Swap;
  void Swap(ItemQuery* other) {
    ItemQueryRequest::Swap(other);
    std::swap(root_descendants_only_, other->root_descendants_only_);
  }

 private:
  bool root_descendants_only_ = false;
};

}  // namespace brannic

namespace fenwel::ds {

// A team-space query that may ask the local store for active team spaces only.
class ActiveTeamFenwelQueryRequest : public TeamFenwelQueryRequest {
 public:
  ActiveTeamFenwelQueryRequest() = default;
  explicit ActiveTeamFenwelQueryRequest(const TeamFenwelQueryRequest& base)
      : TeamFenwelQueryRequest(base) {}

  bool active_only() const { return active_only_; }
  void set_active_only(bool value) { active_only_ = value; }

 private:
  bool active_only_ = false;
};

}  // namespace fenwel::ds
