/*
 * Checks the order ItemComparator gives, both through the sign of Compare and through std::sort,
 * which uses the comparator as its less-than. Dated builds items and Spec builds sort settings;
 * the comparator's second argument turns on the tie-break by id. It is handed the address of a
 * SortSpec, so the tests keep that spec in a local for as long as they compare. The earlier tests
 * pin single rules with hand-picked items, and the last one runs random items through combinations
 * of key, direction and options.
 */
#include "client/common/itemcomparator.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using fenwel::ds::SortSpec;

// Fields other than these three stay unset, so two items built here can differ only in id, date
// and type.
Item Dated(const std::string& id, int64_t modified, bool folder = false) {
  Item item;
  item.set_id(id);
  item.set_modified_date_millis(modified);
  item.set_mime_type(folder ? kFolderMimeType : "text/plain");
  return item;
}

SortSpec Spec(SortSpec::SortType key, SortSpec::Direction direction, bool folders_first = false) {
  SortSpec spec;
  spec.set_sort_type(key);
  spec.set_direction(direction);
  if (folders_first) spec.set_folders_first(true);
  return spec;
}

// Takes the vector by value, so the caller's items keep their order. std::sort is not stable, so
// the callers use distinct ids and a comparator that breaks ties by id; otherwise equal items
// could come out in either order.
std::vector<std::string> SortedIds(std::vector<Item> items, const ItemComparator& comparator) {
  std::sort(items.begin(), items.end(), comparator);
  std::vector<std::string> ids;
  for (const Item& item : items) ids.push_back(item.id());
  return ids;
}

TEST(ItemComparatorTest, FoldersStayFirstUnderADescendingSort) {
  SortSpec spec = Spec(SortSpec::MODIFIED_DATE, SortSpec::DESCENDING, true);
  ItemComparator comparator(&spec, true);
  // The direction reverses the dates inside each group but not the groups: d-old (1) still comes
  // before f-new (9).
  std::vector<Item> items = {Dated("f-old", 1), Dated("d-old", 1, true), Dated("f-new", 9),
                             Dated("d-new", 9, true)};
  EXPECT_EQ(SortedIds(items, comparator),
            (std::vector<std::string>{"d-new", "d-old", "f-new", "f-old"}));
}

TEST(ItemComparatorTest, TiesBreakByIdAscendingInBothDirections) {
  // The dates are equal, so the id alone decides, and its sign must not flip with the direction. A
  // tie-break negated along with the date would fail the descending pass.
  for (auto direction : {SortSpec::ASCENDING, SortSpec::DESCENDING}) {
    SortSpec spec = Spec(SortSpec::MODIFIED_DATE, direction);
    ItemComparator with_ids(&spec, true);
    EXPECT_LT(with_ids.Compare(Dated("a", 5), Dated("b", 5)), 0);
    EXPECT_LT(with_ids.Compare(Dated("a", 5), Dated("ab", 5)), 0);    // a prefix first
    // 0xc3 is 195 as an unsigned byte, after 'z' at 122; read as a signed char it would be -61 and
    // come first.
    EXPECT_GT(with_ids.Compare(Dated("\xc3", 5), Dated("z", 5)), 0);  // bytes are unsigned
    ItemComparator without(&spec, false);
    EXPECT_EQ(without.Compare(Dated("a", 5), Dated("b", 5)), 0);
  }
}

TEST(ItemComparatorTest, RelevanceLogsOnEveryCallAndLeavesTheOrderToTheId) {
  testing::ScopedLogCapture capture;
  SortSpec spec = Spec(SortSpec::RELEVANCE, SortSpec::ASCENDING);
  ItemComparator comparator(&spec, true);
  // By date b (1) would come before a (9); the positive result shows that only the id decided. The
  // identical second call proves that the message is not limited to the first time.
  EXPECT_GT(comparator.Compare(Dated("b", 1), Dated("a", 9)), 0);
  EXPECT_GT(comparator.Compare(Dated("b", 1), Dated("a", 9)), 0);
  std::vector<testing::CapturedLine> lines = capture.sink().lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.level, ERROR);
    EXPECT_NE(line.text.find("itemcomparator:"), std::string::npos) << line.text;
    EXPECT_NE(line.text.find(":cmp Unsupported sort order: RELEVANCE"), std::string::npos)
        << line.text;
  }
}

