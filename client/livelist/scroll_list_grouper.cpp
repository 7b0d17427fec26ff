/*
 * Cuts an ordered list of entries into consecutive labelled groups. ComputeScrollListGroups takes
 * a grouper that fits the query's sort type from CreateGrouper, then alternates NextBoundary and
 * Label: the entries that compare before the boundary item form one group, and the search goes on
 * from there. The title and size groupers walk the entries in their constructor and queue their
 * boundaries, while the date grouper derives each one from the clock's now on demand. Entries and
 * boundaries must follow the same comparator order, because each cut is a binary search.
 */
#include "client/livelist/scroll_list_grouper.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "client/android/natural_collator/natural_collator.h"
#include "client/common/item_util.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using fenwel::ds::SortSpec;

// Mime type of a boundary that has to sort behind the folders when folders come first.
constexpr char kAfterFolders[] = "a";
// DateGrouper still computes the boundary with this index but returns null for it, so the index
// only decides the label of the final group.
constexpr int kLastDateIndex = 100;

bool IsFolder(const Item& item) { return item.mime_type() == kFolderMimeType; }

class SingleGroupGrouper : public ScrollListGrouper {
 public:
  std::unique_ptr<ScrollListEntry> NextBoundary() override { return nullptr; }
  int32_t Label() const override { return kLabelNone; }
};

// Groupers whose boundaries are known up front.
class ListGrouper : public ScrollListGrouper {
 public:
  std::unique_ptr<ScrollListEntry> NextBoundary() override {
    if (next_index_ >= boundaries_.size()) return nullptr;
    auto entry = std::make_unique<ScrollListEntry>();
    entry->item = boundaries_[next_index_++];
    return entry;
  }
  // Looks one back because NextBoundary has already advanced. Once the boundaries run out
  // next_index_ stays put, so the final group keeps the last boundary's label; with no boundaries
  // at all it is kLabelNone.
  int32_t Label() const override {
    return next_index_ >= 1 && next_index_ - 1 < labels_.size() ? labels_[next_index_ - 1]
                                                                : kLabelNone;
  }

 protected:
  void Add(Item boundary, int32_t label) {
    boundaries_.push_back(std::move(boundary));
    labels_.push_back(label);
  }
  std::vector<Item> boundaries_;
  std::vector<int32_t> labels_;
  size_t next_index_ = 0;
};

// The first byte of the title and the continuation bytes right after it.
std::string Initial(const std::string& title) {
  if (title.empty()) return std::string();
  // The first byte is taken whatever it is. A title that starts with C3 A9 ends up with end = 2,
  // an ASCII title with 1.
  size_t end = 1;
  while (end < title.size() && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) ++end;
  return title.substr(0, end);
}

class TitleGrouper : public ListGrouper {
 public:
  // Each new initial adds the title of its first entry as a boundary, so its own group is closed
  // by the next initial or by the end of the list. For apple, Avocado, banana, with a and A
  // equivalent, the boundaries are apple and banana: the first cut is empty, the second takes two
  // entries, and one is left over.
  TitleGrouper(const SortSpec& sort, const std::vector<std::unique_ptr<ScrollListEntry>>& entries) {
    const bool folders_first = sort.folders_first();
    size_t p = 0;
    auto title_at = [&](size_t i) { return i < entries.size() ? entries[i]->item.title() : ""; };
    if (sort.has_local_property()) {
      while (p < entries.size() && LocalPropertyMatches(sort.local_property(), entries[p]->item))
        ++p;
      Item boundary;
      boundary.set_title(title_at(p));
      // With folders first, a boundary that did not pose as a folder would sort behind the folders
      // that follow and pull them into this group.
      if (folders_first) boundary.set_mime_type(kFolderMimeType);
      Add(std::move(boundary), kLabelLocalProperty);
    }
    if (folders_first) {
      while (p < entries.size() && IsFolder(entries[p]->item)) ++p;
      Item boundary;
      boundary.set_title(title_at(p));
      boundary.set_mime_type(kAfterFolders);
      Add(std::move(boundary), kLabelFolders);
    }
    std::string last_initial;
    // An untitled first entry has an empty initial, equal to the starting value of last_initial;
    // without the flag it would add no boundary.
    bool taken = false;
    for (; p < entries.size(); ++p) {
      const std::string initial = Initial(entries[p]->item.title());
      if (taken && NaturalCollationEquivalent(last_initial, initial)) continue;
      taken = true;
      last_initial = initial;
      Item boundary;
      boundary.set_title(entries[p]->item.title());
      if (folders_first) boundary.set_mime_type(kAfterFolders);
      Add(std::move(boundary), kLabelInitial);
    }
  }
};

