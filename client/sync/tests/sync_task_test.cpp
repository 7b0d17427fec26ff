// The task frame over the real store: a task whose body makes store calls inside one
// transaction, cancelled between any two answers, destroyed from inside its completion; the
// synchronous store calls; task names.
#include "client/sync/sync_task.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "client/sync/synchronous_store_calls.h"
#include "client/sync/transaction_helper.h"
#include "testing/filesync/sync_store_harness.h"

namespace brannic {
namespace {

using testing::StoreAnswers;
using testing::SyncStoreHarness;

// What the test task saw; outlives the task.
struct Probe {
  // Counted, so a second completion shows as 2 and fails the comparison with 1.
  int done_calls = 0;
  Status body_status = SUCCESS;
  Status done_status = SUCCESS;
  bool body_ended = false;
  bool committed = false;
  // Whether the helper still held its transaction right after RunInTransaction returned.
  bool held_after = false;
  // Set together with read_back_title after all three store calls have succeeded, so 0 and an
  // empty title mean the body stopped earlier.
  int64_t stable_id = 0;
  std::string read_back_title;
};

// Takes a stable id from the local counter, stores an item under it and reads it back, all in
// one transaction.
class ThreeCallsTask : public SyncTask {
 public:
  // Keeps raw pointers to the store, the pool and the probe; all three must outlive the task.
  ThreeCallsTask(const SyncTaskEnvironment& environment, Probe* probe)
      : name_("CommitTask"),
        store_(environment.local_store),
        pool_(environment.pool),
        probe_(probe) {}

  // The pooled body captures `this`, so the task must stay alive until the body has ended. The
  // lambda is mutable because `done` is moved out of it.
  void Run(Done done) override {
    pool_->Run([this, done = std::move(done)](ExecutionContext* context) mutable {
      RunInternal(context, std::move(done));
    });
  }
  const SyncTaskName& name() const override { return name_; }

 private:
  // The body of the task: the store calls wait on the context one after another, and every
  // outcome, failure included, goes through the probe and then FinishTask.
  void RunInternal(ExecutionContext* context, Done done) {
    SyncTaskResult result;
    TransactionHelper helper(store_);
    // Captures a copy of the probe pointer instead of `this`, so the callback does not depend on
    // the task object.
    helper.AddCommitCallback([probe = probe_] { probe->committed = true; });
    // Each step returns its own status on failure, which skips the remaining calls. In the
    // cancellation test that status is INTERRUPTED and the commit callback does not run.
    result.status = helper.RunInTransaction(nullptr, context, [&](ExecutionContext* inner) {
      int64_t counter = 0;
      // The counter's new value becomes the stable id of the item, so the item stored and the item
      // read back share one number.
      Status status = IncrementLocalCounterAndWait(store_, inner, &counter, 1);
      if (status != SUCCESS) return status;
      OwnedItem persisted;
      status = PersistItemAndWait(store_, inner, &persisted, testing::MakeLocalItem(counter),
                                  PersistItemsOptions(), false);
      if (status != SUCCESS) return status;
      OwnedItem read;
      status = GetItemByStableIdAndWait(store_, inner, &read, counter);
      if (status != SUCCESS) return status;
      probe_->stable_id = counter;
      probe_->read_back_title = read->title();
      return SUCCESS;
    });
    // Read while the helper is still in scope. The probe is filled in before FinishTask because
    // the result is moved away there and the completion may destroy the task.
    probe_->held_after = helper.HasTransaction();
    probe_->body_status = result.status;
    probe_->body_ended = true;
    FinishTask(context, std::move(result), std::move(done));
  }

