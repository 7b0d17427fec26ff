// The display groups of a scroll list: a grouper made from the query's sort order yields boundary
// items (carrying only the sort key) with labels; the list closes a group before each boundary.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/common/itemcomparator.h"
#include "client/livelist/scroll_list_entry.h"
#include "client/proto/item_query.pb.h"
#include "syncbase/clock.h"

namespace brannic {

// Group labels.
enum ScrollListLabel : int32_t {
  kLabelNone = 0,
  kLabelFolders = 1,
  kLabelInitial = 2,
  kLabelToday = 3,
  kLabelYesterday = 4,
  kLabelDayBeforeYesterday = 5,
  kLabelEarlierThisWeek = 6,
  kLabelLastWeek = 7,
  kLabelEarlierThisMonth = 8,
  kLabelMonthStep = 9,
  kLabelSizeZero = 10,
  kLabelSizeBytes = 11,
  kLabelSizeKilobytes = 12,
  kLabelSizeMegabytes = 13,
  kLabelSizeGigabytes = 14,
  kLabelLocalProperty = 15,
};

class FILESYNC_EXPORT ScrollListGrouper {
 public:
  virtual ~ScrollListGrouper() = default;
  virtual void Observe(const fenwel::ds::Item& /*item*/) {}
  // The next boundary, or null once the grouper has run out.
  virtual std::unique_ptr<ScrollListEntry> NextBoundary() = 0;
  // The label of the boundary returned last, or of the final group after the last one.
  virtual int32_t Label() const = 0;
};

// `clock` gives the date grouper's now; the entries must be in comparator order.
FILESYNC_EXPORT std::unique_ptr<ScrollListGrouper> CreateGrouper(
    const fenwel::ds::ItemQueryRequest& query,
    const std::vector<std::unique_ptr<ScrollListEntry>>& entries, const ItemComparator& comparator,
    Clock* clock);

// The groups of `entries`: one group labelled 0 unless `grouped`, else cut at the boundaries of
// the query's grouper (a binary search per boundary).
FILESYNC_EXPORT std::vector<ScrollListGroupRecord> ComputeScrollListGroups(
    const fenwel::ds::ItemQueryRequest& query,
    const std::vector<std::unique_ptr<ScrollListEntry>>& entries, const ItemComparator& comparator,
    bool grouped, Clock* clock);

}  // namespace brannic
