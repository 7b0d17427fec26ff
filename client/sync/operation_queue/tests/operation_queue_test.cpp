/*
 * Drives the operation queue through the fixture's store, from adding, merging and erasing
 * operations to storing them and loading them back. Most tests run a lambda on a queue inside
 * WithQueue and then check three things that must agree: the links between operations, the table
 * writes collected so far, and what the event log was told. Tests of storing acquire and release
 * holders by hand in a flow, because a second acquisition without a release is what forces a read
 * of the table. ExpectSoundQueue closes most scenarios as a general check of the invariants, and
 * the last test applies it after each of a long run of random changes.
 */
#include <functional>
#include <random>

#include "client/sync/operation_queue/tests/queue_fixture.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using testing::ScopedLogCapture;

// Begins a facade transaction from inside a flow.
std::unique_ptr<LocalStore::Transaction> Begin(LocalStore* store, ExecutionContext* context) {
  // Lives in a shared_ptr held by both the flow and the callback, so the handle and the token stay
  // valid whichever of the two finishes last.
  struct Wait {
    std::unique_ptr<LocalStore::Transaction> handle;
    ExecutionContextToken token;
  };
  auto wait = std::make_shared<Wait>();
  // The status is not passed on; a caller learns of a failed begin from the handle it gets back,
  // which is why it must be checked before use.
  store->BeginTransaction(nullptr, [wait, context](Status, Handle handle) {
    wait->handle = std::move(handle);
    context->Resume(&wait->token);
  });
  // The flow is parked here until the callback resumes this token, and the handle is read after
  // that.
  context->Yield(&wait->token);
  return std::move(wait->handle);
}

// Returns what follows the fixed prefix in each log line that has it, in logging order. The prefix
// is 35 characters long with its trailing space, hence the offset: "Operation delta validation
// failed: predecessor links found." gives "predecessor links found.". Changing the prefix means
// changing the 35 as well.
std::vector<std::string> ValidationLines(testing::CapturingLogSink& sink) {
  std::vector<std::string> lines;
  for (const auto& line : sink.lines()) {
    const size_t at = line.text.find("Operation delta validation failed: ");
    if (at != std::string::npos) lines.push_back(line.text.substr(at + 35));
  }
  return lines;
}

// Follows one queue through both ways of getting it back: from the store, which kept the released
// object, and from the rows of the operations table. Both must show the same operations and links.
TEST_F(QueueTest, ReleaseStoresTheChangesAndTheNextAcquisitionsUseCacheThenTable) {
  EXPECT_EQ(WithQueue([](OperationQueue* queue) {
              EXPECT_EQ(queue->AddOperation(queue->end(), CreateOp(1, {}, kFolderMimeType)),
                        SUCCESS);
              EXPECT_EQ(queue->AddOperation(queue->end(), CreateOp(2, {1})), SUCCESS);
            }),
            SUCCESS);
  // The load, then each addition with the counts after it.
  EXPECT_EQ(Reported(), (std::vector<std::string>{"0 0", "1 1", "2 2"}));

  const std::map<int64_t, std::string> rows = StoredRows();
  ASSERT_EQ(rows.size(), 2u);
  // The folder was written when it was added and gained its successor with the second addition, so
  // its row must hold the later form.
  Operation folder;
  ASSERT_TRUE(folder.ParseFromString(rows.at(1)));
  EXPECT_EQ(Links(folder.successor()), std::set<int64_t>{2});

  InFlow([&](ExecutionContext* context) {
    std::unique_ptr<OperationQueue> cached;
    ASSERT_EQ(AcquireOperationQueue(facade_.get(), &log_, &cached, context), SUCCESS);
    // Acquired again without a release: the store holds no queue now, so the table is read.
    std::unique_ptr<OperationQueue> loaded;
    ASSERT_EQ(AcquireOperationQueue(facade_.get(), &log_, &loaded, context), SUCCESS);
    // A write still pending here would mean that the release left something behind, or that
    // loading counted as a change.
    for (OperationQueue* queue : {cached.get(), loaded.get()}) {
      ASSERT_EQ(queue->Size(), 2);
      EXPECT_EQ(Links(queue->FindOperation(2)->predecessor()), std::set<int64_t>{1});
      EXPECT_EQ(Links(queue->FindOperation(1)->successor()), std::set<int64_t>{2});
      EXPECT_TRUE(queue->pending_mutations().empty());
    }
    // New ids continue after the stored ones.
    EXPECT_EQ(loaded->AddOperation(loaded->end(), CreateOp(3, {1})), SUCCESS);
    EXPECT_EQ(loaded->back().id(), 3);
  });
  // The cached queue is no new load; the one read from the table is. Its addition was never
  // stored, so it is not told.
  EXPECT_EQ(Reported(), (std::vector<std::string>{"0 0", "1 1", "2 2", "2 2"}));
}