  SyncTaskName name_;
  LocalStore* store_;
  ExecutionContextPool* pool_;
  Probe* probe_;
};

// Each TEST_P below runs once per way the store can answer: inside the call itself, or later from
// the store thread.
class SyncTaskTest : public ::testing::TestWithParam<StoreAnswers> {
 protected:
  // The pointers belong to the harness, so a test must declare its harness before the task and let
  // it live longer.
  SyncTaskEnvironment Environment(SyncStoreHarness* harness) {
    SyncTaskEnvironment environment;
    environment.local_store = harness->store();
    environment.pool = harness->pool();
    environment.metrics = &harness->metrics();
    return environment;
  }
  // Runs a flow on `harness` until it has ended.
  static void RunFlow(SyncStoreHarness* harness, std::function<void(ExecutionContext*)> body) {
    // The flow refers to this local and to `body`, so RunFlow must not return before the flow has
    // ended. An ASSERT that fails in `body` returns from `body` alone; `ended` is still set and
    // the loop stops.
    bool ended = false;
    harness->Start([&](ExecutionContext* context) {
      body(context);
      ended = true;
    });
    harness->RunUntil([&] { return ended; });
  }
};

TEST_P(SyncTaskTest, ThreeStoreCallsInOneTransactionCommitAndDoneMayDestroyTheTask) {
  SyncStoreHarness harness(GetParam());
  Probe probe;
  std::unique_ptr<SyncTask> task = std::make_unique<ThreeCallsTask>(Environment(&harness), &probe);
  // ThreeCallsTask does not override Clone, so this checks the answer of the base class.
  EXPECT_EQ(task->Clone(), nullptr);
  task->Run([&](SyncTaskResult result) {
    ++probe.done_calls;
    probe.done_status = result.status;
    // Safe only because done runs after the body has returned.
    task.reset();
  });
  // Waits on the probe, since the task is already gone once done has run. The drain that follows
  // gives a repeated completion the chance to be counted.
  harness.RunUntil([&] { return probe.done_calls > 0; });
  harness.Drain();
  EXPECT_EQ(task, nullptr);
  EXPECT_EQ(probe.done_calls, 1);
  EXPECT_EQ(probe.done_status, SUCCESS);
  EXPECT_TRUE(probe.committed);
  // The title and the id both derive from the counter: for a stable id of 7 they would be "note 7"
  // and "local-7".
  EXPECT_EQ(probe.read_back_title, "note " + std::to_string(probe.stable_id));

  // The commit is durable: a later flow finds the item outside any transaction.
  Status found = INTERRUPTED;
  OwnedItem item;
  RunFlow(&harness, [&](ExecutionContext* context) {
    found = GetItemByStableIdAndWait(harness.store(), context, &item, probe.stable_id);
  });
  EXPECT_EQ(found, SUCCESS);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->id(), "local-" + std::to_string(probe.stable_id));
}

// Stops the task after every number of posted answers in turn, from none until it finishes on
// its own: each stop lands in a different wait. Run under the address sanitizer, a late answer
// that wrote into the ended wait's result would be reported.
TEST_P(SyncTaskTest, CancellingAtEveryWaitEndsInterruptedAndLateAnswersTouchNothing) {
  bool finished_on_its_own = false;
  int stops = 0;
  for (int answers = 0; !finished_on_its_own; ++answers) {
    SCOPED_TRACE(answers);
    // Bounds the loop in case the task never finishes on its own.
    ASSERT_LT(answers, 100);
    // Each round gets a new harness and probe, so nothing left by one cancelled run reaches the
    // next.
    SyncStoreHarness harness(GetParam());
    Probe probe;
    auto task = std::make_unique<ThreeCallsTask>(Environment(&harness), &probe);
    task->Run([&](SyncTaskResult result) {
      ++probe.done_calls;
      probe.done_status = result.status;
    });
    // Lets at most `answers` posted steps run; round 0 cancels before any of them.
    for (int i = 0; i < answers && !probe.body_ended; ++i) harness.runner()->RunNext();
    // The body ended before the stop could land, so this is the last round: `continue` goes to the
    // loop condition, which is now false.
    if (probe.body_ended) {
      harness.RunUntil([&] { return probe.done_calls > 0; });
      finished_on_its_own = true;
      EXPECT_EQ(probe.done_status, SUCCESS);
      continue;
    }
    ++stops;
    harness.CancelAll();
    // Checked without running the runner again: CancelAll itself has to bring the body to its end.
    EXPECT_TRUE(probe.body_ended);
    EXPECT_EQ(probe.body_status, INTERRUPTED);
    EXPECT_FALSE(probe.committed);
    // The interrupted transaction is still held when the body ends; the task drops it.
    EXPECT_TRUE(probe.held_after || answers == 0 || GetParam() == StoreAnswers::kInsideCall);
    // A cancelled context ends without its finish step.
    EXPECT_EQ(probe.done_calls, 0);
    // The task goes before the drain, so answers still queued arrive when both the wait and the
    // task are gone.
    task.reset();
    harness.Drain();
    EXPECT_EQ(probe.done_calls, 0);
  }
  // Keeps the test from passing with hardly any cancelled rounds: at least four must be cut short
  // with answers from the store thread, at least two with answers inside the call.
  EXPECT_GE(stops, GetParam() == StoreAnswers::kFromStoreThread ? 4 : 2);
}

TEST_P(SyncTaskTest, StoreCallsAnswerTheirStatusAndOutputs) {
  SyncStoreHarness harness(GetParam());
  RunFlow(&harness, [&](ExecutionContext* context) {
    int64_t before = 0;
    int64_t after = 0;
    // A step of 0 reads the counter without changing it; the step of 5 then has to give exactly
    // `before + 5`.
    EXPECT_EQ(IncrementLocalCounterAndWait(harness.store(), context, &before, 0), SUCCESS);
    EXPECT_EQ(IncrementLocalCounterAndWait(harness.store(), context, &after, 5), SUCCESS);
    EXPECT_EQ(after, before + 5);

    OwnedItem persisted;
    EXPECT_EQ(PersistItemAndWait(harness.store(), context, &persisted,
                                 testing::MakeLocalItem(after), PersistItemsOptions(), false),
              SUCCESS);
    ASSERT_NE(persisted, nullptr);
    EXPECT_EQ(persisted->stable_id(), after);

    // Starts non-null, so the null check below proves that a failed lookup clears the output.
    OwnedItem item = std::make_unique<fenwel::ds::Item>();
    EXPECT_EQ(GetItemByStableIdAndWait(harness.store(), context, &item, after + 1000),
              UNAVAILABLE_RESOURCE);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(GetItemAndWait(harness.store(), context, &item, "local-" + std::to_string(after)),
              SUCCESS);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->stable_id(), after);

    StatusList statuses;
    OwnedItemList items;
    // One id exists and the other does not, yet the call as a whole succeeds; both lists keep one
    // entry per requested id.
    EXPECT_EQ(GetItemsByStableIdAndWait(harness.store(), context, &statuses, &items,
                                        {after, after + 1000}),
              SUCCESS);
    EXPECT_EQ(statuses.size(), 2u);
    EXPECT_EQ(items.size(), 2u);

    std::vector<int64_t> stable_ids;
    // Answers come in request order. The repeated "cloud-a" gets the same stable id at positions 0
    // and 2, and the stored local item keeps the id it already had.
    EXPECT_EQ(MergeStableIdsAndWait(harness.store(), context, &stable_ids,
                                    {"cloud-a", "local-" + std::to_string(after), "cloud-a"}),
              SUCCESS);
    ASSERT_EQ(stable_ids.size(), 3u);
    EXPECT_EQ(stable_ids[1], after);
    EXPECT_EQ(stable_ids[0], stable_ids[2]);
    EXPECT_NE(stable_ids[0], after);

    auto request = std::make_unique<MutateItemRequest>();
    request->set_type(MutateItemRequest::DELETE);
    request->set_id("local-" + std::to_string(after));
    request->set_stable_id(after);
    // The call takes the request out of the caller's pointer, which is null afterwards.
    EXPECT_EQ(DeleteItemAndWait(harness.store(), context, &request, false), SUCCESS);
    EXPECT_EQ(request, nullptr);
    // A deleted item answers DELETED_RESOURCE, unlike the id that was never stored, which gave
    // UNAVAILABLE_RESOURCE above.
    EXPECT_EQ(GetItemByStableIdAndWait(harness.store(), context, &item, after), DELETED_RESOURCE);
    EXPECT_EQ(item, nullptr);

    // The harness may have no async store, and this call needs one.
    if (harness.async_store() != nullptr) {
      EXPECT_EQ(MarkStableIdAsLocalAndWait(harness.async_store(), context, stable_ids[0], true),
                SUCCESS);
    }
  });
}

