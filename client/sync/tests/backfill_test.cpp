// The backfill's choice of cache type from the user's statistics, and the joining of the My
// Fenwel and team-space parts.
#include "client/sync/backfill.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "client/common/item_util.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

TEST(BackfillTest, StatisticsChooseTheCacheType) {
  constexpr int32_t kLimit = 10000;
  constexpr int32_t kTop = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    Status status;
    int32_t corpus, items, folders;  // -1: absent
    int32_t limit;
    CachedCorpusType expected;
  } cases[] = {
      {"NothingKnown", SUCCESS, -1, -1, -1, kLimit, FENCE_ONLY},
      {"CorpusOneBelow", SUCCESS, kLimit - 1, -1, -1, kLimit, FULL},
      {"CorpusAtTheLimit", SUCCESS, kLimit, -1, -1, kLimit, FENCE_ONLY},
      {"LinkedItemsBelow", SUCCESS, kLimit, 20, -1, kLimit, LINKED_ITEMS},
      {"LinkedFoldersBelow", SUCCESS, kLimit, kLimit, 3, kLimit, LINKED_FOLDERS},
      {"AbsentAtTheTopOfTheRange", SUCCESS, -1, -1, -1, kTop, FENCE_ONLY},
      {"Unreadable", UNAVAILABLE_WHILE_OFFLINE, 1, 1, 1, kLimit, FENCE_ONLY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fenwel::ds::VorskStats stats;
    if (c.corpus >= 0) stats.set_corpus_size(c.corpus);
    if (c.items >= 0) stats.set_linked_items(c.items);
    if (c.folders >= 0) stats.set_linked_folders(c.folders);
    EXPECT_EQ(ChooseCacheType(c.status, stats, c.limit), c.expected);
  }
}

BackfillResult Part(int32_t kind, Status status, const std::string& id) {
  BackfillResult result;
  result.kind = kind;
  (kind == 0 ? result.my_fenwel_status : result.team_fenwels_status) = status;
  fenwel::ds::Item item;
  item.set_id(id);
  result.changes.push_back(MakeItemChangeMovingItem(&item));
  result.fetched_ids.insert(id);
  if (kind == 1) result.team_cache_types["tf-1"] = LINKED_ITEMS;
  return result;
}

TEST(BackfillTest, PartsJoinOnlyWhenBothSucceedOrBothFail) {
  testing::ScopedLogCapture log;
  struct Case {
    Status my, team;
    int32_t kind;
    std::vector<std::string> ids;
    const char* logged;
  } cases[] = {
      {SUCCESS, PARTIAL_RESULTS, 2, {"m", "t"}, nullptr},
      {SUCCESS, GENERIC_ERROR, 0, {"m"}, "Error backfilling Team Fenwels: GENERIC_ERROR"},
      {AUTH_ERROR, SUCCESS, 1, {"t"}, "Error backfilling My Fenwel: AUTH_ERROR"},
      {AUTH_ERROR, GENERIC_ERROR, 2, {"m", "t"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Status_Name(c.my) + "/" + Status_Name(c.team));
    std::vector<BackfillResult> parts;
    parts.push_back(Part(1, c.team, "t"));  // in either order
    parts.push_back(Part(0, c.my, "m"));
    BackfillResult joined = CombineBackfillResults(std::move(parts));
    EXPECT_EQ(joined.kind, c.kind);
    EXPECT_EQ(joined.my_fenwel_status, c.my);
    EXPECT_EQ(joined.team_fenwels_status, c.team);
    std::vector<std::string> ids;
    for (const auto& change : joined.changes) ids.push_back(change->item_id());
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(joined.fetched_ids.size(), c.ids.size());
    if (c.logged != nullptr) EXPECT_TRUE(log.sink().Contains(c.logged));
  }
  std::vector<BackfillResult> one;
  one.push_back(Part(0, SUCCESS, "m"));
  EXPECT_EQ(CombineBackfillResults(std::move(one)).kind, 0);
}

}  // namespace
}  // namespace brannic