TEST(ItemComparatorTest, TitlesInNaturalOrderAndUndatedItemsFirst) {
  SortSpec titles = Spec(SortSpec::TITLE, SortSpec::ASCENDING);
  Item two, eleven;
  // Digit runs compare as numbers, 2 below 11; plain byte order would put "File 11" first.
  two.set_title("File 2");
  eleven.set_title("File 11");
  EXPECT_LT(ItemComparator(&titles, false).Compare(two, eleven), 0);

  SortSpec dates = Spec(SortSpec::MODIFIED_DATE, SortSpec::ASCENDING);
  Item undated;
  undated.set_id("u");
  // An unset date counts as 0, not as lower than every date: it comes before 1 here and after -1
  // below.
  EXPECT_LT(ItemComparator(&dates, false).Compare(undated, Dated("d", 1)), 0);
  EXPECT_GT(ItemComparator(&dates, false).Compare(undated, Dated("d", -1)), 0);
}

TEST(ItemComparatorTest, ItemsMatchingTheSortPropertyComeFirstEvenWhenDescending) {
  SortSpec spec = Spec(SortSpec::MODIFIED_DATE, SortSpec::DESCENDING, true);
  spec.mutable_local_property()->set_name(kPinnedKey);
  spec.mutable_local_property()->set_bool_value(true);
  // A file with the oldest date would come last by the other two rules, so its first place shows
  // that the property outranks both folders-first and the date.
  Item pinned = Dated("p", 1);
  SetLocalOnlyBoolProperty(kPinnedKey, true, &pinned);
  std::vector<Item> items = {Dated("d", 9, true), Dated("f", 5), pinned};
  ItemComparator comparator(&spec, true);
  EXPECT_EQ(SortedIds(items, comparator), (std::vector<std::string>{"p", "d", "f"}));
}

TEST(ItemComparatorTest, KeysCompareTheirFieldsAndUnknownKeysNothing) {
  // `key` is a SortType's number and `set` writes the one field that key should read. The lambdas
  // capture nothing, which lets them convert to a plain function pointer.
  struct Row {
    int key;
    void (*set)(Item*, int64_t);
  };
  const Row rows[] = {
      {1, [](Item* i, int64_t v) { i->set_modified_date_millis(v); }},
      {2, [](Item* i, int64_t v) { i->set_modified_by_me_date_millis(v); }},
      {3, [](Item* i, int64_t v) { i->set_quota_bytes_used(v); }},
      {4, [](Item* i, int64_t v) { i->set_title("t" + std::to_string(v)); }},
      {6, [](Item* i, int64_t v) { i->set_last_viewed_by_me_date_millis(v); }},
      {7, [](Item* i, int64_t v) { i->set_shared_with_me_date_millis(v); }},
      {9, [](Item* i, int64_t v) { i->set_starred(v != 0); }},
      {10, [](Item* i, int64_t v) { i->set_create_date_millis(v); }},
      {11, [](Item* i, int64_t v) { i->set_recency_date_millis(v); }},
      {12, [](Item* i, int64_t v) { i->set_trashed_date_millis(v); }},
  };
  for (const Row& row : rows) {
    SortSpec spec;
    spec.set_sort_type(static_cast<SortSpec::SortType>(row.key));
    Item low, high;
    // 0 and 1 make an ordered pair in each row: "t0" before "t1" for the title, false before true
    // for the star. The spec sets no direction, and low must still come first.
    row.set(&low, 0);
    row.set(&high, 1);
    ItemComparator comparator(&spec, false);
    EXPECT_LT(comparator.Compare(low, high), 0) << row.key;
    EXPECT_EQ(comparator.Compare(high, high), 0) << row.key;
    // Every other key sees no difference between the two.
    for (const Row& other : rows) {
      if (other.key == row.key) continue;
      SortSpec other_spec;
      other_spec.set_sort_type(static_cast<SortSpec::SortType>(other.key));
      EXPECT_EQ(ItemComparator(&other_spec, false).Compare(low, high), 0)
          << row.key << " under " << other.key;
    }
  }
  Item a = Dated("a", 1), b = Dated("b", 2);
  SortSpec none;
  none.set_sort_type(static_cast<SortSpec::SortType>(8));
  EXPECT_EQ(ItemComparator(&none, false).Compare(a, b), 0);
}