// Makes the table refuse one row during the release. The queue in memory is then ahead of the
// table, so it must not be kept, and the next holder has to start from the rows.
TEST_F(QueueTest, FailedReleaseDropsTheQueueAndTheNextOneIsRebuiltFromTheTable) {
  ASSERT_EQ(WithQueue([](OperationQueue* queue) {
              queue->AddOperation(queue->end(), CreateOp(1, {}, kFolderMimeType));
            }),
            SUCCESS);
  // Only the row with id 2 is refused. ABORT undoes the failing statement but leaves earlier
  // writes of the same transaction in place, so undoing those is left to the rollback below.
  Execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON operations WHEN NEW.id = 2 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  InFlow([&](ExecutionContext* context) {
    // This transaction spans the release. Adding the file also changes folder 1, and if that row
    // were written before row 2 is refused, the folder would name a successor that has no row; the
    // rollback takes both back.
    auto transaction = Begin(facade_.get(), context);
    ASSERT_TRUE(transaction);
    std::unique_ptr<OperationQueue> holder;
    ASSERT_EQ(AcquireOperationQueue(facade_.get(), &log_, &holder, context), SUCCESS);
    ASSERT_EQ(holder->AddOperation(holder->end(), CreateOp(2, {1})), SUCCESS);
    // Drops what was reported up to here, so the empty list expected after the release speaks for
    // the release alone.
    delegate_.activities.clear();
    EXPECT_NE(ReleaseOperationQueue(&holder, facade_.get(), context), SUCCESS);
    // With no queue kept by the store, the next acquisition has to read the table.
    EXPECT_FALSE(facade_->has_released_operation_queue());
    // The addition is not in the table: the user is not told of it.
    EXPECT_EQ(Reported(), std::vector<std::string>{});
    // Has to come before the next acquisition, which must see the rows as they were before the
    // failed release.
    transaction->Rollback(context);
  });
  Execute("DROP TRIGGER refuse;");
  InFlow([&](ExecutionContext* context) {
    std::unique_ptr<OperationQueue> holder;
    ASSERT_EQ(AcquireOperationQueue(facade_.get(), &log_, &holder, context), SUCCESS);
    ASSERT_EQ(holder->Size(), 1);
    // The folder's link to the refused write went with the rolled-back transaction.
    EXPECT_EQ(holder->begin()->successor_size(), 0);
    ExpectSoundQueue(holder.get());
  });
}

// One edit to an otherwise valid update of item 5, with the messages it must log, in order.
struct ValidationCase {
  const char* name;
  std::function<void(Operation*)> change;
  std::vector<std::string> messages;  // empty: the delta is accepted
};

