// The backfill's choice of cache type from the user's statistics, the joining of the My Fenwel
// and team-space parts, and backfills run against the fake cloud through the real data source
// and cloud store: paging within a query's budget, failed queries, retried pages.
#include "client/sync/backfill.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/cloud_store_harness.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

// The first two tests hand made-up values straight to the choosing and joining functions. The
// others go through a fixture whose Start seeds the fake cloud and builds the store and a runner
// on top of it. There, Await turns a backfill's callback into a returned result, which the tests
// compare with the list of file requests the cloud logged. Options must be filled in before Start,
// which passes them to the harness, while scripted answers come after it, because Start resets the
// cloud.
TEST(BackfillTest, StatisticsChooseTheCacheType) {
  constexpr int32_t kLimit = 10000;
  constexpr int32_t kTop = std::numeric_limits<int32_t>::max();
  // The rows follow the order of the choice: a corpus below the limit gives FULL, else linked
  // items below it, else linked folders below it, else FENCE_ONLY. The limit itself is not below:
  // 9999 of 10000 gives FULL, 10000 does not. The last row has small counts throughout and still
  // expects FENCE_ONLY, because its status is a failure.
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
    // A count of -1 leaves its field unset, so the function sees a missing statistic and not a
    // zero. Missing must never pass for small, even when the limit is the largest int32_t.
    if (c.corpus >= 0) stats.set_corpus_size(c.corpus);
    if (c.items >= 0) stats.set_linked_items(c.items);
    if (c.folders >= 0) stats.set_linked_folders(c.folders);
    EXPECT_EQ(ChooseCacheType(c.status, stats, c.limit), c.expected);
  }
}

// Builds one side's answer holding a single item: kind 0 fills the My Fenwel status, any other
// kind the team status. The other status keeps its default, so the joined result can only get each
// status from its own part.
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
  // Kind 2 means that both parts were kept, 0 or 1 that only that side was. PARTIAL_RESULTS counts
  // as success here, so the first row joins without an error.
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
    // The team part goes in first, yet the expected ids begin with "m": the join puts the My
    // Fenwel changes first whatever the order of the parts.
    parts.push_back(Part(1, c.team, "t"));  // in either order
    parts.push_back(Part(0, c.my, "m"));
    BackfillResult joined = CombineBackfillResults(std::move(parts));
    EXPECT_EQ(joined.kind, c.kind);
    // Both statuses survive the join, also that of a part whose changes were dropped.
    EXPECT_EQ(joined.my_fenwel_status, c.my);
    EXPECT_EQ(joined.team_fenwels_status, c.team);
    std::vector<std::string> ids;
    for (const auto& change : joined.changes) ids.push_back(change->item_id());
    EXPECT_EQ(ids, c.ids);
    // A dropped part must take its fetched ids with it, or items would count as fetched that have
    // no change in the result.
    EXPECT_EQ(joined.fetched_ids.size(), c.ids.size());
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.sink().Contains(c.logged));
    }
  }
  // A single part passes through with its own kind and does not become 2.
  std::vector<BackfillResult> one;
  one.push_back(Part(0, SUCCESS, "m"));
  EXPECT_EQ(CombineBackfillResults(std::move(one)).kind, 0);
}

// Packs the replies into the array that Script takes. They are used up one per request: with a
// single error in the list, the next request gets the cloud's normal answer.
Json::Value Answers(std::vector<Json::Value> answers) {
  Json::Value list(Json::arrayValue);
  for (Json::Value& answer : answers) list.append(std::move(answer));
  return list;
}

Json::Value ApiError(int code, const char* reason) {
  Json::Value answer;
  answer["status"] = code;
  answer["reason"] = reason;
  answer["message"] = "scripted";
  return answer;
}

// The limit becomes the query's max_results, which is the budget that the paging test spends.
fenwel::ds::ItemQueryRequest Starred(int32_t limit) {
  fenwel::ds::ItemQueryRequest query;
  query.set_starred(true);
  query.set_max_results(limit);
  return query;
}

class CloudBackfillTest : public testing::FakeCloudSuite {
 protected:
  // Builds no harness yet, since each test first chooses its options and then calls Start itself.
  void SetUp() override { FakeCloudSuite::SetUp(); }

