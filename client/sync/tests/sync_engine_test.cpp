// The sync engine over a real SQLite store and the fake cloud: its start-up, the push timer and
// the push delay, polls, merges of given items, mutations and its own retry loop. Which tasks it
// queued, and in which order, comes from the task manager's trace spans.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "client/common/item_util.h"
#include "client/sync/task_conflict_table.h"
#include "client/sync/tests/sync_engine_test_support.h"

namespace brannic {
namespace {

using fenwel::ds::MutateItemResponse;
using testing::SyncEngineHarness;

// The fake cloud, `cloud_`, comes from the suite and is shared by the harnesses a test makes. Each
// harness brings its own clock, store, log capture and trace, so task counts start from zero with
// it, while changes to the cloud have to be made or reset by the test itself, before the harness
// starts where the start-up fetch should see them.
class SyncEngineTest : public testing::FakeCloudSuite {
 protected:
  // The array holds a single answer, so a script made from it is meant to fail one request and let
  // the next through. The test of reserved ids counts on that when it expects exactly two creates
  // to be sent.
  static Json::Value Unavailable() {
    Json::Value answers(Json::arrayValue);
    answers[0]["status"] = 503;
    answers[0]["reason"] = "backendError";
    answers[0]["message"] = "Backend Error";
    return answers;
  }
  // The factory reaches the engine through the harness, and only the test of a failing start
  // passes one. The harness's third choice, which store the engine gets, is not offered here, so a
  // test of it builds the harness directly.
  std::unique_ptr<SyncEngineHarness> MakeHarness(
      SyncEngineImpl::CloudStoreFactory factory = nullptr) {
    return std::make_unique<SyncEngineHarness>(cloud_, std::move(factory));
  }
};

TEST_F(SyncEngineTest, RepeatingPushTimerFollowsItsOptions) {
  const struct {
    const char* name;
    bool disabled;
    int64_t interval;  // 0: option left unset
    // The disabled case has no timer and so no interval; its 0 is not used as a wait. The test
    // then lets 30000 ms pass instead, the interval the unset case expects.
    int64_t expected_interval;
  } cases[] = {
      {"disabled", true, 0, 0},
      {"interval unset", false, 0, 30000},
      {"interval set", false, 1234, 1234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto harness = MakeHarness();
    options::InitializeOptions options = harness->QuietOptions();
    options.set_disable_repeating_push(c.disabled);
    // Leaving the setter uncalled for 0 matters: setting 0 would test an interval of zero, not the
    // engine's own choice of 30000.
    if (c.interval != 0) options.set_push_interval_ms(c.interval);
    ASSERT_EQ(harness->Initialize(options), SUCCESS);
    harness->RunUntilIdle();
    EXPECT_EQ(harness->engine().push_timer_running(), !c.disabled);
    EXPECT_EQ(harness->trace().Begun(kStartupFetchTaskName), 1);
    const std::string logged = "Starting repeating push task timer with interval " +
                               std::to_string(c.expected_interval) + "ms";
    EXPECT_EQ(harness->logs().Contains("Starting repeating push task timer"), !c.disabled);
    if (!c.disabled) {
      EXPECT_TRUE(harness->logs().Contains(logged));
    }

    // The next tick comes one interval after the start, not earlier.
    const int64_t period = c.disabled ? 30000 : c.expected_interval;
    // Pushes that the start-up itself caused are already in this count, because the harness was
    // run until idle first. That run does not move the fake clock, so the timer still has its
    // whole interval ahead: with 1234, the step of 1233 ms finds no new push and the last
    // millisecond brings one.
    const int pushes = harness->trace().Begun(kPushTaskName);
    harness->runner().Advance(period - 1);
    harness->RunUntilIdle();
    EXPECT_EQ(harness->trace().Begun(kPushTaskName), pushes);
    harness->runner().Advance(1);
    harness->RunUntilIdle();
    EXPECT_EQ(harness->trace().Begun(kPushTaskName), pushes + (c.disabled ? 0 : 1));
    // This destroys the engine and the logger before it reads the file, so it has to come last in
    // the case; `engine()` must not be used after it. The single entry expected carries the status
    // the start was answered with.
    const std::vector<StructuredLogEntry> entries = harness->EndAndReadStructuredLog();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type(), StructuredLogEntry::TYPE_1);
    EXPECT_EQ(entries[0].value(), SUCCESS);
  }
}

TEST_F(SyncEngineTest, PushRequestsWithinTheDelayQueueOnePush) {
  auto harness = MakeHarness();
  options::InitializeOptions options = harness->QuietOptions();
  options.set_push_task_delay_ms(1000);
  ASSERT_EQ(harness->Initialize(options), SUCCESS);
  harness->RunUntilIdle();
  const int pushes = harness->trace().Begun(kPushTaskName);

  // The three requests fall on the same fake millisecond, and one push has to serve them all. At
  // 999 ms the count is unchanged, and at 1000 ms it has grown by one, not by three.
  for (int i = 0; i < 3; ++i) harness->engine().RunPushTaskSoon();
  harness->runner().Advance(999);
  EXPECT_EQ(harness->trace().Begun(kPushTaskName), pushes);
  harness->runner().Advance(1);
  harness->RunUntilIdle();
  EXPECT_EQ(harness->trace().Begun(kPushTaskName), pushes + 1);

  // Once that push has been asked for, a new request waits its own delay.
  harness->engine().RunPushTaskSoon();
  // The second request of this round again adds no push of its own, so the total ends at two more
  // than at the start: one for the first three requests and one for these two.
  harness->engine().RunPushTaskSoon();
  harness->runner().Advance(1000);
  harness->RunUntilIdle();
  EXPECT_EQ(harness->trace().Begun(kPushTaskName), pushes + 2);
}

// In the refused case the store's own status comes back to the caller. In the other case the store
// drops its callback uncalled, and the caller must still hear INTERRUPTED; the SUCCESS in that row
// is never delivered. Without an answer from the engine, the harness would wait a minute and then
// fail the test.
TEST_F(SyncEngineTest, AFailingCloudStoreStartQueuesNothing) {
  const struct {
    const char* name;
    bool answers;
    Status status;
    Status expected;
  } cases[] = {
      {"refused", true, GENERIC_ERROR, GENERIC_ERROR},
      {"no answer", false, SUCCESS, INTERRUPTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambda holds `c` by reference. That works because the harness, and with it the engine
    // that holds the factory, is destroyed at the end of each pass, before the table goes.
    auto harness = MakeHarness([&c](CloudDataSource* source, LocalStore* store,
                                    ExecutionContextPool* pool, MetricsDelegate* metrics,
                                    Clock* clock) -> std::unique_ptr<CloudStoreImpl> {
      return std::make_unique<testing::FailingCloudStore>(c.status, c.answers, source, store, pool,
                                                          metrics, clock);
    });
    options::InitializeOptions options = harness->QuietOptions();
    // The quiet options turn the repeating push off. It is turned on again here so that a timer
    // that is not running shows the effect of the failed start and not of the option.
    options.set_disable_repeating_push(false);
    EXPECT_EQ(harness->Initialize(options), c.expected);
    // A minute covers two of the 30000 ms intervals the timer has when none is set, so a timer
    // started in spite of the failure would have queued a push by now.
    harness->runner().Advance(60000);
    EXPECT_EQ(harness->trace().Begun(kInitTaskName), 0);
    EXPECT_EQ(harness->trace().Begun(kStartupFetchTaskName), 0);
    EXPECT_EQ(harness->trace().Begun(kPushTaskName), 0);
    EXPECT_EQ(harness->engine().task_manager()->size(), 0u);
    EXPECT_FALSE(harness->engine().push_timer_running());
    EXPECT_TRUE(harness->logs().Contains("Assertion failed: (false)"));
    const auto& checks = harness->metrics().failed_checks;
    // Only checks recorded under this name are counted. The failed start must report exactly one,
    // so a second report for the same start would fail the test.
    EXPECT_EQ(std::count(checks.begin(), checks.end(), std::string("Initialize")), 1);
    const std::vector<StructuredLogEntry> entries = harness->EndAndReadStructuredLog();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type(), StructuredLogEntry::TYPE_1);
    EXPECT_EQ(entries[0].value(), c.expected);
  }
}

TEST_F(SyncEngineTest, StartupFetchIsFollowedByAMergeAndAPushEvenWhenItFails) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing fetch" : "good fetch");
    Json::Value reset(Json::objectValue);
    // The fake then refuses the client's token: every call fails with an authorization error.
    if (fails) reset["token"] = "another-token";
    // The cloud is reset in both passes, with an empty object for the good fetch, so neither pass
    // depends on what the one before left there.
    cloud_->Reset(reset);
    auto harness = MakeHarness();
    options::InitializeOptions options = harness->QuietOptions();
    options.set_disable_repeating_push(false);
    // The start-up fetch tries a failed step again; here without a pause.
    options.mutable_fetch_backoff_options()->set_initial_delay_ms(0);
    // The start is answered with SUCCESS in both passes. A cloud that refuses the token shows up
    // only later, as a failed fetch task, and not in the status the caller of Initialize gets.
    ASSERT_EQ(harness->Initialize(options), SUCCESS);
    // Running until idle does not move the fake clock. A retry with a pause would not become due
    // here, and the wait could end only with the runner's failure after a minute without posts;
    // hence the zero delay set above.
    harness->RunUntilIdle();
    EXPECT_EQ(harness->logs().Contains("Fetch task failed"), fails);
    const std::vector<std::string> after =
        harness->trace().BegunAfterEndOf(std::string("Run ") + kStartupFetchTaskName);
    auto merge = std::find(after.begin(), after.end(), kMergeTaskName);
    ASSERT_NE(merge, after.end());
    // The search starts at the merge just found and not at the front of the list, so a push that
    // began between the fetch and the merge does not count. This is what checks the order of
    // fetch, merge, push.
    EXPECT_NE(std::find(merge, after.end(), kPushTaskName), after.end());
  }
}