class SizeGrouper : public ListGrouper {
 public:
  SizeGrouper(const SortSpec& sort, const std::vector<std::unique_ptr<ScrollListEntry>>& entries) {
    const bool folders_first = sort.folders_first();
    const bool ascending = sort.direction() == SortSpec::ASCENDING;
    // The size that sorts first in the chosen direction, so that these boundaries stay ahead of
    // the sized entries behind them.
    const int64_t sentinel = ascending ? 0 : INT64_MAX;
    auto boundary = [&](int64_t size, const char* mime) {
      Item item;
      item.set_quota_bytes_used(size);
      if (mime) item.set_mime_type(mime);
      return item;
    };
    size_t p = 0;
    if (sort.has_local_property()) {
      while (p < entries.size() && LocalPropertyMatches(sort.local_property(), entries[p]->item))
        ++p;
      Add(boundary(sentinel, folders_first ? kFolderMimeType : nullptr), kLabelLocalProperty);
    }
    if (folders_first) {
      while (p < entries.size() && IsFolder(entries[p]->item)) ++p;
      Add(boundary(sentinel, kAfterFolders), kLabelFolders);
    }
    // Needed because 0 is also a real boundary: a descending list that starts with 900 bytes gets
    // size 0, which would otherwise look like a repeat of last.
    bool any = false;
    int64_t last = 0;
    for (; p < entries.size(); ++p) {
      const int64_t z = entries[p]->item.quota_bytes_used();
      int32_t label;
      int64_t size;
      // Descending, a class ends at the largest size below it: 5000 gets 1023, so 1024 and more
      // compare before the boundary and 1023 does not.
      if (!ascending) {
        if (z == 0) {
          label = kLabelSizeZero, size = -1;
        } else if (z < 1024) {
          label = kLabelSizeBytes, size = 0;
        } else if (z < 1048576) {
          label = kLabelSizeKilobytes, size = 1023;
        } else if (z < 1073741824) {
          label = kLabelSizeMegabytes, size = 1048575;
        } else {
          label = kLabelSizeGigabytes, size = 1073741823;
        }
      } else if (z >= 1073741824) {
        label = kLabelSizeGigabytes, size = 2147483647;
      } else if (z >= 1048576) {
        label = kLabelSizeMegabytes, size = 1073741824;
      } else if (z >= 1024) {
        // Ascending, a class ends at the smallest size above it: 5000 gets 1048576 and 900 gets
        // 1024.
        label = kLabelSizeKilobytes, size = 1048576;
      } else if (z >= 1) {
        label = kLabelSizeBytes, size = 1024;
      } else {
        label = kLabelSizeZero, size = 1;
      }
      // Sorted entries keep a class together, so comparing with the previous boundary is enough to
      // add each class once.
      if (any && last == size) continue;
      any = true;
      last = size;
      Add(boundary(size, folders_first ? kAfterFolders : nullptr), label);
    }
  }
};

class DateGrouper : public ScrollListGrouper {
 public:
  DateGrouper(const SortSpec& sort, Clock* clock)
      : folders_first_(sort.folders_first()),
        has_local_property_(sort.has_local_property()),
        ascending_(sort.direction() == SortSpec::ASCENDING),
        sort_type_(sort.sort_type()) {
    // Now is read once, so all boundaries of one grouper refer to the same moment.
    now_ = static_cast<time_t>(clock->WallMicros() / 1000000);
    // One buffer per call: several lists group on several threads.
    localtime_r(&now_, &local_);
    // Index 0 closes the local property group, 1 the folders, and the dates start at 2.
    next_index_ = has_local_property_ ? 0 : folders_first_ ? 1 : 2;
  }

  std::unique_ptr<ScrollListEntry> NextBoundary() override {
    auto entry = std::make_unique<ScrollListEntry>();
    if (folders_first_)
      entry->item.set_mime_type(next_index_ == 0 ? kFolderMimeType : kAfterFolders);
    time_t time = 0;
    while (!BoundaryTime(next_index_, &time)) ++next_index_;
    SetDate(static_cast<int64_t>(time) * 1000, &entry->item);
    ++next_index_;
    // The last index is consumed even though null is returned: Label then sees j = 100, which
    // means older than everything when descending and, mirrored to 2, today when ascending.
    if (next_index_ > kLastDateIndex) return nullptr;
    return entry;
  }