TEST_P(SyncTaskTest, ForwardersPassCallsAndAnswersThrough) {
  SyncStoreHarness harness(GetParam());
  RunFlow(&harness, [&](ExecutionContext* context) {
    LocalStore* store = harness.store();
    // Without a type argument CallAndWait has no output and hands back just the status.
    EXPECT_EQ(CallAndWait<>(context,
                            [&](auto answer) {
                              store->PersistPrefetchedCloudIds({"id-b", "id-a", "id-c"}, answer);
                            }),
              SUCCESS);
    std::vector<std::string> taken;
    EXPECT_EQ(CallAndWait<std::vector<std::string>>(
                  context, [&](auto answer) { store->TakePrefetchedCloudIds(2, answer); }, &taken),
              SUCCESS);
    // The ids went in as b, a, c; taking two gives a and b, so they come out in sorted order and
    // not in the order they were stored.
    EXPECT_EQ(taken, (std::vector<std::string>{"id-a", "id-b"}));

    std::vector<int64_t> stable_ids;
    ASSERT_EQ(MergeStableIdsAndWait(store, context, &stable_ids, {"cloud-x"}), SUCCESS);
    using IdMap = std::unordered_map<int64_t, std::string>;
    IdMap ids;
    EXPECT_EQ(CallAndWait<IdMap>(
                  context, [&](auto answer) { store->GetItemIds({stable_ids[0]}, answer); }, &ids),
              SUCCESS);
    // operator[] inserts an empty string for a missing key, so an absent id fails this comparison
    // instead of throwing.
    EXPECT_EQ(ids[stable_ids[0]], "cloud-x");

    fenwel::ds::ItemQueryRequest query;
    EXPECT_EQ(
        CallAndWait<>(context, [&](auto answer) { store->StoreQuery(query, true, 50, answer); }),
        SUCCESS);
  });
}