TEST_F(SyncEngineTest, TheStartupFetchAndItsMergeRunOverEitherStore) {
  for (bool through_async_store : {true, false}) {
    SCOPED_TRACE(through_async_store ? "asynchronous store" : "the SQLite store itself");
    // The harness is built directly because MakeHarness cannot choose the store. In the second
    // pass there is no asynchronous store at all, so `async_store()`, which dereferences it, must
    // not be called in this test.
    auto harness = std::make_unique<SyncEngineHarness>(cloud_, nullptr, through_async_store);
    ASSERT_EQ(harness->Initialize(harness->QuietOptions()), SUCCESS);
    harness->RunUntilIdle();
    EXPECT_FALSE(harness->logs().Contains("Fetch task failed"));
    const std::vector<std::string> after =
        harness->trace().BegunAfterEndOf(std::string("Run ") + kStartupFetchTaskName);
    EXPECT_NE(std::find(after.begin(), after.end(), kMergeTaskName), after.end());
    std::string root_id;
    // The SQLite store is asked directly in both passes, past the asynchronous one. The check
    // after the call does not wait, so it relies on the answer arriving before GetRootId returns;
    // otherwise `root_id` would still be empty.
    harness->sqlite().GetRootId([&](Status status, const std::string& id) {
      EXPECT_EQ(status, SUCCESS);
      root_id = id;
    });
    EXPECT_FALSE(root_id.empty());
  }
}