// Each edit is tried both as a new operation and as a merge into a queued one, since both ways in
// must apply the same rules. A refused delta may leave no trace in the size, the collected writes
// or the operation it was aimed at.
TEST_F(QueueTest, DeltaValidationLogsEveryBrokenRuleAndRefusesWithoutChange) {
  auto props = [](fenwel::ds::Item* item) { item->add_property()->set_name("k"); };
  const std::vector<ValidationCase> cases = {
      {"initial properties",
       [&](Operation* op) { props(op->mutable_initial_item()); },
       {"initial item has local properties."}},
      {"final properties",
       [&](Operation* op) { props(op->mutable_final_item()); },
       {"final item has local properties."}},
      {"initial parent ids",
       [](Operation* op) { op->mutable_initial_item()->add_parent("p"); },
       {"initial item has parent item ids."}},
      {"final parent ids",
       [](Operation* op) { op->mutable_final_item()->add_parent("p"); },
       {"final item has parent item ids."}},
      {"predecessors", [](Operation* op) { op->add_predecessor(1); }, {"predecessor links found."}},
      {"successors", [](Operation* op) { op->add_successor(9); }, {"successor links found."}},
      {"item id", [](Operation* op) { op->set_item_id("cloud"); }, {"item id set on operation."}},
      {"source item id",
       [](Operation* op) { op->set_source_item_id("cloud"); },
       {"source item id set on operation."}},
      {"initial stable id",
       [](Operation* op) { op->mutable_initial_item()->clear_stable_id(); },
       {"initial item has no stable id."}},
      {"initial title",
       [](Operation* op) { op->mutable_initial_item()->set_title(""); },
       {"initial item title is empty."}},
      {"final stable id",
       [](Operation* op) { op->mutable_final_item()->clear_stable_id(); },
       {"final item has no stable id."}},
      {"final title",
       [](Operation* op) { op->mutable_final_item()->clear_title(); },
       {"final item title is empty."}},
      {"status without source",
       [](Operation* op) { op->set_failed_status(fenwel::ds::GENERIC_ERROR); },
       {"failed status is set but not failure source."}},
      {"source without status",
       [](Operation* op) { op->set_failure_source(Operation::GENERAL_FAILURE); },
       {"failure source is set but not failed status."}},
      {"final properties and empty initial title",
       [&](Operation* op) {
         // Two rules are broken at once and both messages are expected, so checking may not stop
         // at the first broken rule.
         props(op->mutable_final_item());
         op->mutable_initial_item()->set_title("");
       },
       {"final item has local properties.", "initial item title is empty."}},
      {"earlier rules still logged before a lone status",
       [&](Operation* op) {
         // The order matters here: the property rule is reported ahead of the rule on a lone
         // status.
         props(op->mutable_initial_item());
         op->set_failed_status(fenwel::ds::GENERIC_ERROR);
       },
       {"initial item has local properties.", "failed status is set but not failure source."}},
      {"a failure with its source is a failure record",
       [](Operation* op) {
         // Status and source together are accepted, while either one alone is refused by the two
         // cases further up.
         op->set_failed_status(fenwel::ds::PERMISSION_DENIED);
         op->set_failure_source(Operation::ACCESS_FAILURE);
       },
       {}},
      {"absent items count as empty", [](Operation* op) { op->clear_initial_item(); }, {}},
  };
  WithQueue([&](OperationQueue* queue) {
    // This create stays at begin() throughout and is the target of the merge passes; appended
    // deltas go behind it.
    ASSERT_EQ(queue->AddOperation(queue->end(), CreateOp(5, {})), SUCCESS);
    for (const ValidationCase& c : cases) {
      SCOPED_TRACE(c.name);
      for (bool merge : {false, true}) {
        ScopedLogCapture capture;
        // Built anew for each pass, because AddOperation takes the delta by move.
        Operation delta = UpdateOp(5, {}, {}, "new");
        c.change(&delta);
        // Taken again in each pass, as accepted cases before this one have added writes and
        // operations of their own.
        const size_t writes = queue->pending_mutations().size();
        const int32_t size = queue->Size();
        const std::string before = queue->begin()->SerializeAsString();
        const Status status =
            queue->AddOperation(merge ? queue->begin() : queue->end(), std::move(delta));
        // Compares the whole list, so an extra, missing or reordered message fails as well.
        EXPECT_EQ(ValidationLines(capture.sink()), c.messages);
        if (c.messages.empty()) {
          EXPECT_EQ(status, SUCCESS);
          // An accepted delta does change the queue, so the checks for an unchanged queue below do
          // not apply to it.
          continue;
        }
        EXPECT_EQ(status, INVALID_ARGUMENT);
        EXPECT_EQ(queue->pending_mutations().size(), writes);
        EXPECT_EQ(queue->Size(), size);
        EXPECT_EQ(queue->begin()->SerializeAsString(), before);
      }
    }
    ExpectSoundQueue(queue);
  });
}

// A sequence of operations to add and, for each, the earlier ones it must wait for. Indexes stand
// in for ids because all cases share one queue, where ids run on from case to case.
struct LinkCase {
  const char* name;
  std::vector<Operation> ops;
  std::vector<std::set<int>> predecessors;  // by index into `ops`
};