TEST_P(SyncTaskTest, StoreCallsOnACancelledContextReturnInterruptedWithoutCalling) {
  SyncStoreHarness harness(GetParam());
  std::vector<Status> statuses;
  auto request = std::make_unique<MutateItemRequest>();
  int64_t untouched = 77;
  // Started directly because RunFlow would wait for the flow to end, and this one stays suspended
  // until CancelAll.
  harness.Start([&](ExecutionContext* context) {
    ExecutionContextToken never_answered;
    // Nothing resumes this token, so the yield returns through cancellation and both store calls
    // below run on a cancelled context.
    context->Yield(&never_answered);
    statuses.push_back(IncrementLocalCounterAndWait(harness.store(), context, &untouched, 1));
    statuses.push_back(DeleteItemAndWait(harness.store(), context, &request, false));
  });
  harness.CancelAll();
  harness.Drain();
  EXPECT_EQ(statuses, (std::vector<Status>{INTERRUPTED, INTERRUPTED}));
  // The starting value survives, so the interrupted call wrote no output. The delete request is
  // still consumed, although its call also returned INTERRUPTED.
  EXPECT_EQ(untouched, 77);
  EXPECT_EQ(request, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncTaskTest,
                         ::testing::Values(StoreAnswers::kInsideCall,
                                           StoreAnswers::kFromStoreThread),
                         [](const auto& info) { return testing::StoreAnswersName(info.param); });

// An answer given inside the call: the wait returns at once with it.
class AnsweringInsideTheCall {
 public:
  // Passes a value along with a failure too: key 3 gives SUCCESS and "value 3", key -1 gives
  // UNAVAILABLE_RESOURCE and "value -1".
  void Lookup(int64_t key, std::function<void(Status, std::string)> done) {
    ++calls;
    done(key > 0 ? SUCCESS : UNAVAILABLE_RESOURCE, "value " + std::to_string(key));
  }
  int calls = 0;
};

TEST(CallAndWaitTest, AnAnswerInsideTheCallIsReturnedWithoutSuspending) {
  ExecutionContextPool pool;
  AnsweringInsideTheCall store;
  std::vector<std::pair<Status, std::string>> seen;
  bool ended = false;
  pool.Run([&](ExecutionContext* context) {
    for (int64_t key : {3, -1}) {
      std::string value;
      Status status = CallAndWait<std::string>(
          context, [&](auto answer) { store.Lookup(key, std::move(answer)); }, &value);
      // Records the value whatever the status, which shows that CallAndWait delivers the output of
      // a failed answer as well.
      seen.emplace_back(status, value);
    }
    ended = true;
  });
  // No runner is pumped here, so `ended` can be true at this point only if the flow ran through
  // inside pool.Run.
  EXPECT_TRUE(ended);
  EXPECT_EQ(store.calls, 2);
  EXPECT_EQ(seen, (std::vector<std::pair<Status, std::string>>{
                      {SUCCESS, "value 3"}, {UNAVAILABLE_RESOURCE, "value -1"}}));
}

TEST(SyncTaskNameTest, HashIsTheDevicesStringHashAndEqualityNeedsTheText) {
  // Literal expected hashes, so a changed hash function fails here even if it still agrees with
  // itself.
  struct {
    const char* name;
    uint32_t hash;
  } const cases[] = {
      {"", 0x0u},
      {"a", 0x2550b18cu},
      {"CommitTask", 0x7328f8aau},
      {"startup-FetchTask", 0xd41e2cbdu},
      {"MergeTask", 0xba222578u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SyncTaskName(c.name).hash(), c.hash) << c.name;
  }
  // The same text built in separate buffers must compare equal, so equality cannot rest on the
  // pointer.
  EXPECT_EQ(SyncTaskName("MergeTask"), SyncTaskName(std::string("Merge") + "Task"));
  EXPECT_NE(SyncTaskName("MergeTask"), SyncTaskName("ResetCache-MergeTask"));
  // A pair with one hash: still two names.
  const SyncTaskName first("Task504118");
  const SyncTaskName second("Task780502");
  EXPECT_EQ(first.hash(), 0xd33f05f6u);
  EXPECT_EQ(first.hash(), second.hash());
  EXPECT_NE(first, second);
  // Bytes after a zero count: the hash covers the whole name.
  EXPECT_NE(SyncTaskName(std::string("a\0b", 3)).hash(),
            SyncTaskName(std::string("a\0c", 3)).hash());
}

}  // namespace
}  // namespace brannic