  int32_t Label() const override {
    int j = next_index_ - 1;
    // Mirrors the index exactly as BoundaryTime does; the two must change together or labels and
    // dates drift apart.
    if (ascending_ && j >= 2 && j <= kLastDateIndex) j = 102 - j;
    switch (j) {
      case 0:
        return kLabelLocalProperty;
      case 1:
        return kLabelFolders;
      case 2:
        return kLabelToday;
      case 3:
        return kLabelYesterday;
      case 4:
        return kLabelDayBeforeYesterday;
      case 5:
        return kLabelEarlierThisWeek;
      case 6:
        return kLabelLastWeek;
      case 7:
        return kLabelEarlierThisMonth;
      case kLastDateIndex:
        return kLabelNone;
      default:
        return j < kLastDateIndex ? kLabelMonthStep : kLabelNone;
    }
  }

 private:
  // Midnight of the kept day moved by `days`; mktime normalises the day and month.
  time_t Midnight(int days) const {
    struct tm copy = local_;
    copy.tm_mday += days;
    copy.tm_hour = copy.tm_min = copy.tm_sec = 0;
    copy.tm_isdst = -1;  // the other day may lie on the other side of a DST change
    return mktime(&copy);
  }
  // Midnight of the last day of the previous month, then `months` further months back.
  time_t MonthStep(int day, int months) const {
    struct tm copy = local_;
    copy.tm_mday = day;
    copy.tm_hour = copy.tm_min = copy.tm_sec = 0;
    copy.tm_isdst = -1;
    // Turns day 0 into a real date before the month moves: from 14 December it gives 30 November,
    // and one month less is 30 October. Moving the month first would give 31 October.
    mktime(&copy);
    copy.tm_mon -= months;
    // The call above has filled in the flag for its own date, which need not hold for the new
    // month.
    copy.tm_isdst = -1;
    return mktime(&copy);
  }

  // False when index `k` is skipped.
  bool BoundaryTime(int k, time_t* time) const {
    // Ascending order walks the same list backwards: k = 2 becomes 100, the oldest step, and k =
    // 100 becomes 2, tomorrow's midnight.
    const int j = ascending_ && k >= 2 && k <= kLastDateIndex ? 102 - k : k;
    const int day = local_.tm_mday;
    const int weekday = local_.tm_wday;
    if (!ascending_) {
      switch (j) {
        case 0:
          *time = now_;
          return true;
        case 1:
          *time = now_;
          return folders_first_;
        case 2:
          *time = Midnight(0);
          return true;
        case 3:
          *time = Midnight(-1);
          return true;
        case 4:
          *time = Midnight(-2);
          return true;
        case 5:
          // Up to Tuesday the last Sunday is no older than the day before yesterday, so this group
          // would be empty. On a Wednesday, weekday 3, it reaches one day further back.
          if (weekday <= 2) return false;
          *time = Midnight(-weekday);
          return true;
        case 6:
          *time = Midnight(-(weekday + 7));
          return true;
        case 7:
          *time = Midnight(-day);
          return true;
        default:
          *time = MonthStep(0, j == 8 ? 1 : j - 7);
          return true;
      }
    }
    switch (j) {
      case 0:
        *time = 0;
        return true;
      case 1:
        *time = 0;
        return folders_first_;
      case 2:
        *time = Midnight(1);
        return true;
      case 3:
        *time = Midnight(0);
        return true;
      case 4:
        *time = Midnight(-1);
        return true;
      case 5:
        *time = Midnight(-2);
        return true;
      // Early in the week this repeats the boundary of case 5, which leaves the earlier-this-week
      // group empty.
      case 6:
        *time = Midnight(weekday <= 2 ? -2 : -weekday);
        return true;
      case 7:
        *time = Midnight(-(weekday + 7));
        return true;
      // When last week began in the previous month, this repeats the boundary of case 7 and
      // empties the earlier-this-month group. On Thursday the 3rd, 3 - 11 is below 0; on Monday
      // the 14th, 14 - 8 = 6, so the previous month's last day is used.
      case 8:
        *time = day - (weekday + 7) <= 0 ? Midnight(-(weekday + 7)) : MonthStep(0, 0);
        return true;
      default:
        *time = MonthStep(0, j - 8);
        return true;
    }
  }

