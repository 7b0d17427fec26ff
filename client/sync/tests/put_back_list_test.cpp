// Operations cut off mid-send put back on the real store: by the start-up, inside a push's own
// transaction, and in a transaction of their own. Each counts the cut try and waits its back-off,
// so a process killed in every try still ends at the bound, where the user is told.
#include "client/sync/put_back_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sync/activity_reporter.h"
#include "client/sync/operation_queue/operation_queue.h"
#include "client/sync/operation_retry.h"
#include "client/sync/operation_util.h"
#include "client/sync/tests/commit_test_support.h"
#include "testing/filesync/recording_engine_delegate.h"

namespace brannic {
namespace {

using fenwel::ds::Item;

enum Path { kStartUp, kInPushTransaction, kOwnTransaction };

// One operation of each kind, each on an item of its own.
std::vector<Operation> EveryKind() {
  auto item = [](const std::string& title) {
    Item made;
    made.set_title(title);
    made.set_mime_type("text/plain");
    return made;
  };
  std::vector<Operation> kinds(5);
  kinds[0].set_stable_id(101);  // a create
  *kinds[0].mutable_final_item() = item("made.txt");
  kinds[1].set_stable_id(102);  // a copy
  kinds[1].set_source_item_stable_id(90);
  *kinds[1].mutable_final_item() = item("copy.txt");
  kinds[2].set_stable_id(103);  // a rename
  *kinds[2].mutable_initial_item() = item("old.txt");
  *kinds[2].mutable_final_item() = item("new.txt");
  kinds[3].set_stable_id(104);  // a delete
  *kinds[3].mutable_initial_item() = item("gone.txt");
  kinds[4].set_stable_id(105);  // a content upload
  kinds[4].mutable_content_upload()->mutable_content_entry()->set_id(7);
  // Each item has its id, so a queue read back from the table is whole.
  for (Operation& operation : kinds) {
    const std::string id = "item" + std::to_string(operation.stable_id());
    if (operation.has_initial_item()) {
      operation.mutable_initial_item()->set_stable_id(operation.stable_id());
      operation.mutable_initial_item()->set_id(id);
    }
    if (operation.has_final_item()) {
      operation.mutable_final_item()->set_stable_id(operation.stable_id());
      operation.mutable_final_item()->set_id(id);
    }
  }
  return kinds;
}

class PutBackTest : public ::testing::Test {
 protected:
  PutBackTest() {
    retries_.backoff.set_initial_delay_ms(100);
    retries_.backoff.set_max_delay_ms(1000);
    retries_.backoff.set_multiplier(2);
    retries_.clock = &store_.clock();
    retries_.reporter = &reporter_;
    store_.set_event_log(&reporter_);
  }

  // Queues every kind PROCESSING after `tries` counted tries, and one QUEUED beside them.
  std::vector<int64_t> QueueCutOff(int32_t tries) {
    std::vector<int64_t> ids;
    EXPECT_EQ(
        store_.InTransaction([&](OperationQueue* queue, TransactionHelper*, ExecutionContext*) {
          for (Operation operation : EveryKind()) {
            operation.set_state(Operation::PROCESSING);
            if (tries > 0) operation.set_retry_count(tries);
            Status status = queue->AddOperation(queue->end(), std::move(operation));
            if (status != SUCCESS) return status;
            ids.push_back(queue->back().id());
          }
          Operation waiting = EveryKind()[2];
          waiting.set_stable_id(106);
          waiting.mutable_initial_item()->set_stable_id(106);
          waiting.mutable_final_item()->set_stable_id(106);
          waiting.set_retry_count(3);
          return queue->AddOperation(queue->end(), std::move(waiting));
        }),
        SUCCESS);
    return ids;
  }

  // Whether the put-back's transaction committed.
  bool PutBackBy(Path path, const std::vector<int64_t>& ids) {
    PutBackOperations operations;
    for (int64_t id : ids) operations.emplace(id, "");
    if (path == kOwnTransaction) {
      bool done = false;
      store_.harness().Start([&](ExecutionContext* context) {
        PutBack(operations, retries_, store_.store(), &list_, context);
        done = true;
      });
      store_.harness().RunUntil([&] { return done; });
      return list_.Pending().empty();
    }
    return store_.InTransaction(
               [&](OperationQueue* queue, TransactionHelper*, ExecutionContext* context) {
                 return path == kStartUp
                            ? PutBackAllInQueue(retries_, queue)
                            : PutBackInQueue(operations, retries_, queue, store_.store(), context);
               }) == SUCCESS;
  }

  // The stored states of the operations QueueCutOff cut off, in queue order.
  std::vector<int> CutOffStates() {
    std::vector<int> states;
    for (const Operation& operation : store_.Queue()) {
      if (operation.stable_id() != 106) states.push_back(operation.state());
    }
    return states;
  }