  // Starts the harness with the fake's page limit; the fake lists every file for any query.
  void Start(int max_page, int files) {
    Json::Value reset;
    reset["max_page"] = max_page;
    cloud_->Reset(reset);
    Json::Value seed;
    seed["about"]["rootFolderId"] = "f-root";
    // The root is seeded as an ordinary file as well, so it is found by its own id and also counts
    // in every listing: four files make five listed items.
    Json::Value root;
    root["id"] = "f-root";
    root["title"] = "My Fenwel";
    root["mimeType"] = kFolderMimeType;
    root["parents"] = Json::Value(Json::arrayValue);
    // Starred, so that a starred query lists every file as the service would.
    root["labels"]["starred"] = true;
    seed["files"].append(root);
    for (int i = 0; i < files; ++i) {
      Json::Value file;
      file["id"] = "f-" + std::to_string(i);
      file["title"] = "file " + std::to_string(i);
      file["labels"]["starred"] = true;
      seed["files"].append(file);
    }
    cloud_->Seed(seed);
    cloud_->Log(true);
    harness_ = std::make_unique<testing::CloudStoreHarness>(cloud_);
    harness_->Start(options_);
    // The recording runner wraps the store's own runner, so it can only be made once the harness
    // has started.
    runner_ = std::make_unique<testing::DelayRecordingRunner>(harness_->store().runner());
  }

  // The runner goes first because it refers to the harness's runner. The table tests also call
  // this before each row; on the first row both pointers are still null and resetting them does
  // nothing.
  void TearDown() override {
    runner_.reset();
    harness_.reset();
  }

  BackfillResult Await(const std::function<void(BackfillDone)>& start) {
    int calls = 0;
    BackfillResult result;
    start([&](BackfillResult answer) {
      ++calls;
      result = std::move(answer);
    });
    harness_->RunUntil([&] { return calls > 0; });
    // Draining after the first answer lets a second one arrive and be counted, while the locals
    // that the callback refers to are still alive.
    harness_->Drain();
    EXPECT_EQ(calls, 1);
    return result;
  }

  BackfillResult MyFenwel(bool replace = false) {
    return Await([&](BackfillDone done) {
      BackfillMyFenwel(options_, replace, harness_->cloud_store(), runner_.get(), descriptor_,
                       std::move(done));
    });
  }

  BackfillResult TeamFenwels(const std::set<std::string>& ids) {
    return Await([&](BackfillDone done) {
      BackfillTeamFenwels(ids, options_, harness_->cloud_store(), runner_.get(), descriptor_,
                          std::move(done));
    });
  }

  // Read twice, by the harness in Start and by each My Fenwel backfill.
  options::InitializeOptions options_;
  fenwel::ds::DataserviceRequestDescriptor descriptor_;
  std::unique_ptr<testing::CloudStoreHarness> harness_;
  std::unique_ptr<testing::DelayRecordingRunner> runner_;
};