TEST_F(SyncEngineTest, ASecondPollIsTakenIntoTheFirstAndItsCallerGetsCancelled) {
  auto harness = MakeHarness();
  ASSERT_EQ(harness->Initialize(harness->QuietOptions()), SUCCESS);
  // The start-up fetch is queued now, so both polls wait behind it.
  std::vector<Status> answers(2, UNKNOWN_STATUS);
  // Both slots begin as UNKNOWN_STATUS, so a poll that is never answered cannot pass for a
  // cancelled one. The index is captured by value because the answers arrive after the loop has
  // moved on, while the vector has its final size and is held by reference.
  for (int i = 0; i < 2; ++i) {
    harness->engine().PollForChanges(
        fenwel::ds::PollForChangesOptions(),
        [&answers, i](Status status, const PollResult&) { answers[i] = status; });
  }
  harness->RunUntilIdle();
  EXPECT_EQ(answers[0], SUCCESS);
  EXPECT_EQ(answers[1], CANCELLED);
  // Two callers were answered but a single poll task was begun, which shows that the second poll
  // was not queued and then cancelled.
  EXPECT_EQ(harness->trace().Begun(kPollFetchTaskName), 1);
}

TEST_F(SyncEngineTest, FilesWithoutARevisionAreSkippedOnlyWhenRevisionsAreSelected) {
  for (bool select_revisions : {false, true}) {
    SCOPED_TRACE(select_revisions ? "revisions selected" : "revisions not selected");
    auto harness = MakeHarness();
    options::InitializeOptions options = harness->QuietOptions();
    // Selecting the revision field is the only difference between the two passes. With it, f1,
    // which has no revision id, is left out of the merge and logged; without it, the same two
    // items both come back.
    if (select_revisions) options.add_default_fields(fenwel::ds::HEAD_REVISION_ID);
    ASSERT_EQ(harness->Initialize(options), SUCCESS);
    harness->RunUntilIdle();

    OwnedItemList items;
    items.push_back(std::make_unique<fenwel::ds::Item>(testing::CloudFile("f1", "no revision")));
    items.back()->set_file_size(5);
    items.push_back(std::make_unique<fenwel::ds::Item>(testing::CloudFile("f2", "revision")));
    items.back()->set_file_size(5);
    items.back()->set_head_revision_id("r2");
    Status answer = UNKNOWN_STATUS;
    std::vector<std::string> merged;
    bool answered = false;
    harness->engine().MigrateItems(nullptr, false, 0, std::move(items),
                                   [&](Status status, OwnedItemList result) {
                                     answer = status;
                                     for (const auto& item : result) merged.push_back(item->id());
                                     answered = true;
                                   });
    harness->runner().RunUntil([&] { return answered; });
    EXPECT_EQ(answer, SUCCESS);
    // The order in which merged items come back is not what is tested, so the ids are sorted
    // before the comparison.
    std::sort(merged.begin(), merged.end());
    const std::vector<std::string> expected =
        select_revisions ? std::vector<std::string>{"f2"} : std::vector<std::string>{"f1", "f2"};
    EXPECT_EQ(merged, expected);
    EXPECT_EQ(harness->logs().Contains("Skipping file without a revision id: f1"),
              select_revisions);
  }
}