  // Fills the date field that belongs to the sort type, so that the comparator can place the
  // boundary among the entries. The default serves TRASHED_DATE, the one date sort of
  // CreateGrouper without a case here.
  void SetDate(int64_t millis, Item* item) const {
    switch (sort_type_) {
      case SortSpec::MODIFIED_DATE:
        item->set_modified_date_millis(millis);
        break;
      case SortSpec::MODIFIED_BY_ME_DATE:
        item->set_modified_by_me_date_millis(millis);
        break;
      case SortSpec::LAST_VIEWED_BY_ME_DATE:
        item->set_last_viewed_by_me_date_millis(millis);
        break;
      case SortSpec::SHARED_WITH_ME_DATE:
        item->set_shared_with_me_date_millis(millis);
        break;
      case SortSpec::CREATED_DATE:
        item->set_create_date_millis(millis);
        break;
      case SortSpec::RECENCY:
        item->set_recency_date_millis(millis);
        break;
      default:
        item->set_trashed_date_millis(millis);
        break;
    }
  }

  bool folders_first_;
  bool has_local_property_;
  bool ascending_;
  int sort_type_;
  time_t now_;
  struct tm local_ {};
  int next_index_;
};

}  // namespace

// The groupers copy what they need while being built, so neither the entries nor the clock has to
// outlive this call for their sake. A null clock means the system clock.
std::unique_ptr<ScrollListGrouper> CreateGrouper(
    const fenwel::ds::ItemQueryRequest& query,
    const std::vector<std::unique_ptr<ScrollListEntry>>& entries,
    const ItemComparator& /*comparator*/, Clock* clock) {
  if (!query.has_sort_spec()) return std::make_unique<SingleGroupGrouper>();
  const SortSpec& sort = query.sort_spec();
  switch (sort.sort_type()) {
    case SortSpec::TITLE:
      return std::make_unique<TitleGrouper>(sort, entries);
    case SortSpec::MODIFIED_DATE:
    case SortSpec::MODIFIED_BY_ME_DATE:
    case SortSpec::LAST_VIEWED_BY_ME_DATE:
    case SortSpec::SHARED_WITH_ME_DATE:
    case SortSpec::CREATED_DATE:
    case SortSpec::RECENCY:
    case SortSpec::TRASHED_DATE:
      return std::make_unique<DateGrouper>(sort, clock ? clock : Clock::System());
    case SortSpec::QUOTA_BYTES_USED:
      return std::make_unique<SizeGrouper>(sort, entries);
    default:
      return std::make_unique<SingleGroupGrouper>();
  }
}

std::vector<ScrollListGroupRecord> ComputeScrollListGroups(
    const fenwel::ds::ItemQueryRequest& query,
    const std::vector<std::unique_ptr<ScrollListEntry>>& entries, const ItemComparator& comparator,
    bool grouped, Clock* clock) {
  std::vector<ScrollListGroupRecord> groups;
  const size_t n = entries.size();
  if (n == 0) return groups;
  auto add = [&](size_t start, size_t count, int32_t label) {
    ScrollListGroupRecord group;
    group.start = static_cast<int32_t>(start);
    group.count = static_cast<int32_t>(count);
    group.first_item = entries[start]->item;
    group.label = label;
    groups.push_back(std::move(group));
  };
  if (!grouped) {
    add(0, n, kLabelNone);
    return groups;
  }
  std::unique_ptr<ScrollListGrouper> grouper = CreateGrouper(query, entries, comparator, clock);
  size_t start = 0;
  while (start < n) {
    std::unique_ptr<ScrollListEntry> boundary = grouper->NextBoundary();
    // Must be read before the next NextBoundary call, since it describes the boundary just
    // returned.
    const int32_t label = grouper->Label();
    if (!boundary) {
      add(start, n - start, label);
      break;
    }
    // An entry equal to the boundary is not before it and so opens the next group.
    auto end =
        std::partition_point(entries.begin() + static_cast<std::ptrdiff_t>(start), entries.end(),
                             [&](const std::unique_ptr<ScrollListEntry>& entry) {
                               return comparator.Compare(entry->item, boundary->item) < 0;
                             });
    const size_t run_end = static_cast<size_t>(end - entries.begin());
    // A boundary that does not lie beyond the previous one finds nothing from start on, so run_end
    // equals start and no empty group is recorded.
    if (run_end > start) add(start, run_end - start, label);
    start = run_end;
  }
  return groups;
}

}  // namespace brannic
