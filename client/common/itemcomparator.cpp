/*
 * Ranks two items for sorting and searching. Compare works in stages and returns at the first one
 * that separates the items, so a later stage matters only between items that tie in the earlier
 * ones. CompareKeys supplies the sort-key stage, and both read the specification through the
 * stored pointer, so changing it while a list sorted by it is in use invalidates that list's
 * order.
 */
#include "client/common/itemcomparator.h"

#include "client/android/natural_collator/natural_collator.h"
#include "client/base/logging.h"
#include "client/common/item_util.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/itemcomparator";

// Needs only operator< and yields exactly -1, 0 or 1, so Compare can negate the result without
// overflow.
template <typename T>
int Order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// -1 when only `a` holds, 1 when only `b` does, else 0.
int FirstWhoHolds(bool a, bool b) { return a == b ? 0 : (a ? -1 : 1); }

}  // namespace

int ItemComparator::CompareKeys(const fenwel::ds::Item& a, const fenwel::ds::Item& b) const {
  using fenwel::ds::SortSpec;
  switch (sort_spec_->sort_type()) {
    case SortSpec::MODIFIED_DATE:
      return Order(a.modified_date_millis(), b.modified_date_millis());
    case SortSpec::MODIFIED_BY_ME_DATE:
      return Order(a.modified_by_me_date_millis(), b.modified_by_me_date_millis());
    case SortSpec::QUOTA_BYTES_USED:
      return Order(a.quota_bytes_used(), b.quota_bytes_used());
    case SortSpec::TITLE:
      // Comparing with 0 reduces the collator's result to the same -1, 0 or 1 as the other keys.
      return Order(NaturalCompare(a.title().data(), static_cast<int>(a.title().size()),
                                  b.title().data(), static_cast<int>(b.title().size())),
                   0);
    case SortSpec::RELEVANCE:
      BRANNIC_LOG_SITE(ERROR, kLogPath, "cmp", __LINE__, "Unsupported sort order: RELEVANCE");
      return 0;
    case SortSpec::LAST_VIEWED_BY_ME_DATE:
      return Order(a.last_viewed_by_me_date_millis(), b.last_viewed_by_me_date_millis());
    case SortSpec::SHARED_WITH_ME_DATE:
      return Order(a.shared_with_me_date_millis(), b.shared_with_me_date_millis());
    case SortSpec::STARRED:
      // False sorts before true, so ascending order puts unstarred items first.
      return Order(a.starred(), b.starred());
    case SortSpec::CREATED_DATE:
      return Order(a.create_date_millis(), b.create_date_millis());
    case SortSpec::RECENCY:
      return Order(a.recency_date_millis(), b.recency_date_millis());
    case SortSpec::TRASHED_DATE:
      return Order(a.trashed_date_millis(), b.trashed_date_millis());
  }
  return 0;
}

int ItemComparator::Compare(const fenwel::ds::Item& a, const fenwel::ds::Item& b) const {
  if (sort_spec_->has_local_property()) {
    int order = FirstWhoHolds(LocalPropertyMatches(sort_spec_->local_property(), a),
                              LocalPropertyMatches(sort_spec_->local_property(), b));
    if (order != 0) return order;
  }
  if (sort_spec_->folders_first()) {
    int order = FirstWhoHolds(a.mime_type() == kFolderMimeType, b.mime_type() == kFolderMimeType);
    if (order != 0) return order;
  }
  int order = CompareKeys(a, b);
  // Only the key is reversed: property matches and folders stay in front, and ids still ascend.
  // For dates 100 and 200 the key gives -1, which becomes 1, so the item dated 200 comes first.
  if (sort_spec_->direction() == fenwel::ds::SortSpec::DESCENDING) order = -order;
  if (order != 0 || !tie_break_by_id_) return order;
  return Order(a.id(), b.id());
}

}  // namespace brannic