// After a merge of given items, each pinned team-space item that is not yet subscribed, and is
// not its space's root, is subscribed once through the engine's own update; no other is.
TEST_F(SyncEngineTest, MergedPinnedTeamSpaceItemsAreSubscribedOnce) {
  struct Case {
    const char* id;
    const char* team;  // "" for none
    bool pinned;
    bool subscribed;
    bool subscribes;
  };
  // The rows differ from the first one in what should stop the subscription. The second item's id
  // equals its team's id, which makes it the root of the space; the third is not pinned, the
  // fourth is subscribed already, and the last belongs to no team space.
  const Case cases[] = {
      {"tpinned", "team1", true, false, true},
      {"team1", "team1", true, false, false},
      {"tunpinned", "team1", false, false, false},
      {"tsubscribed", "team1", true, true, false},
      {"mine", "", true, false, false},
  };
  Json::Value seed;
  for (const Case& c : cases) {
    Json::Value file;
    file["id"] = c.id;
    file["title"] = c.id;
    file["mimeType"] = "text/plain";
    file["parents"][0]["id"] = "root";
    if (*c.team != '\0') file["teamFenwelId"] = c.team;
    file["subscribed"] = c.subscribed;
    seed["files"].append(file);
  }
  cloud_->Seed(seed);
  auto harness = MakeHarness();
  options::InitializeOptions options = harness->QuietOptions();
  // With no delay, the pushes that carry the subscriptions become due without moving the clock. A
  // longer one would leave them waiting, since running until idle does not advance the time.
  options.set_push_task_delay_ms(0);
  ASSERT_EQ(harness->Initialize(options), SUCCESS);
  harness->RunUntilIdle();
  cloud_->Log(true);

  OwnedItemList items;
  for (const Case& c : cases) {
    auto item = std::make_unique<fenwel::ds::Item>(testing::CloudFile(c.id, c.id));
    item->add_parent("root");
    if (*c.team != '\0') item->set_team_fenwel_id(c.team);
    item->set_subscribed(c.subscribed);
    // The pin is a local-only property and the cloud files seeded above do not have it. It enters
    // the engine only with the items handed to the merge.
    if (c.pinned) SetLocalOnlyBoolProperty(kPinnedKey, true, item.get());
    items.push_back(std::move(item));
  }
  bool answered = false;
  harness->engine().MigrateItems(nullptr, false, 0, std::move(items),
                                 [&](Status status, OwnedItemList) {
                                   EXPECT_EQ(status, SUCCESS);
                                   answered = true;
                                 });
  harness->runner().RunUntil([&] { return answered; });
  // The merge is answered on its own, and the subscribing updates may still be under way by then.
  // Reading the cloud's log before the engine is idle could miss them.
  harness->RunUntilIdle();

  std::map<std::string, int> subscribing_puts;
  for (const Json::Value& entry : cloud_->Log()) {
    const std::string path = entry["path"].asString();
    const std::string prefix = "/fenwel/apiv2/files/";
    // With a start position of 0, `rfind` can match only at the beginning of the path, so this
    // keeps just the PUTs to one file. A path of "/fenwel/apiv2/files/tpinned" is counted under
    // "tpinned".
    if (entry["method"].asString() != "PUT" || path.rfind(prefix, 0) != 0) continue;
    Json::Value body;
    Json::Reader().parse(entry["body"].asString(), body);
    // A body without the field reads as false, so updates of other fields are not counted as
    // subscribing.
    if (body["subscribed"].asBool()) ++subscribing_puts[path.substr(prefix.size())];
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Looking up an id that had no such PUT adds it to the map with the value 0, which is what the
    // rows without a subscription expect.
    EXPECT_EQ(subscribing_puts[c.id], c.subscribes ? 1 : 0);
    EXPECT_EQ(cloud_->State()["files"][c.id]["subscribed"].asBool(), c.subscribed || c.subscribes);
  }
}

TEST_F(SyncEngineTest, CopyIsRefusedWithoutATaskWhenCopiesAreDisabled) {
  for (bool disabled : {true, false}) {
    SCOPED_TRACE(disabled ? "copies disabled" : "copies allowed");
    auto harness = MakeHarness();
    options::InitializeOptions options = harness->QuietOptions();
    options.set_disable_copy(disabled);
    ASSERT_EQ(harness->Initialize(options), SUCCESS);
    harness->RunUntilIdle();

    fenwel::ds::CopyItemRequest request;
    request.set_source_id("a");
    request.set_title("copy of a");
    int answers = 0;
    MutateItemResponse answer;
    harness->engine().Copy(request, [&](const MutateItemResponse& response) {
      answer = response;
      ++answers;
    });
    // The engine has not been run since the call, so the refusal must have come from within Copy
    // itself. When copies are allowed, nothing has been answered yet and the one answer comes once
    // the tasks have run.
    EXPECT_EQ(answers, disabled ? 1 : 0);
    harness->RunUntilIdle();
    EXPECT_EQ(answers, 1);
    // The allowed case checks the commit and the number of answers but not the status, because
    // this test gives the cloud no item "a" to copy.
    EXPECT_EQ(harness->trace().Begun(kCommitTaskName), disabled ? 0 : 1);
    if (disabled) {
      EXPECT_EQ(answer.status(), fenwel::ds::UNSUPPORTED);
    }
  }
}

