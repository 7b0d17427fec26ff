// Display groups cut by the date, title and size groupers on a test clock, in a pinned time
// zone (Europe/Berlin).
#include "client/livelist/scroll_list_grouper.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "client/android/natural_collator/natural_collator.h"
#include "client/common/item_util.h"
#include "testing/filesync/fake_clock.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using fenwel::ds::ItemQueryRequest;
using fenwel::ds::SortSpec;

// Monday 14 December 2026, 15:30 in Berlin.
constexpr int64_t kNowMillis = 1797258600000;

// Pins the zone and the clock, since the date boundaries are local midnights counted back from
// now.
class GrouperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The zone has to be in place before the grouper calls localtime_r and mktime; tzset makes the
    // C library pick up the new value.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    clock_.SetWallMicros(kNowMillis * 1000);
  }
  static ItemQueryRequest Sorted(SortSpec::SortType type, SortSpec::Direction direction,
                                 bool folders_first = false) {
    ItemQueryRequest query;
    query.mutable_sort_spec()->set_sort_type(type);
    query.mutable_sort_spec()->set_direction(direction);
    if (folders_first) query.mutable_sort_spec()->set_folders_first(true);
    return query;
  }
  // The groups of `items`, sorted as the query says, as (label, count) pairs.
  std::vector<std::pair<int32_t, int32_t>> Groups(const ItemQueryRequest& query,
                                                  std::vector<Item> items) {
    // The same comparator sorts the items and cuts the groups. The binary search in
    // ComputeScrollListGroups would give arbitrary cuts on any other order.
    ItemComparator comparator(&query.sort_spec(), true);
    std::sort(items.begin(), items.end(), comparator);
    std::vector<std::unique_ptr<ScrollListEntry>> entries;
    for (Item& item : items) {
      entries.push_back(std::make_unique<ScrollListEntry>());
      entries.back()->item = std::move(item);
    }
    std::vector<std::pair<int32_t, int32_t>> result;
    // Without a sort spec the grouped flag is false, so such a query takes the path that makes no
    // grouper at all.
    for (const auto& group :
         ComputeScrollListGroups(query, entries, comparator, query.has_sort_spec(), &clock_)) {
      result.emplace_back(group.label, group.count);
    }
    return result;
  }
  static Item Dated(const std::string& id, int64_t millis) {
    Item item;
    item.set_id(id);
    item.set_title(id);
    item.set_modified_date_millis(millis);
    return item;
  }
  // Title and id are the same text, so the titles within one test should differ.
  static Item Titled(const std::string& title, bool folder = false) {
    Item item;
    item.set_id(title);
    item.set_title(title);
    item.set_mime_type(folder ? kFolderMimeType : "text/plain");
    return item;
  }
  // Builds on Titled so that folders with a size can be made too, which the folders-first case
  // needs.
  static Item Sized(const std::string& id, int64_t size, bool folder = false) {
    Item item = Titled(id, folder);
    item.set_quota_bytes_used(size);
    return item;
  }

  testing::FakeClock clock_;
};

// From Monday the 14th the boundaries are the midnights of 14, 13, 12 and 6 December and 30
// November, followed by month steps from 30 October back. An entry belongs to the first boundary
// it is later than, which is why an entry at exactly 00:00 falls into the older group.
TEST_F(GrouperTest, DescendingDatesOnAMonday) {
  std::vector<Item> items = {
      Dated("future", 1797262200000),      // after now: still today, grouping starts at index 2
      Dated("today", 1797238800000),       // 10:00
      Dated("midnight", 1797202800000),    // today 00:00:00.000 belongs to yesterday
      Dated("sunday", 1797159600000),      // yesterday
      Dated("saturday", 1797073200000),    // the day before
      Dated("friday", 1796986800000),      // no "earlier this week" on a Monday: last week
      Dated("lastsunday", 1796511600000),  // the previous Sunday 00:00 falls to the older group
      Dated("nov30", 1796036400000),       // the previous month's last day is "this month"
      Dated("nov29", 1795950000000),       // one month step back
      Dated("old", 631148400000),          // older than every month step
  };
  EXPECT_EQ(Groups(Sorted(SortSpec::MODIFIED_DATE, SortSpec::DESCENDING), items),
            (std::vector<std::pair<int32_t, int32_t>>{{kLabelToday, 2},
                                                      {kLabelYesterday, 2},
                                                      {kLabelDayBeforeYesterday, 1},
                                                      {kLabelLastWeek, 1},
                                                      {kLabelEarlierThisMonth, 2},
                                                      {kLabelMonthStep, 1},
                                                      {kLabelNone, 1}}));
}

// The old entry lies before the oldest month step, 92 months back from 30 November, and so comes
// first with kLabelNone; in descending order the same label closes the list. The many boundaries
// between it and Sunday cut empty runs and leave no group.
TEST_F(GrouperTest, AscendingDatesWalkTheSameBoundariesFromTheOldest) {
  // The last boundary (tomorrow 00:00) is dropped, so today runs on into the future.
  std::vector<Item> items = {Dated("old", 631148400000), Dated("sunday", 1797159600000),
                             Dated("today", 1797238800000),
                             Dated("future", 1797262200000 + 86400000)};
  EXPECT_EQ(Groups(Sorted(SortSpec::MODIFIED_DATE, SortSpec::ASCENDING), items),
            (std::vector<std::pair<int32_t, int32_t>>{
                {kLabelNone, 1}, {kLabelYesterday, 1}, {kLabelToday, 2}}));
}

