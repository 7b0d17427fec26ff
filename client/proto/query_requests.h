// Query classes of the client facade and the cloud data source that carry one flag beside the
// encoded fields. The flag is not part of the encoding: serializing, parsing, copying from a
// base message and clearing behave exactly as in the base, and the flag stays as it was.
#pragma once

#include "client/proto/item_query.pb.h"
#include "client/proto/query_response.pb.h"

namespace fenwel::ds {

// An item query that may also require the item to lie below the root folder of the user's own
// space. The local store ignores the flag.
class RootedItemQueryRequest : public ItemQueryRequest {
 public:
  RootedItemQueryRequest() = default;
  explicit RootedItemQueryRequest(const ItemQueryRequest& base) : ItemQueryRequest(base) {}

  bool root() const { return root_; }
  void set_root(bool value) { root_ = value; }

 private:
  bool root_ = false;
};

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