// All cases go into a single queue, with the item ids of case k moved up by k * 100 so that no
// case links to another. The last case has k = 8: its file 808 lies in folder 807, the store's map
// puts 807 in 801, and so the file must wait for the create of 801.
TEST_F(QueueTest, LinksFollowItemsAndTheirAncestors) {
  Operation copy = CreateOp(5, {});
  copy.set_source_item_stable_id(4);
  const std::vector<LinkCase> cases = {
      {"a file waits for its new folder",
       {CreateOp(1, {}, kFolderMimeType), CreateOp(2, {1})},
       {{}, {0}}},
      {"a second update waits for the first",
       {UpdateOp(3, {}, {}, "a"), UpdateOp(3, {}, {}, "b")},
       {{}, {0}}},
      {"a folder rename does not hold back its new child",
       {UpdateOp(1, {}, {}, "renamed"), CreateOp(2, {1})},
       {{}, {}}},
      {"a folder deletion does", {DeleteOp(1, {}), CreateOp(2, {1})}, {{}, {0}}},
      {"another item's content does not", {ContentOp(1, 9, {}), CreateOp(2, {1})}, {{}, {}}},
      {"a chain links to its nearest queued ancestor only",
       {CreateOp(1, {}, kFolderMimeType), CreateOp(2, {1}, kFolderMimeType), CreateOp(3, {2})},
       {{}, {0}, {1}}},
      {"a copy waits for its source", {CreateOp(4, {}), copy}, {{}, {0}}},
      {"a move waits for the folders it leaves and enters",
       {CreateOp(1, {}, kFolderMimeType), CreateOp(2, {}, kFolderMimeType), UpdateOp(6, {1}, {2})},
       {{}, {}, {0, 1}}},
      {"the store's folders lead to queued ancestors",
       {CreateOp(1, {}, kFolderMimeType), CreateOp(8, {7})},
       {{}, {0}}},
  };
  // Item 7 is a folder the store knows, inside folder 1 (offset as each case is).
  auto parents = std::make_shared<FolderParentMap>();
  for (size_t k = 0; k < cases.size(); ++k) (*parents)[k * 100 + 7] = {int64_t(k * 100 + 1)};
  // Set before WithQueue acquires the queue, since the parent map is handed over when a queue is
  // loaded.
  OnEngine([&] { facade_->SetFolderParentMapForCache(parents); });

  WithQueue([&](OperationQueue* queue) {
    for (size_t k = 0; k < cases.size(); ++k) {
      SCOPED_TRACE(cases[k].name);
      const int64_t offset = static_cast<int64_t>(k) * 100;
      // Parents move by the same offset as the item, so the tree inside a case keeps its shape.
      auto shift = [offset](fenwel::ds::Item* item) {
        item->set_stable_id(item->stable_id() + offset);
        for (int64_t& parent : *item->mutable_parent_stable_id()) parent += offset;
      };
      std::vector<int64_t> ids;
      for (Operation op : cases[k].ops) {
        op.set_stable_id(op.stable_id() + offset);
        // An operation without a source must stay without one; setting the field regardless would
        // turn it into a copy.
        if (op.has_source_item_stable_id()) {
          op.set_source_item_stable_id(op.source_item_stable_id() + offset);
        }
        // Guarded because mutable access creates a missing state, which would give a create an
        // initial item or a deletion a final one.
        if (op.has_initial_item()) shift(op.mutable_initial_item());
        if (op.has_final_item()) shift(op.mutable_final_item());
        ASSERT_EQ(queue->AddOperation(queue->end(), std::move(op)), SUCCESS);
        ids.push_back(queue->back().id());
      }
      // Compared as sets of ids, so the order in which links were made is left open. An unexpected
      // link fails just as a missing one does.
      for (size_t i = 0; i < ids.size(); ++i) {
        std::set<int64_t> expected;
        for (int index : cases[k].predecessors[i]) expected.insert(ids[index]);
        EXPECT_EQ(Links(queue->FindOperation(ids[i])->predecessor()), expected) << i;
      }
    }
    ExpectSoundQueue(queue);
  });
}

