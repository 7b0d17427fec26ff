// Queueing local operations on a real table: what is appended, what merges into the item's
// waiting operation, and what drops an item that never reached the cloud; the content cache's
// dirty counts follow the transaction's outcome.
#include <algorithm>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "client/sync/operation_util.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/file_content_cache.h"
#include "testing/filesync/sync_store_harness.h"

namespace brannic {
namespace {

using fenwel::ds::Item;

// Longest age, in milliseconds, at which a waiting create can still be dropped together with its
// trash. Tests step to 1000 for inside and to kWindowMs + 1 for outside.
constexpr int64_t kWindowMs = 60000;

// Builds one side of an operation, the item before or after the change. The helpers below differ
// mainly in which sides they fill in.
Item State(int64_t stable_id, std::vector<int64_t> parents, const std::string& title = "t") {
  Item item;
  item.set_id("");
  item.set_stable_id(stable_id);
  item.set_title(title);
  for (int64_t parent : parents) item.add_parent_stable_id(parent);
  return item;
}

// A create has a final item and no initial one. The collapse test relies on this to show that an
// operation is still a create after updates were merged into it.
Operation Create(int64_t stable_id, std::vector<int64_t> parents = {},
                 const std::string& mime = "text/plain") {
  Operation op;
  op.set_stable_id(stable_id);
  *op.mutable_final_item() = State(stable_id, parents);
  op.mutable_final_item()->set_mime_type(mime);
  return op;
}

// Has both sides, so the change is whatever differs between them: the titles for a rename, the
// parents for a move. Equal sides with nothing else set describe no change.
Operation Update(int64_t stable_id, const std::string& from, const std::string& to,
                 std::vector<int64_t> before = {}, std::vector<int64_t> after = {}) {
  Operation op;
  op.set_stable_id(stable_id);
  *op.mutable_initial_item() = State(stable_id, before, from);
  *op.mutable_final_item() = State(stable_id, after, to);
  return op;
}

// Title and parents are the same on both sides, which leaves the trashed flag as the only change.
Operation Trash(int64_t stable_id, std::vector<int64_t> parents = {}) {
  Operation op = Update(stable_id, "t", "t", parents, parents);
  op.mutable_final_item()->set_trashed(true);
  return op;
}

// The reverse of a create: an initial item and no final one.
Operation Delete(int64_t stable_id) {
  Operation op;
  op.set_stable_id(stable_id);
  *op.mutable_initial_item() = State(stable_id, {});
  return op;
}

// Both sides are equal, so the content entry is all that this operation brings. The entry id is
// also the key of the dirty count in the cache.
Operation Upload(int64_t stable_id, int64_t entry) {
  Operation op = Update(stable_id, "t", "t");
  op.mutable_content_upload()->mutable_content_entry()->set_id(entry);
  return op;
}

// Collects the reported ages in order, so tests can check both the values and how many times a
// trash was measured against a create.
class AgeMetrics : public MetricsDelegate {
 public:
  void RecordDroppedCreateAge(int64_t age_ms) override { ages.push_back(age_ms); }
  std::vector<int64_t> ages;
};

// Each test runs once for every way the store can answer, as listed at the end. The members are
// public because the case lambdas reach `Add` and `clock_` through a LocalOperationTest pointer,
// which protected access would refuse inside a derived test class.
class LocalOperationTest : public ::testing::TestWithParam<testing::StoreAnswers> {
 public:
  using Body = std::function<Status(OperationQueue*, TransactionHelper*)>;

