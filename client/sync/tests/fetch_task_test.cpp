// The fetch task against the fake cloud through the real data source and cloud store, over a
// real SQLite store behind the asynchronous store, with the engine's side played by the fetch
// harness: which corpora are backfilled, read from their change logs or reset, what reaches the
// real merge, the throttle, merging of waiting fetches, and broken cloud answers.
#include "client/sync/fetch_task.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "client/sync/synchronous_store_calls.h"
#include "client/sync/tests/commit_test_support.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/fetch_harness.h"
#include "testing/filesync/recording_platform_delegate.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/store_dump.h"

namespace brannic {
namespace {

using testing::CloudStoreHarness;
using testing::CommitStore;
using testing::FetchHarness;

constexpr char kChanges[] = "/fenwel/apiv2/changes";
constexpr int64_t kGap = 50;
constexpr int64_t kTeamGap = 20;

Json::Value File(const std::string& id, const std::string& title, const std::string& mime,
                 const std::string& parent) {
  Json::Value file;
  file["id"] = id;
  file["title"] = title;
  file["mimeType"] = mime;
  if (!parent.empty()) {
    Json::Value link;
    link["id"] = parent;
    file["parents"].append(link);
  } else {
    file["parents"] = Json::Value(Json::arrayValue);
  }
  return file;
}

// A page of a change feed that says only how far the feed goes, or carries `items`.
Json::Value ChangeList(int64_t largest, const Json::Value& items = Json::Value(Json::arrayValue)) {
  Json::Value answer;
  answer["headers"]["Content-Type"] = "application/json";
  answer["body"]["kind"] = "fenwel#changeList";
  answer["body"]["items"] = items;
  answer["body"]["largestChangeId"] = std::to_string(largest);
  return answer;
}

// One change-feed entry: `file` changed, or deleted when null.
Json::Value Change(int64_t change_id, const std::string& file_id, const Json::Value& file) {
  Json::Value change;
  change["kind"] = "fenwel#change";
  change["id"] = std::to_string(change_id);
  change["fileId"] = file_id;
  change["deleted"] = file.isNull();
  if (!file.isNull()) change["file"] = file;
  if (file.isMember("teamFenwelId")) change["teamFenwelId"] = file["teamFenwelId"];
  return change;
}

Json::Value ApiError(int code) {
  Json::Value answer;
  answer["status"] = code;
  answer["reason"] = code == 404 ? "notFound" : "backendError";
  answer["message"] = "scripted";
  return answer;
}

fenwel::ds::Item TeamRoot(const std::string& id, int64_t change_id) {
  fenwel::ds::Item root = testing::Folder(id, "Team " + id);
  root.set_team_fenwel_id(id);
  if (change_id >= 0) SetLocalOnlyInt64Property(kTfChangeIdKey, change_id, &root);
  return root;
}

fenwel::ds::PollForChangesOptions PollAt(int64_t change_id) {
  fenwel::ds::PollForChangesOptions poll;
  poll.set_opaque_value_1(change_id);
  return poll;
}

class FetchTaskTest : public testing::FakeCloudSuite {
 protected:
  void SetUp() override {
    FakeCloudSuite::SetUp();
    FetchTaskImpl::ResetFirstFetchForTesting();
    Json::Value seed;
    seed["about"]["rootFolderId"] = "f-root";
    seed["files"].append(File("f-root", "My Fenwel", kFolderMimeType, ""));
    seed["files"].append(File("f-a", "a.txt", "text/plain", "f-root"));
    cloud_->Seed(seed);
    options_.set_backfill_change_gap(kGap);
    options_.set_team_fenwel_backfill_change_gap(kTeamGap);
    // Run first only when My Fenwel is filled anew after its reset mark.
    options_.mutable_backfill_options()->mutable_initial_query()->set_id("f-initial");
    harness_ = std::make_unique<CloudStoreHarness>(cloud_);
    harness_->Start(options_);
    fetch_ = std::make_unique<FetchHarness>(harness_.get());
    fetch_->environment().options = options_;
    store_ = std::make_unique<CommitStore>(&harness_->store());
    ASSERT_EQ(StoreCall([&](StatusCallback done) {
                harness_->store().async_store()->SetRootId("f-root", std::move(done));
              }),
              SUCCESS);
  }