// Folder 2 lies in folder 1, so putting 1 under 2 closes the loop 1, 2, 1. By the time the
// ancestor walk finds this, the new parent has been entered, so a refusal has to withdraw the
// parent as well as the links.
TEST_F(QueueTest, MovingAFolderUnderItsDescendantIsACycleAndLeavesNoTrace) {
  WithQueue([&](OperationQueue* queue) {
    ASSERT_EQ(queue->AddOperation(queue->end(), CreateOp(1, {}, kFolderMimeType)), SUCCESS);
    ASSERT_EQ(queue->AddOperation(queue->end(), CreateOp(2, {1}, kFolderMimeType)), SUCCESS);
    const int64_t folder = queue->begin()->id();
    const int64_t child = queue->back().id();
    {
      ScopedLogCapture capture;
      EXPECT_EQ(queue->AddOperation(queue->end(), UpdateOp(1, {}, {2})), CYCLE_DETECTED);
      EXPECT_TRUE(capture.sink().Contains("Cycle detected when visiting item 1"));
    }
    EXPECT_EQ(queue->Size(), 2);
    // The child is still the folder's one successor: the refused operation left no link behind.
    EXPECT_EQ(Links(queue->FindOperation(folder)->successor()), std::set<int64_t>{child});
    // Had the refused move kept its parent 2 for item 1, a new file in 1 would also wait for 2.
    ASSERT_EQ(queue->AddOperation(queue->end(), CreateOp(9, {1})), SUCCESS);
    EXPECT_EQ(Links(queue->back().predecessor()), std::set<int64_t>{folder});
    ExpectSoundQueue(queue);
  });
}

// Takes one create through a merge that leaves its parents alone, one that changes them, and then
// merges decided by item versions. The parents decide whether links are redone; the versions
// decide whether the incoming state replaces the queued one.
TEST_F(QueueTest, MergesKeepNewerVersionsAndKeepOrRedoLinks) {
  WithQueue([&](OperationQueue* queue) {
    // Appends and returns the id given to the new operation, which is at back() since additions go
    // to the end of the list.
    auto add = [&](Operation op) {
      EXPECT_EQ(queue->AddOperation(queue->end(), std::move(op)), SUCCESS);
      return queue->back().id();
    };
    const int64_t f1 = add(CreateOp(1, {}, kFolderMimeType));
    const int64_t f2 = add(CreateOp(2, {}, kFolderMimeType));
    const int64_t file = add(CreateOp(3, {1}));
    // Parents left out, so only the create gives item 3 its folder.
    const int64_t rename = add(UpdateOp(3, {}, {}, "renamed"));
    ASSERT_EQ(Links(queue->FindOperation(file)->predecessor()), std::set<int64_t>{f1});
    // Ancestors are linked before the item's own operations, so the rename waits for both.
    ASSERT_EQ(Links(queue->FindOperation(rename)->predecessor()), (std::set<int64_t>{f1, file}));

    // A title change alone writes the merged operation and nothing else.
    queue->TakePendingMutations();
    // Names the same parent, 1, as the queued create, so there is nothing to link again and no
    // neighbour to write.
    Operation title;
    *title.mutable_final_item() = State(3, {1}, "other");
    ASSERT_EQ(queue->AddOperation(queue->FindOperation(file), std::move(title)), SUCCESS);
    ASSERT_EQ(queue->pending_mutations().size(), 1u);
    EXPECT_EQ(queue->pending_mutations()[0].operation_id, file);
    EXPECT_EQ(queue->FindOperation(file)->final_item().title(), "other");
    EXPECT_EQ(Links(queue->FindOperation(file)->predecessor()), std::set<int64_t>{f1});

    // A new parent re-links the operation and its former successor.
    Operation move;
    *move.mutable_final_item() = State(3, {2});
    ASSERT_EQ(queue->AddOperation(queue->FindOperation(file), std::move(move)), SUCCESS);
    EXPECT_EQ(Links(queue->FindOperation(file)->predecessor()), std::set<int64_t>{f2});
    // Folder 1 loses the create, which now waits for folder 2, but keeps the rename: that
    // operation has its own link to folder 1, and a merge into the create does not take it away.
    EXPECT_EQ(Links(queue->FindOperation(f1)->successor()), std::set<int64_t>{rename});
    EXPECT_EQ(Links(queue->FindOperation(f2)->successor()), std::set<int64_t>{file});
    EXPECT_EQ(Links(queue->FindOperation(rename)->predecessor()), (std::set<int64_t>{f1, file}));
    ExpectSoundQueue(queue);

    // An older version of the initial state does not replace the queued one.
    auto versioned = [](int64_t version, const std::string& title) {
      // A state of item 4 with a chosen version. Both states of an operation are given the same
      // one, as a mismatch is refused.
      fenwel::ds::Item item = State(4, {}, title);
      item.set_version(version);
      return item;
    };
    Operation update;
    update.set_stable_id(4);
    *update.mutable_initial_item() = versioned(5, "queued");
    *update.mutable_final_item() = versioned(5, "queued");
    const int64_t updated = add(std::move(update));
    Operation older;
    *older.mutable_initial_item() = versioned(3, "stale");
    *older.mutable_final_item() = versioned(3, "stale");
    // Reports success although version 3 is below the queued 5 and nothing of the delta is taken
    // over; a stale delta is not an error.
    EXPECT_EQ(queue->AddOperation(queue->FindOperation(updated), std::move(older)), SUCCESS);
    EXPECT_EQ(queue->FindOperation(updated)->initial_item().title(), "queued");
    EXPECT_EQ(queue->FindOperation(updated)->final_item().title(), "queued");
    // A merge that would leave the states with different versions is refused.
    Operation split;
    *split.mutable_final_item() = versioned(7, "split");
    // The delta carries only a final state, so taking it would leave version 5 in the initial
    // state and 7 in the final one.
    EXPECT_EQ(queue->AddOperation(queue->FindOperation(updated), std::move(split)),
              INVALID_ARGUMENT);
    EXPECT_EQ(queue->FindOperation(updated)->final_item().title(), "queued");
  });
}