TEST_F(SyncEngineTest, ACommitWithoutTheLocalItemIsAnsweredAfterThePessimisticTaskAndItsMerge) {
  Json::Value seed;
  Json::Value file;
  file["id"] = "a";
  file["title"] = "Ta";
  file["mimeType"] = "text/plain";
  seed["files"].append(file);
  cloud_->Seed(seed);
  auto harness = MakeHarness();
  ASSERT_EQ(harness->Initialize(harness->QuietOptions()), SUCCESS);
  harness->RunUntilIdle();
  // The start-up fetch has a merge of its own. Taking the count here leaves only the merges that
  // belong to the update.
  const int merges = harness->trace().Begun(kMergeTaskName);

  fenwel::ds::UpdateItemRequest request;
  request.set_id("a");
  request.set_title("renamed");
  int answers = 0;
  MutateItemResponse answer;
  int pessimistic_at_answer = 0;
  int merges_at_answer = 0;
  harness->engine().Update(request, [&](const MutateItemResponse& response) {
    answer = response;
    ++answers;
    // The counts are taken inside the callback. Taken after the engine is idle, they would be the
    // same even if the merge had been queued only after the caller was answered.
    pessimistic_at_answer = harness->trace().Begun(kPessimisticTaskName);
    merges_at_answer = harness->trace().Begun(kMergeTaskName) - merges;
  });
  harness->RunUntilIdle();
  ASSERT_EQ(answers, 1);
  EXPECT_TRUE(harness->logs().Contains("Commit task returned UNAVAILABLE_RESOURCE"));
  EXPECT_EQ(pessimistic_at_answer, 1);
  EXPECT_EQ(merges_at_answer, 1);
  EXPECT_EQ(answer.status(), fenwel::ds::SUCCESS);
  EXPECT_EQ(answer.item().id(), "a");
  EXPECT_EQ(answer.item().title(), "renamed");
  EXPECT_TRUE(answer.item().has_stable_id());

  // The merge stored the cloud's answer.
  fenwel::ds::Item stored;
  Status found = UNKNOWN_STATUS;
  bool read = false;
  // The read runs on the store's worker, and the flag is set by a closure posted back to the
  // test's thread. That post is what wakes RunUntil, and it comes after both `found` and `stored`
  // are written. Setting the flag on the worker would leave the runner waiting for a post.
  harness->async_store().ScheduleWork(Location("Read", "sync_engine_test", 0), [&] {
    found = harness->sqlite().GetItem("a", &stored);
    harness->runner().PostDelayedTask(0, [&read] { read = true; });
  });
  harness->runner().RunUntil([&] { return read; });
  ASSERT_EQ(found, SUCCESS);
  EXPECT_EQ(stored.title(), "renamed");
}

// A create made at start-up, before the first fetch has told the store its root: the commit
// cannot name the item's parent, so the create goes to the cloud at once. Like every create sent,
// it goes under a cloud id reserved for it, the same one on each try, so a try the cloud carried
// out but answered as failed makes no second file. A success that names no file is such a
// failed try too: the caller is told of the file only once the cloud names it.
TEST_F(SyncEngineTest, ACreateBeforeTheRootIsKnownGoesToTheCloudUnderAReservedId) {
  // The empty string means that the first try succeeds, and "503" that it is answered with an
  // error. The other three are bodies sent with status 200 that give no usable id: an empty
  // object, a null id, and a kind without an id.
  for (const char* first : {"", "503", "{}", "{\"id\": null}", "{\"kind\": \"fenwel#file\"}"}) {
    SCOPED_TRACE(std::string("first answer '") + first + "'");
    const bool first_try_fails = *first != '\0';
    // Files are found by title and POSTs by path further down, and both counts must be of this
    // case alone.
    cloud_->Reset();
    if (std::string(first) == "503") {
      cloud_->Script("/fenwel/apiv2/files", Unavailable(), "POST");
    } else if (first_try_fails) {
      Json::Value answers(Json::arrayValue);
      answers[0]["status"] = 200;
      answers[0]["body"] = first;
      cloud_->Script("/fenwel/apiv2/files", answers, "POST");
    }
    auto harness = MakeHarness();
    // The harness is deliberately not run until idle after the start. Doing so would let the first
    // fetch finish and store the root, and the create would no longer take the path tested here.
    ASSERT_EQ(harness->Initialize(harness->QuietOptions()), SUCCESS);
    fenwel::ds::CreateItemRequest request;
    request.set_mime_type("text/plain");
    request.set_title("early.txt");
    request.add_parent("root");
    int answers = 0;
    MutateItemResponse answer;
    harness->engine().Create(request, [&](const MutateItemResponse& response) {
      answer = response;
      ++answers;
    });
    // A failed try goes again after its back-off.
    for (int wait = 0; wait < 10 && answers == 0; ++wait) {
      // Idle means only that no task is queued and nothing is due; a retry may still wait on the
      // clock. Each round without an answer therefore jumps a minute ahead, for at most ten
      // rounds, and the first answer ends the loop.
      harness->RunUntilIdle();
      if (answers == 0) harness->runner().Advance(60000);
    }
    ASSERT_EQ(answers, 1);
    ASSERT_TRUE(harness->logs().Contains("Commit task returned UNAVAILABLE_RESOURCE"));
    EXPECT_FALSE(harness->logs().Contains("Missing existing item id on create request."));
    EXPECT_TRUE(harness->metrics().failed_checks.empty());
    EXPECT_EQ(answer.status(), fenwel::ds::SUCCESS);
    const Json::Value files = cloud_->State()["files"];
    std::vector<std::string> made;
    for (const std::string& id : files.getMemberNames()) {
      if (files[id]["title"].asString() == "early.txt") made.push_back(id);
    }
    // After a failed first try the create was sent twice, yet one file with this title may exist.
    // Its id is not known beforehand, so it is read from the cloud and then compared with the
    // answer and with each id sent.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(answer.item().id(), made[0]);
    std::vector<std::string> sent_ids;
    for (const Json::Value& entry : cloud_->Log()) {
      if (entry["method"].asString() != "POST" || entry["path"].asString() != "/fenwel/apiv2/files")
        continue;
      Json::Value body;
      if (Json::Reader().parse(entry["body"].asString(), body)) {
        sent_ids.push_back(body["id"].asString());
      }
    }
    // A failed first try gives two POSTs and a good one gives one. A body sent without an id would
    // read as an empty string and fail the comparison that follows.
    ASSERT_EQ(sent_ids.size(), first_try_fails ? 2u : 1u);
    for (const std::string& sent : sent_ids) EXPECT_EQ(sent, made[0]);
  }
}