  void TearDown() override {
    store_.reset();
    fetch_.reset();
    harness_.reset();
  }

  Status StoreCall(const std::function<void(StatusCallback)>& call) {
    Status status = UNKNOWN_STATUS;
    harness_->RunInContext([&](ExecutionContext* context) {
      status = CallAndWait<>(context, [&](auto answer) { call(std::move(answer)); });
    });
    return status;
  }

  void SetLocalChangeId(int64_t change_id) {
    ASSERT_EQ(StoreCall([&](StatusCallback done) {
                harness_->store().async_store()->SetLargestChangeId(change_id, std::move(done));
              }),
              SUCCESS);
  }

  int64_t LocalChangeId() {
    int64_t value = -100;
    harness_->RunInContext([&](ExecutionContext* context) {
      CallAndWait<int64_t>(
          context,
          [&](auto answer) {
            harness_->store().async_store()->GetLargestChangeId(std::move(answer));
          },
          &value);
    });
    return value;
  }

  std::unique_ptr<FetchTaskImpl> MakeFetch(
      const fenwel::ds::PollForChangesOptions& poll = fenwel::ds::PollForChangesOptions(),
      std::vector<std::string> item_ids = {}, const char* name = kPollFetchTaskName) {
    return std::make_unique<FetchTaskImpl>(SyncTaskName(name), poll, options_, false,
                                           std::move(item_ids), fetch_->environment(),
                                           fetch_->timer(), nullptr, fetch_.get());
  }

  SyncTaskResult Fetch(
      const fenwel::ds::PollForChangesOptions& poll = fenwel::ds::PollForChangesOptions(),
      std::vector<std::string> item_ids = {}) {
    std::unique_ptr<FetchTaskImpl> task = MakeFetch(poll, std::move(item_ids));
    return harness_->RunTask(task.get());
  }

  void Script(const std::vector<Json::Value>& answers) {
    Json::Value list(Json::arrayValue);
    for (const Json::Value& answer : answers) list.append(answer);
    cloud_->Script(kChanges, list);
  }