  // Runs `body` on the acquired queue inside one transaction, which commits when the body
  // and the release succeed; the transaction's status.
  Status InTransaction(const Body& body) {
    Status result = UNKNOWN_STATUS;
    bool done = false;
    harness_.Start([&](ExecutionContext* context) {
      TransactionHelper helper(harness_.store());
      // Whatever this lambda returns decides the transaction. A failure from acquiring, from the
      // body or from releasing is passed out unchanged, so a test can force a rollback by
      // returning an error from its body.
      result = helper.RunInTransaction(nullptr, context, [&](ExecutionContext* context) {
        std::unique_ptr<OperationQueue> queue;
        Status status = AcquireOperationQueue(harness_.store(), nullptr, &queue, context);
        if (status != SUCCESS) return status;
        // The body gets the helper because AddLocalOperation needs the running transaction: some
        // of its cache changes must wait for the commit or be undone on a rollback.
        status = body(queue.get(), &helper);
        if (status != SUCCESS) return status;
        return ReleaseOperationQueue(&queue, harness_.store(), context);
      });
      done = true;
    });
    // The lambdas above refer to locals of this call, so it must not return before `done` is set.
    harness_.RunUntil([&] { return done; });
    return result;
  }
  // Takes the operation by value because AddLocalOperation wants a pointer to one; the caller's
  // own object is left as it was. Pass `dropped` to learn whether the item was removed instead of
  // queued.
  Status Add(Operation op, OperationQueue* queue, TransactionHelper* helper,
             bool* dropped = nullptr, bool collapse_moves = false) {
    return AddLocalOperation(kWindowMs, collapse_moves, &op, queue, &cache_, helper, &metrics_,
                             dropped, &clock_);
  }
  // The item's operations as the table holds them after the last commit.
  std::vector<Operation> Stored(int64_t stable_id) {
    std::vector<Operation> ops;
    InTransaction([&](OperationQueue* queue, TransactionHelper*) {
      // Copies the operations out, since the queue object belongs to the transaction and is gone
      // when it ends.
      for (auto position : queue->GetOperationsForItem(stable_id)) ops.push_back(*position);
      return SUCCESS;
    });
    return ops;
  }