// The same loop as in a refused addition, but made by a merge into the queued create of folder 1.
// Nothing can simply be dropped here, since the operation had links before: its contents and its
// neighbours' links must be put back as they were.
TEST_F(QueueTest, ARefusedRelinkRestoresTheOperationAndItsNeighbours) {
  WithQueue([&](OperationQueue* queue) {
    ASSERT_EQ(queue->AddOperation(queue->end(), CreateOp(1, {}, kFolderMimeType)), SUCCESS);
    ASSERT_EQ(queue->AddOperation(queue->end(), CreateOp(2, {1}, kFolderMimeType)), SUCCESS);
    const int64_t folder = queue->begin()->id();
    const int64_t child = queue->back().id();
    // The serialized form covers every field and link, so a partly restored operation would differ
    // from it.
    const std::string before = queue->begin()->SerializeAsString();
    Operation under_child;
    *under_child.mutable_final_item() = State(1, {2});
    EXPECT_EQ(queue->AddOperation(queue->begin(), std::move(under_child)), CYCLE_DETECTED);
    EXPECT_EQ(queue->begin()->SerializeAsString(), before);
    EXPECT_EQ(Links(queue->FindOperation(child)->predecessor()), std::set<int64_t>{folder});
    ExpectSoundQueue(queue);
    // The table gets the same links back.
    std::map<int64_t, Operation> last;
    // Writes are collected in order, so the last one of an id is what its row ends up holding.
    // Earlier writes may show links taken out during the attempt; the final ones must have them
    // again.
    for (const OperationQueueMutation& m : queue->pending_mutations()) {
      if (m.kind == 0) last[m.operation_id] = *m.operation;
    }
    // An id that was never written would give an empty operation here and fail the comparison.
    EXPECT_EQ(Links(last[child].predecessor()), std::set<int64_t>{folder});
    EXPECT_EQ(Links(last[folder].successor()), std::set<int64_t>{child});
  });
}