  options::InitializeOptions options_;
  std::unique_ptr<CloudStoreHarness> harness_;
  std::unique_ptr<FetchHarness> fetch_;
  std::unique_ptr<CommitStore> store_;
};

TEST_F(FetchTaskTest, CorporaAreBackfilledReadFromTheirLogsOrReset) {
  constexpr int64_t kNone = -100;  // no team space stored
  struct Row {
    const char* name;
    int64_t local, cloud;
    int64_t team_local, team_cloud;
    int team_http;              // the team space's answer to the change-id read
    std::vector<int64_t> logs;  // largest ids of the change-log answers, in request order
    bool poll_at_local;
    std::vector<std::string> calls;
    Status status;
    int64_t merged;
    bool reset;
    std::map<std::string, int64_t> team_ids;
    std::set<std::string> reset_teams;
  } rows[] = {
      // clang-format off
      {"NeverSynced", 0, 500, kNone, 0, 200, {500}, false,
       {"changes 1", "files/root", "teamfenwels", "changes 501"}, SUCCESS, 500, false, {}, {}},
      {"ResetMark", -2, 500, kNone, 0, 200, {500}, false,
       {"changes 1", "files/root", "files/f-initial", "teamfenwels", "changes 501"}, SUCCESS, 500,
       true, {}, {}},
      {"GapAtTheLimit", 100, 100 + kGap, kNone, 0, 200, {100 + kGap}, false,
       {"changes 1", "teamfenwels", "changes 101"}, SUCCESS, 100 + kGap, false, {}, {}},
      {"GapOneOver", 100, 101 + kGap, kNone, 0, 200, {101 + kGap}, false,
       {"changes 1", "files/root", "teamfenwels", "changes 152"}, SUCCESS, 101 + kGap, true, {},
       {}},
      {"TeamSpaceNeverSynced", 100, 100, 0, 300, 200, {300}, false,
       {"changes 1", "changes 1 tf-1", "list tf-1", "changes 301 tf-1"}, SUCCESS, 100, false,
       {{"tf-1", 300}}, {}},
      {"TeamGapAtTheLimit", 100, 100, 100, 100 + kTeamGap, 200, {100 + kTeamGap}, false,
       {"changes 1", "changes 1 tf-1", "changes 101 tf-1"}, SUCCESS, 100, false,
       {{"tf-1", 100 + kTeamGap}}, {}},
      {"TeamGapOneOver", 100, 100, 100, 101 + kTeamGap, 200, {}, false,
       {"changes 1", "changes 1 tf-1"}, SUCCESS, 100, false, {{"tf-1", 100}}, {"tf-1"}},
      {"TeamSpaceGone", 100, 100, 100, 0, 404, {}, false,
       {"changes 1", "changes 1 tf-1"}, SUCCESS, 100, false, {}, {}},
      {"TeamSpaceUnavailable", 100, 100, 100, 0, 503, {}, false,
       {"changes 1", "changes 1 tf-1"}, TEMPORARILY_UNAVAILABLE, -1, false, {}, {}},
      {"NothingToFetch", 100, 0, kNone, 0, 200, {}, true, {}, SUCCESS, -1, false, {}, {}},
      // clang-format on
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    SetLocalChangeId(row.local);
    // Storing a team space stores the team list as complete: it is not fetched again.
    if (row.team_local != kNone) store_->Seed({TeamRoot("tf-1", row.team_local)});
    std::vector<Json::Value> answers{ChangeList(row.cloud)};
    if (row.team_local != kNone) {
      answers.push_back(row.team_http == 200 ? ChangeList(row.team_cloud)
                                             : ApiError(row.team_http));
    }
    for (int64_t largest : row.logs) answers.push_back(ChangeList(largest));
    if (!row.poll_at_local) Script(answers);
    cloud_->Log(true);

    SyncTaskResult result =
        Fetch(row.poll_at_local ? PollAt(row.local) : fenwel::ds::PollForChangesOptions());

    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(testing::FilesApiCalls(cloud_->Log()), row.calls);
    ASSERT_EQ(fetch_->merges, 1);  // every outcome but an interruption is merged
    EXPECT_EQ(fetch_->merge_statuses, std::vector<Status>{SUCCESS});
    EXPECT_EQ(fetch_->merged_change_ids[0], row.merged);
    EXPECT_EQ(fetch_->merged_resets[0], row.reset);
    EXPECT_EQ(fetch_->merged_team_change_ids[0], row.team_ids);
    EXPECT_EQ(fetch_->merged_reset_teams[0], row.reset_teams);
    EXPECT_EQ(LocalChangeId(), row.merged == -1 ? row.local : row.merged);
    // Observers hear of a reset of My Fenwel by one empty notice.
    int notices = 0;
    for (const auto& page : fetch_->delegate().change_pages) {
      if (page.kind() == fenwel::ds::ListChangesResponse::LOCAL_NOTICE &&
          page.item_change_size() == 0) {
        ++notices;
      }
    }
    EXPECT_EQ(notices, row.reset ? 1 : 0);
    if (!row.team_ids.empty()) {
      OwnedItem root = store_->Stored("tf-1");
      ASSERT_TRUE(root);
      EXPECT_EQ(ReadInt64LocalProperty(FindLocalProperty(kTfChangeIdKey, *root)).second,
                row.team_ids.at("tf-1"));
    }
  }
}

TEST_F(FetchTaskTest, ABackfillHandsItsItemsAndQueriesToTheMerge) {
  SetLocalChangeId(0);
  Script({ChangeList(500), ChangeList(500)});
  SyncTaskResult result = Fetch();
  ASSERT_EQ(result.status, SUCCESS);
  // The root folder came from the backfill and is stored, and so is its finished query.
  EXPECT_TRUE(store_->Stored("f-root"));
  EXPECT_EQ(result.fetched_change_count, 1);
  EXPECT_EQ(testing::QueryRows(harness_->store().options().database_path(),
                               "SELECT COUNT(*) FROM queries"),
            std::vector<std::string>{"1"});
}

TEST_F(FetchTaskTest, ItemIdFetchesReadOnlyThoseItems) {
  SetLocalChangeId(100);
  cloud_->Log(true);
  SyncTaskResult result = Fetch(fenwel::ds::PollForChangesOptions(), {"f-a"});
  EXPECT_EQ(result.status, SUCCESS);
  EXPECT_EQ(testing::FilesApiCalls(cloud_->Log()), std::vector<std::string>{"files/f-a"});
  ASSERT_EQ(fetch_->merges, 1);
  EXPECT_EQ(fetch_->merged_change_counts[0], 1u);
  EXPECT_EQ(fetch_->merged_change_ids[0], -1);
  EXPECT_TRUE(store_->Stored("f-a"));
  EXPECT_EQ(LocalChangeId(), 100);
}

TEST_F(FetchTaskTest, ChangeSyncSkippedOrRefusedStillMerges) {
  struct Case {
    const char* name;
    bool startup, skip_flag, syncing;
    Status status;
    bool calls_cloud;
  } cases[] = {
      {"StartupSkip", true, true, false, SUCCESS, false},
      // The flag skips only the start-up fetch.
      {"SkipFlagOnAPoll", false, true, true, SUCCESS, true},
      {"SyncingOff", false, false, false, CANCELLED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    SetLocalChangeId(100);
    testing::RecordingPlatformDelegate platform;
    platform.set_syncing_enabled(c.syncing);
    fetch_->environment().platform = &platform;
    options_.set_opaque_flag_1(c.skip_flag);
    cloud_->Log(true);
    FetchTaskImpl task(SyncTaskName(c.startup ? kStartupFetchTaskName : kPollFetchTaskName),
                       fenwel::ds::PollForChangesOptions(), options_, c.startup, {},
                       fetch_->environment(), fetch_->timer(), nullptr, fetch_.get());
    SyncTaskResult result = harness_->RunTask(&task);
    fetch_->environment().platform = nullptr;
    options_.clear_opaque_flag_1();
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(!testing::FilesApiCalls(cloud_->Log()).empty(), c.calls_cloud);
    EXPECT_EQ(fetch_->merges, 1);
    EXPECT_EQ(LocalChangeId(), 100);
  }
}

TEST_F(FetchTaskTest, AFetchRightAfterTheLastWaitsTheWholeThrottle) {
  constexpr int64_t kThrottle = 5000;
  options_.set_fetch_task_throttle_time_ms(kThrottle);
  SetLocalChangeId(100);
  struct Step {
    const char* name;
    int64_t advance_ms;  // between the previous fetch's end and this fetch
    uint32_t wait_ms;
  } steps[] = {
      {"RightAfterCreation", 0, kThrottle},
      {"RightAfterTheLast", 0, kThrottle},
      {"PartWay", 2000, kThrottle - 2000},
      {"AfterTheThrottle", kThrottle, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    harness_->clock().AdvanceMillis(step.advance_ms);
    const size_t first = fetch_->runner().delays.size();
    SyncTaskResult result = Fetch(PollAt(100));
    EXPECT_EQ(result.status, SUCCESS);
    ASSERT_GT(fetch_->runner().delays.size(), first);
    EXPECT_EQ(fetch_->runner().delays[first], step.wait_ms);
  }
  // The waits were long enough: the check after the token never fired.
  EXPECT_EQ(harness_->metrics().assertions(), 0);
}

TEST_F(FetchTaskTest, WaitingPollsMergeAndItemFetchesNever) {
  struct Case {
    const char* name;
    const char* first_name;
    std::vector<std::string> first_ids;
    const char* second_name;
    std::vector<std::string> second_ids;
    bool merges;
  } cases[] = {
      {"TwoPolls", kPollFetchTaskName, {}, kPollFetchTaskName, {}, true},
      {"PollAndStartup", kPollFetchTaskName, {}, kStartupFetchTaskName, {}, false},
      {"ItemsFirst", kPollFetchTaskName, {"f-a"}, kPollFetchTaskName, {}, false},
      {"ItemsSecond", kPollFetchTaskName, {}, kPollFetchTaskName, {"f-a"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FetchTaskImpl> first = MakeFetch(PollAt(1), c.first_ids, c.first_name);
    std::unique_ptr<FetchTaskImpl> second = MakeFetch(PollAt(2), c.second_ids, c.second_name);
    EXPECT_EQ(first->Merge(*second), c.merges);
    std::vector<int64_t> change_ids;
    for (const auto& poll : first->poll_options()) change_ids.push_back(poll.opaque_value_1());
    EXPECT_EQ(change_ids, c.merges ? std::vector<int64_t>({1, 2}) : std::vector<int64_t>({1}));
    // A clone carries what the merge took over.
    std::unique_ptr<SyncTask> clone = first->Clone();
    auto* copy = dynamic_cast<FetchTaskImpl*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->poll_options().size(), first->poll_options().size());
    EXPECT_EQ(copy->item_ids(), first->item_ids());
    EXPECT_EQ(copy->name(), first->name());
  }
}

TEST_F(FetchTaskTest, AWaitingPollAbsorbsTheNextInTheTaskManager) {
  SetLocalChangeId(100);
  // A running fetch keeps the second waiting; the third merges into the second.
  std::vector<Status> answers;
  auto record = [&answers](SyncTaskResult result) { answers.push_back(result.status); };
  fetch_->manager().AddTask(TaskManager::APPEND, MakeFetch(PollAt(100)), record);
  fetch_->manager().AddTask(TaskManager::APPEND, MakeFetch(PollAt(100)), record);
  fetch_->manager().AddTask(TaskManager::APPEND, MakeFetch(PollAt(100)), record);
  harness_->RunUntil([&] { return answers.size() == 3; });
  harness_->Drain();
  std::multiset<Status> statuses(answers.begin(), answers.end());
  EXPECT_EQ(statuses, (std::multiset<Status>{SUCCESS, SUCCESS, CANCELLED}));
  EXPECT_EQ(fetch_->merges, 2);
}

TEST_F(FetchTaskTest, ACloneRunsTheSameFetchAgain) {
  SetLocalChangeId(100);
  Script({ChangeList(120), ChangeList(120), ChangeList(130), ChangeList(130)});
  std::unique_ptr<FetchTaskImpl> task = MakeFetch();
  std::unique_ptr<SyncTask> clone = task->Clone();
  EXPECT_EQ(harness_->RunTask(task.get()).status, SUCCESS);
  EXPECT_EQ(LocalChangeId(), 120);
  EXPECT_EQ(harness_->RunTask(clone.get()).status, SUCCESS);
  EXPECT_EQ(LocalChangeId(), 130);
}

// The merge schedules the download of a pinned item whose revision moved on; the harness runs
// the prefetch open and the download as the engine would.
TEST_F(FetchTaskTest, APinnedItemWithANewRevisionIsDownloadedAfterTheMerge) {
  const std::string bytes = "the pinned bytes of revision one";
  Json::Value seed;
  Json::Value file = File("f-p", "p.txt", "text/plain", "f-root");
  file["content_base64"] = testing::Base64Encode(bytes);
  file["capabilities"]["canDownload"] = true;
  file["editable"] = true;
  seed["files"].append(file);
  cloud_->Seed(seed);
  fenwel::ds::Item local = testing::CloudItem("f-p", "p.txt", {"f-root"});
  local.set_head_revision_id("r0");
  local.set_version(1);
  local.mutable_capabilities()->set_can_download(true);
  SetLocalOnlyBoolProperty(kPinnedKey, true, &local);
  store_->Seed({testing::Folder("f-root", "My Fenwel"), local});
  SetLocalChangeId(100);
  Json::Value file_now = cloud_->State()["files"]["f-p"];
  file_now["version"] = "5";
  Json::Value items(Json::arrayValue);
  items.append(Change(101, "f-p", file_now));
  Script({ChangeList(101), ChangeList(101, items)});

  ASSERT_EQ(Fetch().status, SUCCESS);
  fetch_->RunPrefetches();

  EXPECT_EQ(fetch_->prefetch_statuses, std::vector<Status>{SUCCESS});
  OwnedItem stored = store_->Stored("f-p");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->head_revision_id(), "r1");
  // The download waits as an entry of the head revision for the next read open.
  std::vector<LocalContentEntry> entries = GetInactiveContentEntries(*stored);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].revision_id(), "r1");
  EXPECT_EQ(entries[0].id(), fetch_->prefetched_cache_ids.at(0));
  EXPECT_EQ(harness_->cache().EntryBytes(entries[0].id()), bytes);
}

// Changes the store cannot place, old versions and team spaces nobody knows.
TEST_F(FetchTaskTest, StrangeChangesEndWithAClearStatus) {
  SetLocalChangeId(100);
  ASSERT_EQ(Fetch(fenwel::ds::PollForChangesOptions(), {"f-a"}).status, SUCCESS);
  OwnedItem before = store_->Stored("f-a");
  ASSERT_TRUE(before);
  Json::Value stale = File("f-a", "old title", "text/plain", "f-root");
  stale["version"] = "0";
  Json::Value stranger = File("f-s", "stranger", "text/plain", "tf-unknown");
  stranger["teamFenwelId"] = "tf-unknown";
  Json::Value items(Json::arrayValue);
  items.append(Change(101, "f-ghost", Json::Value()));
  items.append(Change(102, "f-a", stale));
  items.append(Change(103, "f-s", stranger));
  Script({ChangeList(110), ChangeList(110, items)});
  SyncTaskResult result = Fetch();
  ASSERT_EQ(fetch_->merges, 2);
  EXPECT_EQ(result.status, SUCCESS);
  // The older version does not overwrite the newer one.
  OwnedItem after = store_->Stored("f-a");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->version(), before->version());
  EXPECT_EQ(after->title(), before->title());
  // A deletion of an item never seen changes nothing; an item of a team space not yet listed
  // is kept for when its team space arrives.
  EXPECT_FALSE(store_->Stored("f-ghost"));
  EXPECT_TRUE(store_->Stored("f-s"));
  EXPECT_EQ(LocalChangeId(), 110);
}

// A backfill page that answers an older version of a stored item.
TEST_F(FetchTaskTest, StaleBackfilledItemsDoNotOverwriteNewerOnes) {
  SetLocalChangeId(100);
  ASSERT_EQ(Fetch(fenwel::ds::PollForChangesOptions(), {"f-a"}).status, SUCCESS);
  OwnedItem before = store_->Stored("f-a");
  ASSERT_TRUE(before);
  Json::Value stale = File("f-a", "old title", "text/plain", "f-root");
  stale["kind"] = "fenwel#file";
  stale["version"] = "0";
  Json::Value answer;
  answer["headers"]["Content-Type"] = "application/json";
  answer["body"] = stale;
  Json::Value answers(Json::arrayValue);
  answers.append(answer);
  cloud_->Script("/fenwel/apiv2/files/f-a", answers, "GET");
  fenwel::ds::ItemQueryRequest by_id;
  by_id.set_id("f-a");
  *options_.mutable_backfill_options()->add_backfill_queries() = by_id;
  SetLocalChangeId(0);
  Script({ChangeList(200), ChangeList(200)});

  SyncTaskResult result = Fetch();

  EXPECT_EQ(result.status, SUCCESS);
  EXPECT_EQ(fetch_->merged_change_counts.back(), 2u);  // the root and the stale item
  OwnedItem after = store_->Stored("f-a");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->version(), before->version());
  EXPECT_EQ(after->title(), before->title());
  EXPECT_EQ(LocalChangeId(), 200);
}

// Every answer of a server gone wrong, first to the change-id read and then to the change-log
// read: one answer, a status the client knows, and nothing stored past what was read well.
TEST_F(FetchTaskTest, HostileAnswersLeaveTheStoreWhereItWas) {
  const Json::Value hostile = testing::FakeCloud::HostileAnswers();
  for (bool at_log : {false, true}) {
    for (const Json::Value& answer : hostile) {
      SCOPED_TRACE(std::string(at_log ? "log: " : "ids: ") +
                   answer["body"].asString().substr(0, 60));
      TearDown();
      SetUp();
      SetLocalChangeId(100);
      std::vector<Json::Value> answers;
      if (at_log) answers.push_back(ChangeList(120));
      answers.push_back(answer);
      Script(answers);
      SyncTaskResult result = Fetch();
      EXPECT_NE(result.status, UNKNOWN_STATUS);
      ASSERT_EQ(fetch_->merges, 1);
      if (result.status != SUCCESS) {
        EXPECT_EQ(LocalChangeId(), 100);
      }
    }
  }
}

}  // namespace
}  // namespace brannic
