// The one order of items under a query's sort specification: items matching the sort's local
// property first, then folders when asked, then the sort key, then optionally the id. The cloud
// query page sorts with it and the scroll lists search and insert with it.
#pragma once

#include "client/FileSyncExport.h"
#include "client/proto/item.pb.h"
#include "client/proto/item_query.pb.h"

namespace brannic {

class FILESYNC_EXPORT ItemComparator {
 public:
  // Requires: `sort_spec` outlives the comparator.
  ItemComparator(const fenwel::ds::SortSpec* sort_spec, bool tie_break_by_id)
      : sort_spec_(sort_spec), tie_break_by_id_(tie_break_by_id) {}

  // Negative when `a` comes first, 0 for a tie, positive when `b` comes first. The relevance
  // key is not supported here: it logs on every call and compares nothing.
  int Compare(const fenwel::ds::Item& a, const fenwel::ds::Item& b) const;
  // A strict weak ordering for sorting and binary search.
  bool operator()(const fenwel::ds::Item& a, const fenwel::ds::Item& b) const {
    return Compare(a, b) < 0;
  }

 private:
  int CompareKeys(const fenwel::ds::Item& a, const fenwel::ds::Item& b) const;

  const fenwel::ds::SortSpec* sort_spec_;
  bool tie_break_by_id_;
};

}  // namespace brannic