// Random items sorted under every key, direction and option: neighbours are in order and the
// comparison is a strict weak ordering (irreflexive, asymmetric, transitive).
TEST(ItemComparatorTest, RandomItemsUnderEveryKeyShowNoOrderingViolation) {
  testing::ScopedLogCapture capture(NONE);
  // mt19937's sequence is fixed by the standard, so this seed repeats the same draws on each run.
  std::mt19937 random(2017);
  // Gives -1 to n - 2, so pick(4) is one of -1, 0, 1 and 2. The cast comes before the subtraction
  // because the generator's type is unsigned.
  auto pick = [&](int n) { return static_cast<int64_t>(random() % n) - 1; };
  std::vector<Item> items;
  const char* titles[] = {"File 2", "file 02", "File 11", "a", "", "B10b", "b9"};
  for (int i = 0; i < 60; ++i) {
    Item item;
    // Sixty items share at most 40 ids, so some tie even with the id tie-break on; the neighbour
    // check below therefore accepts 0.
    item.set_id("id" + std::to_string(random() % 40));
    if (random() % 4) item.set_modified_date_millis(pick(4));
    item.set_modified_by_me_date_millis(pick(3));
    item.set_quota_bytes_used(pick(3));
    item.set_title(titles[random() % 7]);
    item.set_last_viewed_by_me_date_millis(pick(3));
    item.set_shared_with_me_date_millis(pick(3));
    if (random() % 2) item.set_starred(random() % 2);
    item.set_create_date_millis(pick(3));
    item.set_recency_date_millis(pick(3));
    item.set_trashed_date_millis(pick(3));
    if (random() % 3 == 0) item.set_mime_type(kFolderMimeType);
    if (random() % 3 == 0) SetLocalOnlyBoolProperty(kPinnedKey, random() % 2, &item);
    items.push_back(item);
  }
  for (int key = 0; key <= 13; ++key) {
    for (auto direction : {SortSpec::ASCENDING, SortSpec::DESCENDING}) {
      // The bits of `options` are 1 for folders first, 2 for the pinned property and 4 for the id
      // tie-break; 5 is folders first with ids breaking ties.
      for (int options = 0; options < 8; ++options) {
        SortSpec spec = Spec(static_cast<SortSpec::SortType>(key), direction, options & 1);
        if (options & 2) {
          spec.mutable_local_property()->set_name(kPinnedKey);
          spec.mutable_local_property()->set_bool_value(true);
        }
        ItemComparator comparator(&spec, options & 4);
        std::vector<Item> sorted = items;
        std::sort(sorted.begin(), sorted.end(), comparator);
        for (size_t i = 0; i + 1 < sorted.size(); ++i) {
          ASSERT_LE(comparator.Compare(sorted[i], sorted[i + 1]), 0) << key << "/" << options;
        }
        // Triples grow with the cube: 20 items make 8,000 for each combination, all 60 would make
        // 216,000.
        for (size_t i = 0; i < 20; ++i) {
          const Item& x = items[i];
          ASSERT_FALSE(comparator(x, x));
          for (size_t j = 0; j < 20; ++j) {
            const Item& y = items[j];
            ASSERT_EQ(comparator.Compare(x, y) < 0, comparator.Compare(y, x) > 0);
            for (size_t k = 0; k < 20; ++k) {
              const Item& z = items[k];
              if (comparator(x, y) && comparator(y, z)) {
                ASSERT_TRUE(comparator(x, z));
              }
              // Incomparability is transitive too.
              if (!comparator(x, y) && !comparator(y, x) && !comparator(y, z) &&
                  !comparator(z, y)) {
                ASSERT_TRUE(!comparator(x, z) && !comparator(z, x));
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace brannic