TEST_F(SyncEngineTest, CallsBeforeTheStartAndAfterShutdownAreAnsweredAtOnce) {
  auto harness = MakeHarness();
  Status state_status = UNKNOWN_STATUS;
  SyncEngineActivityState state;
  harness->engine().GetState([&](Status status, const SyncEngineActivityState& answer) {
    state_status = status;
    state = answer;
  });
  EXPECT_EQ(state_status, SUCCESS);
  // The state before the start is compared in serialized form with a default message, so any field
  // that was set would show.
  EXPECT_EQ(state.SerializeAsString(), SyncEngineActivityState().SerializeAsString());

  // A poll needs the fetch limits the start makes.
  Status polled = UNKNOWN_STATUS;
  harness->engine().PollForChanges(fenwel::ds::PollForChangesOptions(),
                                   [&](Status status, const PollResult&) { polled = status; });
  EXPECT_EQ(polled, GENERIC_ERROR);

  ASSERT_EQ(harness->Initialize(harness->QuietOptions()), SUCCESS);
  harness->RunUntilIdle();
  // A second start is refused without harm to the first: the counts of one below show that neither
  // the init task nor the start-up fetch was queued again.
  EXPECT_EQ(harness->Initialize(harness->QuietOptions()), PRECONDITION_FAILED);
  harness->RunUntilIdle();
  EXPECT_EQ(harness->trace().Begun(kInitTaskName), 1);
  EXPECT_EQ(harness->trace().Begun(kStartupFetchTaskName), 1);

  harness->engine().Shutdown();
  std::vector<Status> answers;
  auto record = [&answers](Status status) { answers.push_back(status); };
  fenwel::ds::UpdateItemRequest update;
  update.set_id("a");
  update.set_title("b");
  harness->engine().Update(update, [&](const MutateItemResponse& response) {
    record(static_cast<Status>(response.status()));
  });
  harness->engine().PollForChanges(fenwel::ds::PollForChangesOptions(),
                                   [&](Status status, const PollResult&) { record(status); });
  harness->engine().ResetCache(record);
  harness->engine().MigrateItems(nullptr, false, 0, OwnedItemList(),
                                 [&](Status status, OwnedItemList) { record(status); });
  // RunPushTask has no callback to record. What it must not do shows in the task manager, which
  // has to stay empty.
  harness->engine().RunPushTask();
  // Four calls took a callback: the update, the poll, the cache reset and the merge. The runner
  // has not been run since the shutdown, so each answer must have come within its call.
  EXPECT_EQ(answers, std::vector<Status>(4, INTERRUPTED));
  EXPECT_EQ(harness->engine().task_manager()->size(), 0u);
  EXPECT_EQ(harness->Initialize(harness->QuietOptions()), PRECONDITION_FAILED);
}