// The dated folder has the same timestamp as entry a, so only its type sets it apart. Among the
// titles, zeta would sort behind beta but stays ahead of it as a folder. The folder sizes 0 and 10
// must not open a zero or a byte group, because SizeGrouper steps over the folders before it looks
// at sizes.
TEST_F(GrouperTest, FoldersFirstPutsEveryFolderIntoOneGroup) {
  std::vector<Item> dated = {Dated("a", 1797238800000), Dated("b", 1796986800000),
                             Dated("folder", 1797238800000)};
  dated[2].set_mime_type(kFolderMimeType);
  EXPECT_EQ(Groups(Sorted(SortSpec::MODIFIED_DATE, SortSpec::DESCENDING, true), dated),
            (std::vector<std::pair<int32_t, int32_t>>{
                {kLabelFolders, 1}, {kLabelToday, 1}, {kLabelLastWeek, 1}}));
  EXPECT_EQ(Groups(Sorted(SortSpec::TITLE, SortSpec::ASCENDING, true),
                   {Titled("zeta", true), Titled("alpha", true), Titled("beta")}),
            (std::vector<std::pair<int32_t, int32_t>>{{kLabelFolders, 2}, {kLabelInitial, 1}}));
  EXPECT_EQ(
      Groups(Sorted(SortSpec::QUOTA_BYTES_USED, SortSpec::DESCENDING, true),
             {Sized("f", 0, true), Sized("g", 10, true), Sized("x", 5000)}),
      (std::vector<std::pair<int32_t, int32_t>>{{kLabelFolders, 2}, {kLabelSizeKilobytes, 1}}));
}

// Whether a and A are equivalent depends on the collator, so the test asks it first and accepts
// three groups if they are not. In the accented titles the literal is split before "cole" because
// a hex escape takes in every hex digit that follows, and c is one.
TEST_F(GrouperTest, TitlesGroupByEquivalentInitials) {
  const bool same_initial = NaturalCollationEquivalent("a", "A");
  auto groups = Groups(Sorted(SortSpec::TITLE, SortSpec::ASCENDING),
                       {Titled("apple"), Titled("Avocado"), Titled("banana")});
  if (same_initial) {
    EXPECT_EQ(groups,
              (std::vector<std::pair<int32_t, int32_t>>{{kLabelInitial, 2}, {kLabelInitial, 1}}));
  } else {
    EXPECT_EQ(groups.size(), 3u);
  }
  // A multi-byte initial is one initial.
  EXPECT_EQ(Groups(Sorted(SortSpec::TITLE, SortSpec::ASCENDING), {Titled("\xc3\xa9t\xc3\xa9"),
                                                                  Titled("\xc3\xa9"
                                                                         "cole"),
                                                                  Titled("zoo")})
                .size(),
            2u);
}

TEST_F(GrouperTest, SizesByClass) {
  struct Case {
    SortSpec::Direction direction;
    std::vector<int64_t> sizes;
    std::vector<std::pair<int32_t, int32_t>> groups;
  };
  // Only classes that occur get a boundary: 2000000000, 2000000 and 0 descending give 1073741823,
  // 1048575 and -1, with nothing for kilobytes or bytes. Ascending, 0, 900 and 5000 give 1, 1024
  // and 1048576.
  for (const Case& c : std::vector<Case>{
           {SortSpec::DESCENDING, {0, 0}, {{kLabelSizeZero, 2}}},
           {SortSpec::DESCENDING, {5000, 900}, {{kLabelSizeKilobytes, 1}, {kLabelSizeBytes, 1}}},
           {SortSpec::DESCENDING,
            {2000000000, 2000000, 0},
            {{kLabelSizeGigabytes, 1}, {kLabelSizeMegabytes, 1}, {kLabelSizeZero, 1}}},
           {SortSpec::ASCENDING,
            {0, 900, 5000},
            {{kLabelSizeZero, 1}, {kLabelSizeBytes, 1}, {kLabelSizeKilobytes, 1}}},
           // From 2147483647 bytes on, ascending entries fall past the last boundary.
           {SortSpec::ASCENDING,
            {1073741824, 3000000000},
            {{kLabelSizeGigabytes, 1}, {kLabelSizeGigabytes, 1}}},
       }) {
    std::vector<Item> items;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      items.push_back(Sized("s" + std::to_string(i), c.sizes[i]));
    }
    EXPECT_EQ(Groups(Sorted(SortSpec::QUOTA_BYTES_USED, c.direction), items), c.groups);
  }
}

// Two different paths lead to one group: the empty request is not grouped at all, while STARRED
// has a sort spec and reaches SingleGroupGrouper, whose first boundary is already null.
TEST_F(GrouperTest, UnsortedRelevanceAndStarredQueriesAreOneGroup) {
  std::vector<Item> items = {Titled("a"), Titled("b")};
  EXPECT_EQ(Groups(ItemQueryRequest(), items),
            (std::vector<std::pair<int32_t, int32_t>>{{kLabelNone, 2}}));
  EXPECT_EQ(Groups(Sorted(SortSpec::STARRED, SortSpec::DESCENDING), items),
            (std::vector<std::pair<int32_t, int32_t>>{{kLabelNone, 2}}));
}

}  // namespace
}  // namespace brannic