  void EmptyQueue() {
    ASSERT_EQ(
        store_.InTransaction([](OperationQueue* queue, TransactionHelper*, ExecutionContext*) {
          while (queue->Size() > 0) queue->Erase(queue->begin());
          return SUCCESS;
        }),
        SUCCESS);
  }

  // Failures the user has been told of.
  int Told() const {
    int told = 0;
    for (const SyncEngineActivityNotification& note : delegate_.activities) {
      told += note.has_item_event() && note.item_event().type() == ItemEvent::ITEM_EVENT_4 &&
              note.item_event().status() != fenwel::ds::SUCCESS;
    }
    return told;
  }

  testing::CommitStore store_;
  testing::RecordingEngineDelegate delegate_;
  ActivityReporter reporter_{&delegate_, &store_.cache()};
  PutBackRetries retries_;
  PutBackList list_;
};

// Every way a put-back runs, by name.
constexpr struct {
  const char* name;
  Path path;
} kPaths[] = {{"start-up", kStartUp},
              {"in the push's transaction", kInPushTransaction},
              {"in a transaction of its own", kOwnTransaction}};

TEST_F(PutBackTest, ACutTryCountsOnEveryPathUpToTheBound) {
  for (const auto& path : kPaths) {
    for (int32_t tries : {0, 7, static_cast<int32_t>(kMaxOperationRetries) - 1,
                          static_cast<int32_t>(kMaxOperationRetries)}) {
      SCOPED_TRACE(std::string(path.name) + ", tries before: " + std::to_string(tries));
      EmptyQueue();
      const std::vector<int64_t> ids = QueueCutOff(tries);
      ASSERT_EQ(ids.size(), EveryKind().size());
      delegate_.activities.clear();
      const int64_t now_ms = store_.clock().WallMicros() / 1000;

      ASSERT_TRUE(PutBackBy(path.path, ids));

      const std::vector<Operation> queue = store_.Queue();
      ASSERT_EQ(queue.size(), ids.size() + 1);
      const bool bound = tries == kMaxOperationRetries;
      for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(GetOperationType(queue[i]));
        EXPECT_EQ(queue[i].id(), ids[i]);
        // What a create or a copy asked for, the cloud may hold.
        EXPECT_EQ(IsCreateTheCloudMayHaveMade(queue[i]), i < 2);
        if (bound) {
          EXPECT_EQ(queue[i].state(), Operation::FAILED);
          EXPECT_EQ(queue[i].failure_source(), Operation::GENERAL_FAILURE);
          EXPECT_EQ(queue[i].failed_status(), fenwel::ds::TEMPORARILY_UNAVAILABLE);
          continue;
        }
        EXPECT_EQ(queue[i].state(), Operation::QUEUED);
        EXPECT_EQ(queue[i].retry_count(), tries + 1);
        EXPECT_EQ(queue[i].next_retry_millis(),
                  now_ms + RetryDelayMillis(retries_.backoff, tries + 1));
        EXPECT_FALSE(IsDueForRetry(queue[i], retries_.backoff, now_ms));
      }
      // One that was not being sent keeps its count.
      EXPECT_EQ(queue.back().state(), Operation::QUEUED);
      EXPECT_EQ(queue.back().retry_count(), 3);
      // Each is told once, a content upload by its change to failed.
      EXPECT_EQ(Told(), bound ? static_cast<int>(ids.size()) : 0);
    }
  }
}

// A put-back at the bound whose transaction fails at its commit tells nothing: the operations
// are still being sent as far as the store knows, and the put-back that goes again tells once.
TEST_F(PutBackTest, AGiveUpIsToldOnceItsPutBackIsCommitted) {
  for (const auto& path : kPaths) {
    SCOPED_TRACE(path.name);
    EmptyQueue();
    const std::vector<int64_t> ids = QueueCutOff(static_cast<int32_t>(kMaxOperationRetries));
    delegate_.activities.clear();
    store_.harness().sqlite()->commits_to_fail = 1;
    store_.harness().sqlite()->fail_commit = DATABASE_ERROR;
    EXPECT_FALSE(PutBackBy(path.path, ids));
    store_.harness().sqlite()->fail_commit = SUCCESS;
    EXPECT_EQ(CutOffStates(), std::vector<int>(ids.size(), Operation::PROCESSING));
    EXPECT_EQ(Told(), 0);

    // Again, as the next push or start does.
    ASSERT_TRUE(PutBackBy(path.path, ids));
    EXPECT_EQ(Told(), static_cast<int>(ids.size()));
    EXPECT_EQ(CutOffStates(), std::vector<int>(ids.size(), Operation::FAILED));
  }
}

}  // namespace
}  // namespace brannic