TEST_F(SyncEngineTest, ALocalCreateIsMergedAtOnceWithItsParentsTeamSpace) {
  auto harness = MakeHarness();
  ASSERT_EQ(harness->Initialize(harness->QuietOptions()), SUCCESS);
  harness->RunUntilIdle();
  // Two folders of one team space, stored the way cloud items are.
  OwnedItemList folders;
  for (const char* id : {"p1", "p2"}) {
    folders.push_back(std::make_unique<fenwel::ds::Item>(testing::CloudFile(id, id)));
    folders.back()->set_mime_type(kFolderMimeType);
    folders.back()->set_team_fenwel_id("tf1");
  }
  bool stored = false;
  harness->engine().MigrateItems(nullptr, false, 0, std::move(folders),
                                 [&](Status status, OwnedItemList items) {
                                   EXPECT_EQ(status, SUCCESS);
                                   EXPECT_EQ(items.size(), 2u);
                                   stored = true;
                                 });
  harness->runner().RunUntil([&] { return stored; });

  const struct {
    const char* name;
    std::vector<std::string> parents;
    const char* title;
    Status status;
    const char* team_fenwel_id;  // null: none
    const char* logged;          // null: nothing expected
  } cases[] = {
      {"one parent", {"p1"}, "note", SUCCESS, "tf1", nullptr},
      {"unknown parent", {"nowhere"}, "note", SUCCESS, nullptr, "Can't get parent nowhere"},
      {"two parents", {"p1", "p2"}, "note", SUCCESS, nullptr, nullptr},
      {"no title", {"p1"}, "", static_cast<Status>(43), nullptr, nullptr},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one harness and its store, so each create gets an id of its own and cannot
    // meet the item of an earlier case.
    const std::string local_id = "local-" + std::to_string(++number);
    fenwel::ds::CreateItemRequest request;
    request.set_mime_type("text/plain");
    request.set_title(c.title);
    for (const std::string& parent : c.parents) request.add_parent(parent);
    // Naming an existing item id is what makes the create a local one here. The commit count taken
    // below must stay the same after the answer and after the engine has gone idle.
    request.set_existing_item_id(local_id);
    const int commits = harness->trace().Begun(kCommitTaskName);
    const size_t checks = harness->metrics().failed_checks.size();
    int answers = 0;
    MutateItemResponse answer;
    harness->engine().Create(request, [&](const MutateItemResponse& response) {
      answer = response;
      ++answers;
    });
    harness->runner().RunUntil([&] { return answers > 0; });
    harness->RunUntilIdle();
    ASSERT_EQ(answers, 1);
    EXPECT_EQ(static_cast<Status>(answer.status()), c.status);
    EXPECT_EQ(answer.item_id(), local_id);
    EXPECT_EQ(harness->trace().Begun(kCommitTaskName), commits);
    // A refused create still names the local id it was for, but carries no item, and adds exactly
    // one failed check. The checks that follow read the item and so do not apply.
    if (c.status != SUCCESS) {
      EXPECT_FALSE(answer.has_item());
      EXPECT_EQ(harness->metrics().failed_checks.size(), checks + 1);
      continue;
    }
    EXPECT_EQ(answer.item().id(), local_id);
    EXPECT_TRUE(answer.item().offline_data().pinned());
    EXPECT_EQ(answer.item().has_team_fenwel_id(), c.team_fenwel_id != nullptr);
    if (c.team_fenwel_id != nullptr) {
      EXPECT_EQ(answer.item().team_fenwel_id(), c.team_fenwel_id);
    }
    if (c.logged != nullptr) {
      EXPECT_TRUE(harness->logs().Contains(c.logged));
    }
  }
}

TEST_F(SyncEngineTest, PinningTellsObserversAndFetchesOnlyFiles) {
  for (bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "file");
    auto harness = MakeHarness();
    ASSERT_EQ(harness->Initialize(harness->QuietOptions()), SUCCESS);
    harness->RunUntilIdle();
    OwnedItemList items;
    items.push_back(std::make_unique<fenwel::ds::Item>(testing::CloudFile("x", "x")));
    if (folder) items.back()->set_mime_type(kFolderMimeType);
    items.back()->set_file_size(3);
    items.back()->set_head_revision_id("r1");
    bool stored = false;
    harness->engine().MigrateItems(nullptr, false, 0, std::move(items),
                                   [&](Status, OwnedItemList) { stored = true; });
    harness->runner().RunUntil([&] { return stored; });
    harness->RunUntilIdle();
    // The merge that stored the item may have told observers of changes as well. The search below
    // starts from this count, so only pages sent because of the pin can satisfy it.
    const size_t pages = harness->delegate().change_pages.size();

    fenwel::ds::UpdateItemRequest pin;
    pin.set_id("x");
    pin.set_pinned(true);
    bool answered = false;
    harness->engine().Update(pin, [&](const MutateItemResponse& response) {
      EXPECT_EQ(response.status(), fenwel::ds::SUCCESS);
      answered = true;
    });
    harness->runner().RunUntil([&] { return answered; });
    harness->RunUntilIdle();

    bool told = false;
    const auto& all = harness->delegate().change_pages;
    for (size_t i = pages; i < all.size(); ++i) {
      for (const fenwel::ds::ItemChange& change : all[i].item_change()) {
        for (const fenwel::ds::LocalOnlyProperty& property : change.local_only_property()) {
          if (change.item().id() == "x" && property.name() == kPinnedKey && property.bool_value()) {
            told = true;
          }
        }
      }
    }
    EXPECT_TRUE(told);
    // Pinning a file begins one task of this name, and pinning a folder begins none, although the
    // observers hear of the pin in both cases.
    EXPECT_EQ(harness->trace().Begun(kOpenTaskName), folder ? 0 : 1);
  }
}