// Two files wait for folder 1, so erasing the folder has to change both of them too. The later
// part covers lookups by item and operations that arrive with an id of their own.
TEST_F(QueueTest, EraseUnlinksRecordsAndDropsEmptyItems) {
  WithQueue([&](OperationQueue* queue) {
    ASSERT_EQ(queue->AddOperation(queue->end(), CreateOp(1, {}, kFolderMimeType)), SUCCESS);
    ASSERT_EQ(queue->AddOperation(queue->end(), CreateOp(2, {1})), SUCCESS);
    ASSERT_EQ(queue->AddOperation(queue->end(), CreateOp(3, {1})), SUCCESS);
    // Writes, tellings and activities of the setup are discarded, so that the checks below see the
    // erase alone.
    queue->TakePendingMutations();
    queue->TakePendingTellings();
    delegate_.activities.clear();
    auto next = queue->Erase(queue->begin());
    EXPECT_EQ(next->stable_id(), 2);
    // Run by hand, since no release has committed anything yet. The counts are those after the
    // erase: two operations on two items.
    for (const std::function<void()>& tell : queue->TakePendingTellings()) tell();
    EXPECT_EQ(Reported(), std::vector<std::string>{"2 2"});
    std::vector<std::pair<int, int64_t>> writes;
    for (const auto& m : queue->pending_mutations()) writes.emplace_back(m.kind, m.operation_id);
    // Both neighbours are rewritten without their link, then row 1 is deleted. Missing either
    // rewrite would leave a stored link to an operation that is gone, which the next load refuses
    // as corrupt.
    EXPECT_EQ(writes, (std::vector<std::pair<int, int64_t>>{{0, 2}, {0, 3}, {1, 1}}));
    EXPECT_EQ(queue->FindOperation(2)->predecessor_size(), 0);
    EXPECT_EQ(queue->FindOperation(3)->predecessor_size(), 0);
    EXPECT_FALSE(queue->HasOperationsForItem(1));
    EXPECT_TRUE(queue->FindOperation(1) == queue->end());
    ExpectSoundQueue(queue);

    // Lookups answer by ascending id, whatever the order they were queued in.
    for (int64_t id : {7, 4, 5}) {
      // A preset id is kept: these are queued as 107, 104, 105 and must be listed as 104, 105,
      // 107.
      Operation op = UpdateOp(6, {}, {}, "x" + std::to_string(id));
      op.set_id(id + 100);
      ASSERT_EQ(queue->AddOperation(queue->end(), std::move(op)), SUCCESS);
    }
    std::vector<int64_t> order;
    for (auto position : queue->GetOperationsForItem(6)) order.push_back(position->id());
    EXPECT_EQ(order, (std::vector<int64_t>{104, 105, 107}));
    EXPECT_TRUE(queue->GetOperationsForItem(99).empty());
    // An id already queued is refused.
    Operation again = CreateOp(8, {});
    // The item is a different one, so it is the id alone that gets this operation refused.
    again.set_id(105);
    EXPECT_EQ(queue->AddOperation(queue->end(), std::move(again)), INVALID_ARGUMENT);
  });
}

// The two indexes must follow an operation through a merge and an erase, not just its addition:
// the merge takes the trashing operation out of one, the erase takes the marked one out of the
// other.
TEST_F(QueueTest, TrashAndField21IndexesFollowTheOperations) {
  WithQueue([&](OperationQueue* queue) {
    Operation trash = UpdateOp(1, {}, {});
    trash.mutable_final_item()->set_trashed(true);
    delegate_.activities.clear();
    ASSERT_EQ(queue->AddOperation(queue->end(), trash), SUCCESS);
    // A trash is reported as one by the activity reporter.
    for (const std::function<void()>& tell : queue->TakePendingTellings()) tell();
    EXPECT_EQ(Reported(), std::vector<std::string>{"1 1 event 12"});
    Operation marked = UpdateOp(2, {}, {});
    marked.set_opaque_value_21(5);
    ASSERT_EQ(queue->AddOperation(queue->end(), marked), SUCCESS);
    ASSERT_EQ(queue->GetTrashingOperations().size(), 1u);
    EXPECT_EQ(queue->GetTrashingOperations()[0]->stable_id(), 1);
    ASSERT_EQ(queue->GetField21Operations().size(), 1u);
    // Untrashed again: no longer an operation that moves its item to the trash.
    Operation back;
    *back.mutable_final_item() = State(1, {});
    // begin() is the trashing operation, which was added first. The merge replaces its final state
    // with one that is not trashed.
    ASSERT_EQ(queue->AddOperation(queue->begin(), std::move(back)), SUCCESS);
    EXPECT_TRUE(queue->GetTrashingOperations().empty());
    queue->Erase(queue->FindOperation(2));
    EXPECT_TRUE(queue->GetField21Operations().empty());
  });
}