  testing::SyncStoreHarness harness_{GetParam()};
  testing::FileContentCache cache_;
  testing::FakeClock clock_;
  AgeMetrics metrics_;
};

TEST_P(LocalOperationTest, TrashInsideTheWindowDropsTheItemAndItsUploadAfterCommit) {
  bool dropped = false;
  ASSERT_EQ(InTransaction([&](OperationQueue* queue, TransactionHelper* helper) {
              // The item and its upload are queued in the same transaction as the trash, so
              // nothing has been sent when the trash arrives.
              EXPECT_EQ(Add(Create(5), queue, helper), SUCCESS);
              EXPECT_EQ(Add(Upload(5, 9), queue, helper), SUCCESS);
              EXPECT_EQ(cache_.dirty_count(9), 1);
              // At 1000 ms the create is well inside the 60000 ms window, and the same figure must
              // come back as the reported age.
              clock_.AdvanceMillis(1000);
              EXPECT_EQ(Add(Trash(5), queue, helper, &dropped), SUCCESS);
              EXPECT_FALSE(queue->HasOperationsForItem(5));
              // Lowered only once the removal is committed.
              EXPECT_EQ(cache_.dirty_count(9), 1);
              return SUCCESS;
            }),
            SUCCESS);
  EXPECT_TRUE(dropped);
  EXPECT_EQ(cache_.dirty_count(9), 0);
  EXPECT_EQ(metrics_.ages, std::vector<int64_t>{1000});
  EXPECT_TRUE(Stored(5).empty());
}

TEST_P(LocalOperationTest, ARolledBackUploadTakesItsCountBack) {
  EXPECT_EQ(InTransaction([&](OperationQueue* queue, TransactionHelper* helper) {
              EXPECT_EQ(Add(Upload(5, 9), queue, helper), SUCCESS);
              // The count goes up as soon as the upload is added, before the outcome is known. The
              // error returned next must bring it back to 0, or the entry would stay dirty with no
              // upload waiting for it.
              EXPECT_EQ(cache_.dirty_count(9), 1);
              return GENERIC_ERROR;
            }),
            GENERIC_ERROR);
  EXPECT_EQ(cache_.dirty_count(9), 0);
  EXPECT_TRUE(Stored(5).empty());
}

// One reason for which a trash may not simply drop a queued create, with the queue that brings it
// about.
struct KeptCase {
  const char* name;
  // Fills an empty queue with the create of item 5 and whatever forces it to be kept; the test
  // then adds the trash.
  std::function<void(LocalOperationTest*, OperationQueue*, TransactionHelper*)> before;
  size_t operations;    // of item 5 after the trash
  bool create_trashed;  // the trash merged into the create
};

TEST_P(LocalOperationTest, TheTrashStaysWhenTheCreateMustGoOut) {
  const std::vector<KeptCase> cases = {
      {"the create is older than the window",
       [](LocalOperationTest* t, OperationQueue* q, TransactionHelper* h) {
         t->Add(Create(5), q, h);
         // One millisecond past the window. The create can no longer be dropped, but it can still
         // take the trash in, so one operation remains and its final item is trashed.
         t->clock_.AdvanceMillis(kWindowMs + 1);
       },
       1, true},
      {"the create is being pushed",
       [](LocalOperationTest* t, OperationQueue* q, TransactionHelper* h) {
         t->Add(Create(5), q, h);
         // A delta with just the state, applied to the waiting create. An operation already being
         // sent must not change underneath, so the trash is queued behind it as a second one.
         Operation processing;
         processing.set_state(Operation::PROCESSING);
         q->AddOperation(q->GetOperationsForItem(5)[0], processing);
       },
       2, false},
      {"the create is a copy",
       [](LocalOperationTest* t, OperationQueue* q, TransactionHelper* h) {
         Operation copy = Create(5);
         // Item 5 is itself made from item 77, so its create is a copy. It is kept as it is and
         // the trash follows it.
         copy.set_source_item_stable_id(77);
         t->Add(copy, q, h);
       },
       2, false},
      {"the folder holds a queued child",
       [](LocalOperationTest* t, OperationQueue* q, TransactionHelper* h) {
         t->Add(Create(5, {}, kFolderMimeType), q, h);
         // Item 6 names folder 5 as its parent. Dropping the folder's create would leave that
         // child queued under a parent that is never made.
         t->Add(Create(6, {5}), q, h);
       },
       2, false},
      {"a queued copy is made from it",
       [](LocalOperationTest* t, OperationQueue* q, TransactionHelper* h) {
         t->Add(Create(5), q, h);
         Operation copy = Create(6);
         // Here item 5 is the source and item 6 the copy. The source has to exist before the copy
         // can be made, so its create must go out.
         copy.set_source_item_stable_id(5);
         t->Add(copy, q, h);
       },
       2, false},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool dropped = false;
    ASSERT_EQ(InTransaction([&](OperationQueue* queue, TransactionHelper* helper) {
                // Each case in a queue of its own.
                while (queue->Size() > 0) queue->Erase(queue->begin());
                c.before(this, queue, helper);
                return Add(Trash(5), queue, helper, &dropped);
              }),
              SUCCESS);
    EXPECT_FALSE(dropped);
    const std::vector<Operation> ops = Stored(5);
    ASSERT_EQ(ops.size(), c.operations);
    // The first operation is the create. It is trashed only in the first case, where the trash was
    // merged; in the others it must stay unchanged.
    EXPECT_EQ(ops[0].final_item().trashed(), c.create_trashed);
  }
  // Every create or copy the trash waits for is measured, kept or not.
  EXPECT_EQ(metrics_.ages.size(), cases.size());
}

TEST_P(LocalOperationTest, UpdatesCollapseIntoTheWaitingOperation) {
  ASSERT_EQ(InTransaction([&](OperationQueue* queue, TransactionHelper* helper) {
              // A create absorbs later updates.
              Add(Create(1), queue, helper);
              // Both updates end up in the create: the last title wins and no initial item
              // appears, so the stored operation is one create titled "third".
              Add(Update(1, "t", "second"), queue, helper);
              Add(Update(1, "second", "third"), queue, helper);
              // An update back to the queued initial state leaves nothing, unless it marks a view.
              Add(Update(2, "a", "b"), queue, helper);
              // The first update goes from a to b and this one back to a, so the merged operation
              // would start and end alike and is removed.
              Add(Update(2, "b", "a"), queue, helper);
              Operation viewed = Update(3, "a", "b");
              // The same round trip as item 2, with this flag set on the first update. The flag is
              // worth sending by itself, so one operation stays.
              viewed.set_opaque_flag_11(true);
              Add(viewed, queue, helper);
              Add(Update(3, "b", "a"), queue, helper);
              // A delete is appended.
              Add(Update(4, "a", "b"), queue, helper);
              // The delete is not merged into the waiting update, so item 4 ends with two
              // operations.
              Add(Delete(4), queue, helper);
              // Two uploads of one entry are one operation and one count; another entry is not.
              EXPECT_EQ(Add(Upload(5, 9), queue, helper), SUCCESS);
              // Repeats the upload of entry 9 and must not raise its count again. Together with
              // entry 10 that makes two operations and two calls to IncrementDirtyCount, where
              // three uploads were added.
              EXPECT_EQ(Add(Upload(5, 9), queue, helper), SUCCESS);
              EXPECT_EQ(Add(Upload(5, 10), queue, helper), SUCCESS);
              EXPECT_TRUE(HasQueuedContentUploadForEntry(*queue, 5, 10));
              EXPECT_FALSE(HasQueuedContentUploadForEntry(*queue, 5, 11));
              return SUCCESS;
            }),
            SUCCESS);
  ASSERT_EQ(Stored(1).size(), 1u);
  EXPECT_EQ(Stored(1)[0].final_item().title(), "third");
  EXPECT_FALSE(Stored(1)[0].has_initial_item());
  EXPECT_TRUE(Stored(2).empty());
  EXPECT_EQ(Stored(3).size(), 1u);
  EXPECT_EQ(Stored(4).size(), 2u);
  EXPECT_EQ(Stored(5).size(), 2u);
  EXPECT_EQ(cache_.dirty_count(9), 1);
  EXPECT_EQ(cache_.dirty_count(10), 1);
  EXPECT_EQ(cache_.CallsTo("IncrementDirtyCount").size(), 2u);
  // Every operation carries the time it was queued.
  EXPECT_EQ(Stored(1)[0].opaque_value_16(), clock_.WallMicros() / 1000);
}

// Whether `from` waits for operation `id`, through any chain of the operations given.
bool WaitsFor(const Operation& from, int64_t id, const std::vector<Operation>& all) {
  // Operations still to be looked at. There is no record of those already visited, so the search
  // relies on the predecessor links forming no cycle.
  std::vector<const Operation*> stack{&from};
  while (!stack.empty()) {
    const Operation* at = stack.back();
    stack.pop_back();
    for (int64_t predecessor : at->predecessor()) {
      // Compared before the lookup, so a direct wait is found even if the awaited operation is not
      // among those given. Longer chains are followed only through operations in `all`.
      if (predecessor == id) return true;
      for (const Operation& op : all) {
        if (op.id() == predecessor) stack.push_back(&op);
      }
    }
  }
  return false;
}

// A copy is made from its source as the user copied it: each later change of the source waits
// for the copy and folds into nothing the copy waits for, also when it waits for the copy through
// a write of the source queued after the copy.
TEST_P(LocalOperationTest, ASourceChangedAfterItsCopyWaitsForTheCopy) {
  // The values index `names`, so both lists have to keep the same order.
  enum Change { kRename, kMove, kTrash, kWrite, kDelete };
  const char* names[] = {"rename", "move", "trash", "write", "delete"};
  int64_t source = 100;
  for (Change change : {kRename, kMove, kTrash, kWrite, kDelete}) {
    for (bool earlier : {false, true}) {
      for (bool written : {false, true}) {
        SCOPED_TRACE(std::string(names[change]) + (earlier ? " after a queued rename" : "") +
                     (written ? " after a write queued after the copy" : ""));
        // All 20 combinations share one table. Stepping by 10 gives each its own pair of items,
        // 110 and 111 for the first, so earlier rounds cannot add operations or predecessors.
        source += 10;
        const int64_t copy = source + 1;
        int64_t copy_id = 0;
        int64_t earlier_id = 0;
        ASSERT_EQ(InTransaction([&](OperationQueue* queue, TransactionHelper* helper) {
                    if (earlier) {
                      EXPECT_EQ(Add(Update(source, "t", "first", {7}, {7}), queue, helper),
                                SUCCESS);
                      // Read right after the add, while the rename is still the last operation in
                      // the queue.
                      earlier_id = queue->back().id();
                    }
                    Operation made = Create(copy, {7});
                    // The copy is a create of another item that names the source. This link, not a
                    // shared stable id, is what later changes of the source have to be ordered by.
                    made.set_source_item_stable_id(source);
                    EXPECT_EQ(Add(made, queue, helper), SUCCESS);
                    copy_id = queue->back().id();
                    if (written) {
                      // A write queued behind the copy. The change that follows may wait only for
                      // this write, which is why the final check follows chains instead of direct
                      // predecessors.
                      EXPECT_EQ(Add(Upload(source, 30), queue, helper), SUCCESS);
                    }
                    switch (change) {
                      case kRename:
                        return Add(Update(source, "first", "second", {7}, {7}), queue, helper);
                      case kMove:
                        // Collapsing of moves is switched on here, the setting under which a move
                        // could fold into the earlier rename. It still must not, because the copy
                        // waits for that rename.
                        return Add(Update(source, "first", "first", {7}, {8}), queue, helper,
                                   nullptr, true);
                      case kTrash: {
                        Operation trash = Update(source, "first", "first", {7}, {7});
                        trash.mutable_final_item()->set_trashed(true);
                        return Add(trash, queue, helper);
                      }
                      case kWrite:
                        // Entry 40 differs from the entry 30 used above, so this upload cannot be
                        // taken for a repeat of the earlier one and merged into it.
                        return Add(Upload(source, 40), queue, helper);
                      case kDelete:
                        return Add(Delete(source), queue, helper);
                    }
                    return SUCCESS;
                  }),
                  SUCCESS);
        const std::vector<Operation> ops = Stored(source);
        // The change always stays an operation of its own. With both the rename and the write
        // queued there are three for the source; with neither there is one.
        ASSERT_EQ(ops.size(), 1u + (earlier ? 1u : 0u) + (written ? 1u : 0u));
        if (earlier) {
          // The operation the copy waits for must be just as it was queued. Had the change been
          // folded into it, the copy would be made from the new title, place or trashed state.
          EXPECT_EQ(ops[0].id(), earlier_id);
          EXPECT_EQ(ops[0].final_item().title(), "first");
          EXPECT_FALSE(ops[0].final_item().trashed());
          ASSERT_EQ(ops[0].final_item().parent_stable_id_size(), 1);
          EXPECT_EQ(ops[0].final_item().parent_stable_id(0), 7);
        }
        const std::vector<Operation> copies = Stored(copy);
        ASSERT_EQ(copies.size(), 1u);
        // The copy waits for the earlier rename and for nothing else; its parent 7 has no
        // operation in the queue.
        EXPECT_EQ(copies[0].predecessor_size(), earlier ? 1 : 0);
        std::vector<Operation> all = ops;
        all.push_back(copies[0]);
        const Operation& later = ops.back();
        EXPECT_GT(later.id(), copy_id);
        // The id check alone would show only that the change was queued later. This shows that it
        // is bound to the copy, directly or through the write.
        EXPECT_TRUE(WaitsFor(later, copy_id, all));
      }
    }
  }
}

// A folder holding a copy's source, deleted or trashed after the copy was queued, takes the
// source with it: it waits for the copy too, however deep the source lies.
TEST_P(LocalOperationTest, AFolderAboveACopysSourceWaitsForTheCopy) {
  enum Change { kDelete, kTrash };
  const char* names[] = {"delete", "trash"};
  int64_t top = 200;
  for (Change change : {kDelete, kTrash}) {
    for (bool deep : {false, true}) {
      SCOPED_TRACE(std::string(names[change]) + (deep ? " two levels up" : " of the parent"));
      // Each round uses a fresh block of ids: 210 to 213 in the first, for the outer folder, the
      // inner folder, the source and the copy.
      top += 10;
      const int64_t inner = top + 1;
      const int64_t source = top + 2;
      const int64_t copy = top + 3;
      // Deep rounds act on `top`, which is two levels above the source; the others act on `inner`,
      // its direct parent.
      const int64_t folder = deep ? top : inner;
      int64_t copy_id = 0;
      ASSERT_EQ(InTransaction([&](OperationQueue* queue, TransactionHelper* helper) {
                  // The places as the queue learns them: the source in `inner`, `inner` in `top`.
                  EXPECT_EQ(Add(Update(inner, "t", "inner", {top}, {top}), queue, helper), SUCCESS);
                  // This rename leaves the parents equal on both sides. It is queued for the place
                  // it mentions, which ties the source to `inner`.
                  EXPECT_EQ(Add(Update(source, "t", "first", {inner}, {inner}), queue, helper),
                            SUCCESS);
                  Operation made = Create(copy, {7});
                  made.set_source_item_stable_id(source);
                  EXPECT_EQ(Add(made, queue, helper), SUCCESS);
                  copy_id = queue->back().id();
                  if (change == kDelete) return Add(Delete(folder), queue, helper);
                  // Neither the trash nor the delete says what the folder holds. The link down to
                  // the source has to come from the parents named in the operations queued above.
                  Operation trash = Update(folder, "t", "t", {}, {});
                  trash.mutable_final_item()->set_trashed(true);
                  return Add(trash, queue, helper);
                }),
                SUCCESS);
      const std::vector<Operation> ops = Stored(folder);
      ASSERT_FALSE(ops.empty());
      const Operation& later = ops.back();
      EXPECT_GT(later.id(), copy_id);
      // Unlike the test before, this looks for the copy among the direct predecessors, so a wait
      // through some other operation would not satisfy it.
      EXPECT_NE(std::find(later.predecessor().begin(), later.predecessor().end(), copy_id),
                later.predecessor().end());
    }
  }
}

// A copy into a folder the cloud has not made yet waits for the folder's create, as a create does:
// sent first, it named a parent with no cloud id and was refused for good.
TEST_P(LocalOperationTest, ACopyIntoANewFolderWaitsForTheFolder) {
  for (bool deep : {false, true}) {
    SCOPED_TRACE(deep ? "a new folder in a new folder" : "a new folder");
    // Separate id ranges keep the two rounds apart. In the shallow round 311 is only a base
    // number: no operation is queued for it, and the folder is 312.
    const int64_t outer = deep ? 301 : 311;
    const int64_t folder = outer + 1;
    const int64_t copy = outer + 2;
    std::vector<int64_t> creates;
    int64_t copy_id = 0;
    ASSERT_EQ(InTransaction([&](OperationQueue* queue, TransactionHelper* helper) {
                if (deep) {
                  EXPECT_EQ(Add(Create(outer, {}, kFolderMimeType), queue, helper), SUCCESS);
                  creates.push_back(queue->back().id());
                }
                EXPECT_EQ(
                    Add(Create(folder, deep ? std::vector<int64_t>{outer} : std::vector<int64_t>{},
                               kFolderMimeType),
                        queue, helper),
                    SUCCESS);
                // In both rounds the folder's own create is added last, so `creates.back()` is the
                // one the copy has to wait for.
                creates.push_back(queue->back().id());
                Operation made = Create(copy, {folder});
                // Item 99 has no operation in the queue, so any wait found on the copy comes from
                // its parent and not from its source.
                made.set_source_item_stable_id(99);
                EXPECT_EQ(Add(made, queue, helper), SUCCESS);
                copy_id = queue->back().id();
                return SUCCESS;
              }),
              SUCCESS);
    const std::vector<Operation> ops = Stored(copy);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].id(), copy_id);
    // Waiting for the folder's create is enough: it waits for the outer one.
    EXPECT_NE(std::find(ops[0].predecessor().begin(), ops[0].predecessor().end(), creates.back()),
              ops[0].predecessor().end());
  }
}