TEST_F(CloudBackfillTest, PagingStopsWhenTheBudgetIsSpent) {
  // With pages of two, a limit of 3 takes two items from the first page and only one from the
  // second. A limit of 10 reads pages of 2, 2 and 1 and reaches the end of the list.
  struct Row {
    const char* name;
    int32_t limit;
    int lists;
    size_t items;  // of the configured query
    bool complete;
  } rows[] = {
      // Four files and the root are listed, two to a page.
      {"MetExactlyByOnePage", 2, 1, 2, false},
      {"MetWithinTheSecondPage", 3, 2, 3, false},
      {"NeverMet", 10, 3, 5, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    // Fresh options are needed for each row, because add_backfill_queries appends and the previous
    // row's query would run again.
    options_ = options::InitializeOptions();
    options_.mutable_backfill_options()->set_cache_type(FENCE_ONLY);
    *options_.mutable_backfill_options()->add_backfill_queries() = Starred(row.limit);
    Start(2, 4);
    BackfillResult result = MyFenwel();
    EXPECT_EQ(result.my_fenwel_status, SUCCESS);
    std::vector<std::string> calls{"files/root"};
    calls.insert(calls.end(), row.lists, "list");
    EXPECT_EQ(testing::FilesApiCalls(cloud_->Log()), calls);
    // The extra change is the root fetched by its id. In the last row the listing brings the root
    // too, so it appears twice among the six changes.
    EXPECT_EQ(result.changes.size(), 1 + row.items);
    ASSERT_EQ(result.queries.size(), 2u);
    EXPECT_EQ(result.queries[0].request.id(), "root");
    EXPECT_TRUE(result.queries[0].record);
    EXPECT_TRUE(result.queries[1].request.starred());
    // A query is marked for recording only when its listing ran to the end. Stopping at the budget
    // leaves items unseen, even when a page meets the limit exactly.
    EXPECT_EQ(result.queries[1].record, row.complete);
    EXPECT_EQ(result.queries[1].max_results, row.limit);
    ASSERT_TRUE(result.cache_type.has_value());
    EXPECT_EQ(result.cache_type.value(), FENCE_ONLY);
  }
}

TEST_F(CloudBackfillTest, AFailedQueryEndsOnlyABackfillBeyondTheFence) {
  struct Row {
    CachedCorpusType type;
    Status status;
    bool cache_type_set;
  } rows[] = {
      {FENCE_ONLY, SUCCESS, true},
      {FULL, PERMISSION_DENIED, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(CachedCorpusType_Name(row.type));
    TearDown();
    options_ = options::InitializeOptions();
    options_.mutable_backfill_options()->set_cache_type(row.type);
    *options_.mutable_backfill_options()->add_backfill_queries() = Starred(10);
    Start(100, 2);
    // One 403 is scripted, so just the first list request fails; the fetch of the root has another
    // path and succeeds.
    cloud_->Script("/fenwel/apiv2/files", Answers({ApiError(403, "forbidden")}), "GET");
    testing::ScopedLogCapture log;
    BackfillResult result = MyFenwel();
    EXPECT_EQ(result.my_fenwel_status, row.status);
    // No cache type is reported after a failure, so a corpus that was not fully fetched is not
    // declared as FULL.
    EXPECT_EQ(result.cache_type.has_value(), row.cache_type_set);
    EXPECT_TRUE(log.sink().Contains("encountered prefetching query"));
  }
}

TEST_F(CloudBackfillTest, AFailedTeamSpaceIsDroppedWhileTheOthersStay) {
  Start(100, 2);
  cloud_->Script("/fenwel/apiv2/files", Answers({ApiError(403, "forbidden")}), "GET");
  // The set is sorted, so tf-1 is asked first and meets the only scripted error, while tf-2 is
  // listed normally.
  BackfillResult result = TeamFenwels({"tf-1", "tf-2"});
  EXPECT_EQ(result.kind, 1);
  EXPECT_EQ(result.team_fenwels_status, SUCCESS);
  EXPECT_EQ(testing::FilesApiCalls(cloud_->Log()),
            (std::vector<std::string>{"list tf-1", "list tf-2"}));
  // The failed team space has no entry here, which is how a caller can tell it was left out
  // although the overall status is SUCCESS.
  EXPECT_EQ(result.team_cache_types, (std::map<std::string, int32_t>{{"tf-2", LINKED_ITEMS}}));
  EXPECT_FALSE(result.changes.empty());
}

TEST_F(CloudBackfillTest, AnUnavailablePageIsAskedAgainAfterTheBackOff) {
  options_.mutable_backfill_options()->set_cache_type(FULL);
  Start(100, 2);
  // A body that breaks off: the transfer failed, and the page may be asked again. (A 503 would
  // also shrink the read bucket, whose refill waits for real time.)
  Json::Value broken;
  broken["headers"]["Content-Type"] = "application/json";
  broken["body"] = "{\"kind\": \"fenwel#fileList\", \"items\": []}";
  broken["cut"] = 5;
  cloud_->Script("/fenwel/apiv2/files", Answers({broken}), "GET");
  BackfillResult result = MyFenwel();
  EXPECT_EQ(result.my_fenwel_status, SUCCESS);
  EXPECT_EQ(testing::FilesApiCalls(cloud_->Log()),
            (std::vector<std::string>{"files/root", "list", "list"}));
  // The initial delay of the default back-off.
  EXPECT_NE(std::find(runner_->delays.begin(), runner_->delays.end(), 200u), runner_->delays.end());
  // The retried page delivers its items in full, so the broken transfer leaves no gap.
  EXPECT_EQ(result.fetched_ids, (std::set<std::string>{"f-0", "f-1", "f-root"}));
}

TEST_F(CloudBackfillTest, LinkedItemsSkipConfiguredQueriesOfTheRoot) {
  options_.mutable_backfill_options()->set_cache_type(LINKED_ITEMS);
  fenwel::ds::ItemQueryRequest under_root;
  under_root.add_parent()->set_id(kRootFolderAlias);
  *options_.mutable_backfill_options()->add_backfill_queries() = under_root;
  *options_.mutable_backfill_options()->add_backfill_queries() = Starred(10);
  Start(100, 2);
  BackfillResult result = MyFenwel();
  EXPECT_EQ(result.my_fenwel_status, SUCCESS);
  // The root, the starred query and the linked items; not the query under the root.
  EXPECT_EQ(testing::FilesApiCalls(cloud_->Log()),
            (std::vector<std::string>{"files/root", "list", "list"}));
  // The listing of the linked items makes a request but adds no entry here, so two list calls
  // leave only the root and the starred query.
  ASSERT_EQ(result.queries.size(), 2u);
  EXPECT_TRUE(result.queries[1].request.starred());
}

}  // namespace
}  // namespace brannic