// Random creates, moves, renames, deletes, merges and erases over a small tree: after every
// change the queue keeps its invariants, and the table it writes loads back the same queue.
TEST_F(QueueTest, RandomChangesKeepTheQueueSound) {
  // Fixed seeds make a failing run repeatable, and the trace names the seed. The queue itself is
  // carried over from one seed to the next, while the model in `parents` and `folders` starts
  // empty.
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::map<int64_t, std::vector<int64_t>> parents;  // the items as the changes leave them
    std::set<int64_t> folders;
    // Keeps the items of different seeds apart in the shared queue: 300 steps create at most 300
    // items, so seed 1 stays within 1001 to 1300 and seed 2 starts at 2001.
    int64_t next_item = seed * 1000;
    // Needs a non-empty container, as the remainder by a size of 0 is undefined. Callers see to
    // that: an empty `parents` leads to a create, and an empty `folders` to no parent.
    auto pick = [&](const auto& values) {
      auto it = values.begin();
      std::advance(it, random() % values.size());
      return *it;
    };
    auto random_parents = [&]() -> std::vector<int64_t> {
      if (folders.empty() || random() % 4 == 0) return {};
      return {pick(folders)};
    };
    std::map<int64_t, std::string> expected_rows;
    ASSERT_EQ(WithQueue([&](OperationQueue* queue) {
                ScopedLogCapture quiet(NONE);
                for (int step = 0; step < 300; ++step) {
                  // Out of ten, 0 to 2 create, 3 to 5 move and rename, 6 deletes, 7 and 8 merge,
                  // and 9 erases. Without known items any draw becomes a create; with an empty
                  // queue a merge or erase does nothing.
                  const int action = random() % 10;
                  Status status = SUCCESS;
                  if (action < 3 || parents.empty()) {
                    const int64_t item = ++next_item;
                    const bool folder = random() % 2 == 0;
                    const auto under = random_parents();
                    status = queue->AddOperation(
                        queue->end(), CreateOp(item, under, folder ? kFolderMimeType : "text"));
                    // The model follows accepted changes only. Entering a refused one would give
                    // later operations initial parents the item never had.
                    if (status == SUCCESS) {
                      parents[item] = under;
                      if (folder) folders.insert(item);
                    }
                  } else if (action < 6) {
                    const int64_t item = pick(parents).first;
                    const auto under = random_parents();
                    status = queue->AddOperation(queue->end(),
                                                 UpdateOp(item, parents[item], under, "m"));
                    if (status == SUCCESS) parents[item] = under;
                  } else if (action == 6) {
                    const int64_t item = pick(parents).first;
                    // The item stays in the model, so later steps can also move or delete an item
                    // whose deletion is already queued.
                    status = queue->AddOperation(queue->end(), DeleteOp(item, parents[item]));
                  } else if (action < 9 && queue->Size() > 0) {
                    auto position = queue->begin();
                    std::advance(position, random() % queue->Size());
                    Operation delta;
                    // A final state is offered only where the operation has one. Together with the
                    // draw for the state below, the delta may also be empty, which must be
                    // accepted too.
                    if (position->has_final_item()) {
                      *delta.mutable_final_item() =
                          State(position->stable_id(), random_parents(), "merged");
                    }
                    if (random() % 2) delta.set_state(Operation::PROCESSING);
                    status = queue->AddOperation(position, std::move(delta));
                  } else if (queue->Size() > 0) {
                    auto position = queue->begin();
                    std::advance(position, random() % queue->Size());
                    queue->Erase(position);
                  }
                  // Random parents can put a folder below itself, so a cycle is a valid answer; a
                  // delta refused as invalid is not.
                  EXPECT_TRUE(status == SUCCESS || status == CYCLE_DETECTED) << status;
                  ExpectSoundQueue(queue);
                  // Stops at the first broken step, as later ones would only repeat its failures.
                  if (HasFailure()) return;
                }
                // Copied while the queue is still held, to be compared with the table once
                // WithQueue has released it.
                for (auto it = queue->begin(); it != queue->end(); ++it) {
                  expected_rows[it->id()] = it->SerializeAsString();
                }
              }),
              SUCCESS);
    // The table was built from the collected writes alone, so a change that was made in memory but
    // not recorded shows up here as a differing row.
    EXPECT_EQ(StoredRows(), expected_rows);
    InFlow([&](ExecutionContext* context) {
      std::unique_ptr<OperationQueue> cached, loaded;
      // Takes the kept queue out of the store, so that the second acquisition has to load from the
      // table.
      ASSERT_EQ(AcquireOperationQueue(facade_.get(), &log_, &cached, context), SUCCESS);
      ASSERT_EQ(AcquireOperationQueue(facade_.get(), &log_, &loaded, context), SUCCESS);
      EXPECT_EQ(loaded->Size(), static_cast<int32_t>(expected_rows.size()));
      ExpectSoundQueue(loaded.get());
      // The loaded queue goes back to the store for the next seed.
      ReleaseOperationQueue(&loaded, facade_.get(), context);
    });
  }
}

}  // namespace
}  // namespace brannic