TEST_P(LocalOperationTest, AMoveMergesOnlyIntoTheOperationItWaitsForLast) {
  for (bool collapse_moves : {false, true}) {
    SCOPED_TRACE(collapse_moves);
    // Each round has its own item and folder, 10 and 11 or 20 and 21, as the queue keeps what the
    // first round committed.
    const int64_t item = collapse_moves ? 20 : 10;
    const int64_t folder = item + 1;
    ASSERT_EQ(InTransaction([&](OperationQueue* queue, TransactionHelper* helper) {
                Add(Update(item, "a", "renamed"), queue, helper);
                Add(Create(folder, {}, kFolderMimeType), queue, helper);
                // The title already is the renamed one on both sides, so this changes only the
                // parents. The new folder's create stands between the rename and this move in the
                // queue.
                return Add(Update(item, "renamed", "renamed", {}, {folder}), queue, helper, nullptr,
                           collapse_moves);
              }),
              SUCCESS);
    // The move waits last for the new folder, another item: it stays on its own.
    const std::vector<Operation> ops = Stored(item);
    // Without collapsing, the rename and the move are stored as two operations; with it, one is
    // left. Either way the last one names the new folder as its only parent.
    ASSERT_EQ(ops.size(), collapse_moves ? 1u : 2u);
    EXPECT_EQ(ops.back().final_item().parent_stable_id_size(), 1);
  }
}

// Runs every test with the store answering inside the call and again from its own thread, so that
// neither order of answers is taken for granted. The suffix in the test name tells which one
// failed.
INSTANTIATE_TEST_SUITE_P(Answers, LocalOperationTest,
                         ::testing::Values(testing::StoreAnswers::kInsideCall,
                                           testing::StoreAnswers::kFromStoreThread),
                         [](const auto& info) { return testing::StoreAnswersName(info.param); });

}  // namespace
}  // namespace brannic