TEST_F(SyncEngineTest, RetryLoopDecidesBetweenAnswerBackOffAndWaitingForTheNetwork) {
  // The outcomes differ in what runs next: the final callback at once, the task factory after a
  // delay, or the factory when the network comes back.
  enum Outcome { kAnswered, kBacksOff, kWaitsForNetwork };
  const struct {
    const char* name;
    Status status;
    int64_t retries_before;
    bool no_retry;
    bool retry_when_online;
    // When this is set, a merge runs before the result is judged, for successes as well as
    // failures. A cancelled result skips it. If the merge itself fails, its error replaces the
    // task's status and nothing is retried, as in the last row.
    bool merge_first;
    bool offline;
    bool merge_fails;
    Outcome outcome;
    // UNKNOWN_STATUS here means that the callback has not run, since that is the value the local
    // variable starts with.
    Status answered;
    // A back-off adds one to the count, so with a limit of 50 a policy at 49 goes to 50 and tries
    // again, while one already at 50 is answered. Waiting for the network sets the count back to
    // 0, here from 7.
    int64_t retries_after;
    int merges;
  } cases[] = {
      {"cancelled", CANCELLED, 0, false, false, true, false, false, kAnswered, CANCELLED, 0, 0},
      {"success", SUCCESS, 0, false, false, false, false, false, kAnswered, SUCCESS, 0, 0},
      {"success merged", SUCCESS, 0, false, false, true, false, false, kAnswered, SUCCESS, 0, 1},
      {"other failure", GENERIC_ERROR, 0, false, false, false, false, false, kAnswered,
       GENERIC_ERROR, 0, 0},
      {"temporary", TEMPORARILY_UNAVAILABLE, 0, false, false, false, false, false, kBacksOff,
       UNKNOWN_STATUS, 1, 0},
      {"last retry", TEMPORARILY_UNAVAILABLE, 49, false, false, false, false, false, kBacksOff,
       UNKNOWN_STATUS, 50, 0},
      {"limit reached", TEMPORARILY_UNAVAILABLE, 50, false, false, false, false, false, kAnswered,
       TEMPORARILY_UNAVAILABLE, 50, 0},
      {"must not retry", TEMPORARILY_UNAVAILABLE, 0, true, false, false, false, false, kAnswered,
       TEMPORARILY_UNAVAILABLE, 0, 0},
      {"offline waits", UNAVAILABLE_WHILE_OFFLINE, 7, false, true, false, true, false,
       kWaitsForNetwork, UNKNOWN_STATUS, 0, 0},
      {"offline but online", UNAVAILABLE_WHILE_OFFLINE, 7, false, true, false, false, false,
       kBacksOff, UNKNOWN_STATUS, 8, 0},
      {"offline, no waiting", UNAVAILABLE_WHILE_OFFLINE, 7, false, false, false, true, false,
       kBacksOff, UNKNOWN_STATUS, 8, 0},
      {"temporary while offline", TEMPORARILY_UNAVAILABLE, 7, false, true, false, true, false,
       kBacksOff, UNKNOWN_STATUS, 8, 0},
      {"merged then retried", TEMPORARILY_UNAVAILABLE, 0, false, false, true, false, false,
       kBacksOff, UNKNOWN_STATUS, 1, 1},
      {"merge fails", TEMPORARILY_UNAVAILABLE, 0, false, false, true, false, true, kAnswered,
       DATABASE_ERROR, 0, 1},
  };
  auto harness = MakeHarness();
  options::ExponentialBackoffOptions backoff;
  backoff.set_initial_delay_ms(300);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The harness is shared by all rows, so the network state and the store's fault are set anew
    // for each one and cannot carry over.
    harness->notifier().OnNetworkStatusChange(!c.offline);
    harness->sqlite().fail_begin = c.merge_fails ? DATABASE_ERROR : SUCCESS;
    auto policy = std::make_shared<RetryPolicy>(50, c.retry_when_online, c.merge_first, backoff,
                                                &harness->clock());
    policy->retries = c.retries_before;
    const int merges = harness->trace().Begun(kMergeTaskName);
    int factory_runs = 0;
    int answers = 0;
    Status answered = UNKNOWN_STATUS;
    SyncTaskResult result(c.status);
    result.no_retry = c.no_retry;
    harness->engine().ContinueOnRetryableTaskComplete(
        policy, [&] { ++factory_runs; },
        [&](SyncTaskResult final_result) {
          answered = final_result.status;
          ++answers;
        },
        std::move(result));
    harness->RunUntilIdle();
    EXPECT_EQ(harness->trace().Begun(kMergeTaskName) - merges, c.merges);
    EXPECT_EQ(answers, c.outcome == kAnswered ? 1 : 0);
    EXPECT_EQ(answered, c.answered);
    EXPECT_EQ(policy->retries, c.retries_after);
    // By now the engine is idle but the clock has not moved, so even a task that will be tried
    // again must not have been started yet.
    EXPECT_EQ(factory_runs, 0);
    if (c.outcome == kBacksOff) {
      // A fresh policy has its first delay equal to the initial 300 ms. The factory must stay
      // unrun through 299 ms and run once with the last one.
      EXPECT_EQ(policy->backoff.current_delay(), 300);
      harness->runner().Advance(299);
      EXPECT_EQ(factory_runs, 0);
      harness->runner().Advance(1);
      EXPECT_EQ(factory_runs, 1);
    }
    if (c.outcome == kWaitsForNetwork) {
      // Waiting for the network uses no delay at all: an hour on the clock starts nothing. The
      // factory runs within the notifier's call, since the runner is not run between that and the
      // check.
      EXPECT_EQ(policy->backoff.current_delay(), 0);
      harness->runner().Advance(3600000);
      EXPECT_EQ(factory_runs, 0);
      harness->notifier().OnNetworkStatusChange(true);
      EXPECT_EQ(factory_runs, 1);
    }
    if (c.outcome == kAnswered) {
      // An answered task must leave neither a timer nor a network listener that starts it again,
      // so both triggers are tried.
      harness->runner().Advance(3600000);
      harness->notifier().OnNetworkStatusChange(true);
      EXPECT_EQ(factory_runs, 0);
    }
  }
  // The last row leaves the store failing. The fault is cleared before the harness is taken down.
  harness->sqlite().fail_begin = SUCCESS;
}

}  // namespace
}  // namespace brannic
