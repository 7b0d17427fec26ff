// The merge flow over a real SQLite store: operations queued through the real commit flow, one
// cloud change merged inside a transaction, then the stored item, the queue and what the
// transaction's collector delivered after the commit.
#include "client/sync/merge_flow.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sync/operation_util.h"
#include "client/sync/tests/commit_test_support.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using fenwel::ds::ItemChange;
using fenwel::ds::MutateItemResponse;
using testing::CloudItem;
using testing::CommitStore;
using testing::Folder;

// Sets nothing but the type and the id. Retitle and the move and trash cases further down add the
// fields they want changed.
MutateItemRequest Update(const std::string& id) {
  MutateItemRequest request;
  request.set_type(MutateItemRequest::UPDATE);
  request.set_id(id);
  return request;
}

MutateItemRequest Retitle(const std::string& id, const std::string& title) {
  MutateItemRequest request = Update(id);
  request.set_title(title);
  return request;
}

// `parent` may be the local id of a folder whose own create is still queued, as with the child in
// the reparenting test.
MutateItemRequest Create(const std::string& title, const std::string& parent,
                         const std::string& mime = "text/plain") {
  MutateItemRequest request;
  request.set_type(MutateItemRequest::CREATE);
  request.set_title(title);
  request.set_mime_type(mime);
  request.add_parent(parent);
  return request;
}

// Runs the real commit flow, so the operation ends up in the store's queue. A failed commit is
// recorded as a test failure but does not stop the test, and the returned id is then whatever the
// response holds. For a create, the tests expect an id that begins with "local-".
std::string Commit(CommitStore* store, MutateItemRequest request) {
  MutateItemResponse response;
  EXPECT_EQ(store->Commit(std::move(request), CommitOptions(), &response), SUCCESS);
  return response.item_id();
}

// The stored item as the cloud now sends it: starred, retitled, one version on.
std::unique_ptr<ItemChange> CloudState(CommitStore* store, const std::string& id) {
  auto change = std::make_unique<ItemChange>();
  OwnedItem stored = store->Stored(id);
  EXPECT_TRUE(stored);
  // ASSERT macros need a void function, so a missing item is recorded above and an empty change is
  // returned. It is not null, so a caller may still dereference it.
  if (!stored) return change;
  stored->clear_property();
  // Retitle does not touch the star. After a merge over a queued retitle, a starred item titled
  // "mine.txt" therefore shows that both sides were kept.
  stored->set_starred(true);
  stored->set_title("cloud.txt");
  stored->set_version(stored->version() + 1);
  change->set_item_id(id);
  // Merge hands the change straight to RunMergeFlow, so the stable id has to be filled in here.
  change->set_stable_id(stored->stable_id());
  *change->mutable_item() = *stored;
  return change;
}

// The cloud's file of a stored item, under `cloud_id`, in a change keyed by `keyed_by`: the local
// id for a create's answer, the cloud id for a change the cloud lists.
std::unique_ptr<ItemChange> CloudFile(const Item& stored, const std::string& keyed_by,
                                      const std::string& cloud_id) {
  auto change = std::make_unique<ItemChange>();
  // The key and the id inside the item are set apart on purpose. Keyed by "local-4" with item
  // "cloud-4", a change counts as an optimistic create; with "cloud-4" in both places it does not.
  change->set_item_id(keyed_by);
  change->set_stable_id(stored.stable_id());
  // Works on a copy, so the caller's item keeps its local id for later comparisons. Title, parents
  // and stable id stay as they were stored.
  Item cloud = stored;
  cloud.clear_property();
  cloud.set_id(cloud_id);
  *change->mutable_item() = std::move(cloud);
  return change;
}

// A deletion carries no item, just the two ids. The caller reads the stable id before the merge,
// while the row still exists.
std::unique_ptr<ItemChange> Deletion(int64_t stable_id, const std::string& id) {
  auto change = std::make_unique<ItemChange>();
  change->set_item_id(id);
  change->set_stable_id(stable_id);
  change->set_deleted(true);
  return change;
}

// Runs the flow inside one transaction, with the store's own notification helper and metrics, so
// that delivered() and failed_checks can be read afterwards. The change is captured by reference
// and moved out in the body, which means the body can run just once per call: a second run would
// pass a null change.
Status Merge(CommitStore* store, std::unique_ptr<ItemChange> change) {
  return store->InTransaction(
      [&](OperationQueue* queue, TransactionHelper*, ExecutionContext* context) {
        return RunMergeFlow(std::move(change), queue, store->store()->notification_helper(),
                            store->store(), &store->metrics(), context);
      });
}

std::vector<Item> World() {
  return {Folder("folder-f", "F"), CloudItem("file-a", "a.txt", {"folder-f"})};
}

// One case of the table: `setup` runs on a freshly seeded store, its change is merged, the result
// is compared with `status`, and then `check` looks at the store.
struct Row {
  const char* name;
  // Queues what the row needs; answers the change to merge.
  std::function<std::unique_ptr<ItemChange>(CommitStore*)> setup;
  Status status;
  std::function<void(CommitStore*)> check;
};

// The rows cross two questions: whether the change is new state or a deletion, and what the store
// holds for the item. They cover no queued operation, a queued retitle, and an id that was not
// seeded.
TEST(MergeFlowTest, WhatIsWrittenDeletedAndReportedByLoadStatusAndQueue) {
  const std::vector<Row> rows = {
      {"NewStateWithoutOperationsIsWrittenAndReported",
       [](CommitStore* s) { return CloudState(s, "file-a"); }, SUCCESS,
       [](CommitStore* s) {
         OwnedItem item = s->Stored("file-a");
         ASSERT_TRUE(item);
         EXPECT_EQ(item->title(), "cloud.txt");
         EXPECT_TRUE(item->starred());
         // No commit precedes this merge, so the single delivered change must be the merge's own.
         ASSERT_EQ(s->delivered().size(), 1u);
         EXPECT_EQ(s->delivered()[0].item_id(), "file-a");
         EXPECT_TRUE(s->delivered()[0].item().starred());
       }},
      {"QueuedUpdateIsReappliedOnTopOfTheCloudState",
       [](CommitStore* s) {
         // The seeded title is "a.txt". The user's rename makes it "mine.txt" while the cloud
         // makes it "cloud.txt" and adds a star.
         Commit(s, Retitle("file-a", "mine.txt"));
         return CloudState(s, "file-a");
       },
       SUCCESS,
       [](CommitStore* s) {
         OwnedItem item = s->Stored("file-a");
         ASSERT_TRUE(item);
         EXPECT_EQ(item->title(), "mine.txt");
         EXPECT_TRUE(item->starred());
         std::vector<Operation> queue = s->Queue();
         ASSERT_EQ(queue.size(), 1u);
         // The operation is rebased as well as the row. It was made as "a.txt" to "mine.txt" and
         // must now read "cloud.txt" to "mine.txt", starting from the starred cloud state.
         EXPECT_EQ(queue[0].initial_item().title(), "cloud.txt");
         EXPECT_TRUE(queue[0].initial_item().starred());
         EXPECT_EQ(queue[0].final_item().title(), "mine.txt");
       }},
      {"DeletionOfAnUnknownItemWritesNothing",
       [](CommitStore* s) { return Deletion(s->StableId("never-seen"), "never-seen"); }, SUCCESS,
       [](CommitStore* s) {
         // The deletion names an id that no seeded item has, so the other file must stay and
         // nothing may be reported.
         EXPECT_TRUE(s->Stored("file-a"));
         EXPECT_TRUE(s->delivered().empty());
       }},
      {"DeletionOfAKnownItemDropsItsMetadataOperations",
       [](CommitStore* s) {
         Commit(s, Retitle("file-a", "mine.txt"));
         return Deletion(s->StableId("file-a"), "file-a");
       },
       SUCCESS,
       [](CommitStore* s) {
         // Starts as SUCCESS, which the check below refuses, so a lookup that leaves the status
         // untouched fails the test.
         Status status = SUCCESS;
         EXPECT_FALSE(s->Stored("file-a", &status));
         EXPECT_TRUE(status == UNAVAILABLE_RESOURCE || status == DELETED_RESOURCE)
             << Status_Name(status);
         // The queued retitle has no item left to apply to and must go together with the row.
         EXPECT_TRUE(s->Queue().empty());
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own store, so queued operations, deliveries and failed checks cannot leak
    // from one row into the next.
    CommitStore store;
    store.Seed(World());
    std::unique_ptr<ItemChange> change = row.setup(&store);
    EXPECT_EQ(Merge(&store, std::move(change)), row.status);
    row.check(&store);
    EXPECT_TRUE(store.metrics().failed_checks.empty());
  }
}

// Contrasts with the last row above: a metadata operation goes with its deleted item, but a queued
// upload stays. The merge still succeeds, and the unexpected deletion shows up in the log and as a
// failed check.
TEST(MergeFlowTest, DeletionKeepsAQueuedContentUploadAndSaysSo) {
  testing::ScopedLogCapture log;
  CommitStore store;
  store.Seed(World());
  // Read before the merge, since the upload and the deletion are both tied to the item by this id
  // and the row is gone afterwards.
  const int64_t stable_id = store.StableId("file-a");
  ASSERT_EQ(store.InTransaction([&](OperationQueue* queue, TransactionHelper*, ExecutionContext*) {
    Operation upload;
    upload.set_stable_id(stable_id);
    // A stable id and a content entry are all the operation needs to be typed CONTENT_UPDATE, as
    // the check at the end confirms.
    upload.mutable_content_upload()->mutable_content_entry()->set_id(7);
    return queue->AddOperation(queue->end(), std::move(upload));
  }),
            SUCCESS);
  EXPECT_EQ(Merge(&store, Deletion(stable_id, "file-a")), SUCCESS);
  EXPECT_FALSE(store.Stored("file-a"));
  std::vector<Operation> queue = store.Queue();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(GetOperationType(queue[0]), CONTENT_UPDATE);
  EXPECT_TRUE(log.sink().Contains("These cloud deletes should have been filtered out"));
  // Compares the whole list, so the check must fail exactly once and no other check may fail with
  // it.
  EXPECT_EQ(store.metrics().failed_checks, (std::vector<std::string>{"DeleteKnownItem"}));
}

// A create sent on its own while two writes wait behind it: when its answer is merged, only the
// uploads are left queued. The answer must still give the row its cloud id, or the uploads wait
// for it forever.
TEST(MergeFlowTest, ACreateAnswerIsWrittenWhileOnlyUploadsStayQueued) {
  CommitStore store;
  store.Seed(World());
  const std::string local_id = Commit(&store, Create("new.txt", "folder-f"));
  // rfind with position 0 tests for a prefix: it gives 0 when the id starts with "local-" and npos
  // otherwise.
  ASSERT_EQ(local_id.rfind("local-", 0), 0u) << local_id;
  OwnedItem created = store.Stored(local_id);
  ASSERT_TRUE(created);
  // The item's id changes from the local one to "g1000" during the merge. The stable id stays the
  // same, and it ties the uploads, the answer and the row together.
  const int64_t stable_id = created->stable_id();
  ASSERT_EQ(store.InTransaction([&](OperationQueue* queue, TransactionHelper*, ExecutionContext*) {
    // The merge's bookkeeping has already taken the answered create off the queue.
    std::vector<OperationQueue::Position> entries = queue->GetOperationsForItem(stable_id);
    // Exactly one operation, the create, is expected at this point. Any other count ends the body
    // with a status that fails the assertion around the transaction.
    if (entries.size() != 1u) return UNKNOWN_STATUS;
    queue->Erase(entries[0]);
    for (int64_t entry : {7, 8}) {
      Operation upload;
      upload.set_stable_id(stable_id);
      upload.mutable_content_upload()->mutable_content_entry()->set_id(entry);
      Status status = queue->AddOperation(queue->end(), std::move(upload));
      if (status != SUCCESS) return status;
    }
    return SUCCESS;
  }),
            SUCCESS);
  // Both the key and the item id are "g1000", so this is not an optimistic create by
  // IsOptimisticCreateChange. The stable id copied from the stored item is what links the answer
  // to the local row.
  std::unique_ptr<ItemChange> answer = CloudFile(*created, "g1000", "g1000");
  // The local row was read before this etag was set, so finding "e1" in the stored item later
  // shows that the answer itself was written.
  answer->mutable_item()->set_etag("\"e1\"");
  answer->mutable_item()->set_version(1);

  EXPECT_EQ(Merge(&store, std::move(answer)), SUCCESS);
  OwnedItem stored = store.Stored("g1000");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->stable_id(), stable_id);
  EXPECT_EQ(stored->etag(), "\"e1\"");
  // The local id may still lead to the item; the row itself now carries the cloud id.
  if (OwnedItem by_local = store.Stored(local_id)) {
    EXPECT_EQ(by_local->id(), "g1000");
  }
  std::vector<Operation> queue = store.Queue();
  ASSERT_EQ(queue.size(), 2u);
  for (const Operation& left : queue) EXPECT_EQ(GetOperationType(left), CONTENT_UPDATE);
  EXPECT_TRUE(store.metrics().failed_checks.empty());
}

// A folder and a file inside it are both created locally. When the folder receives its cloud id,
// the child's parent must follow, the child must be reported with the new parent, and the folder's
// create must stay at the head of the queue.
TEST(MergeFlowTest, AnOptimisticCreateReparentsItsChildrenToTheCloudId) {
  CommitStore store;
  store.Seed(World());
  const std::string local_dir = Commit(&store, Create("dir", "folder-f", kFolderMimeType));
  ASSERT_EQ(local_dir.rfind("local-", 0), 0u);
  // The folder is committed first, because the child has to name its local id as parent.
  const std::string child = Commit(&store, Create("child.txt", local_dir));
  OwnedItem dir = store.Stored(local_dir);
  ASSERT_TRUE(dir);
  std::unique_ptr<ItemChange> change = CloudFile(*dir, local_dir, "cloud-dir");
  ASSERT_TRUE(IsOptimisticCreateChange(*change));

  // The commits above may already have delivered changes. Remembering the count keeps the loop
  // below to what the merge adds.
  const size_t earlier = store.delivered().size();
  EXPECT_EQ(Merge(&store, std::move(change)), SUCCESS);
  OwnedItem stored_child = store.Stored(child);
  ASSERT_TRUE(stored_child);
  EXPECT_EQ(std::vector<std::string>(stored_child->parent().begin(), stored_child->parent().end()),
            std::vector<std::string>{"cloud-dir"});
  // The child's report may come at any place among the merge's deliveries, so it is searched for
  // instead of being expected at an index.
  bool child_reported = false;
  for (size_t i = earlier; i < store.delivered().size(); ++i) {
    const ItemChange& delivered = store.delivered()[i];
    if (delivered.item_id() == child) {
      child_reported = true;
      EXPECT_EQ(delivered.item().parent(0), "cloud-dir");
    }
  }
  EXPECT_TRUE(child_reported);
  // The create's own operation now carries the cloud state.
  std::vector<Operation> queue = store.Queue();
  ASSERT_FALSE(queue.empty());
  // The folder's create was committed before the child's, so it is at the head. The stable id then
  // proves it is the folder's.
  EXPECT_EQ(GetOperationType(queue[0]), METADATA_CREATE_OR_COPY);
  EXPECT_EQ(queue[0].final_item().stable_id(), dir->stable_id());
}

// The file of a create still queued is seen in the cloud as the create's first send made it (its
// answer was lost). The rename and trash the create took since must survive the merge: the cloud's
// state does not replace them.
TEST(MergeFlowTest, AQueuedCreateKeepsWhatItGainedWhenItsFileIsSeenInTheCloud) {
  CommitStore store;
  store.Seed(World());
  const std::string local_id = Commit(&store, Create("new.txt", "folder-f"));
  // Taken before the rename and the trash, so it is the state of the first send: titled "new.txt"
  // and not trashed. The cloud change is built from it and would undo both edits if it replaced
  // the row.
  OwnedItem created = store.Stored(local_id);
  ASSERT_TRUE(created);
  MutateItemRequest later = Retitle(local_id, "renamed.txt");
  later.set_trashed(true);
  Commit(&store, later);
  std::vector<Operation> queued = store.Queue();
  ASSERT_EQ(queued.size(), 1u) << "the rename and trash did not join the queued create";
  ASSERT_EQ(queued[0].final_item().title(), "renamed.txt");

  std::unique_ptr<ItemChange> change = CloudFile(*created, local_id, "g1000");
  change->mutable_item()->set_etag("\"e1\"");
  change->mutable_item()->set_version(1);
  ASSERT_TRUE(IsOptimisticCreateChange(*change));

  EXPECT_EQ(Merge(&store, std::move(change)), SUCCESS);
  OwnedItem stored = store.Stored("g1000");
  // The test accepts the row under either id; what matters here is its content.
  if (!stored) stored = store.Stored(local_id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->title(), "renamed.txt");
  EXPECT_TRUE(stored->trashed());
  queued = store.Queue();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(GetOperationType(queued[0]), METADATA_CREATE_OR_COPY);
  EXPECT_EQ(queued[0].final_item().title(), "renamed.txt");
  EXPECT_TRUE(queued[0].final_item().trashed());
  // The queued create takes the cloud's etag while it keeps its own title and trash flag, so this
  // is a mix of both sides and not the old operation left alone.
  EXPECT_EQ(queued[0].final_item().etag(), "\"e1\"");
}

// An update sent whose answer was lost, rebased onto a cloud state that holds neither the state it
// was made from nor its own (another device moved the file to H meanwhile): the update keeps its
// meaning from that state, as any rebased one, and what the other device did stays beside it.
TEST(MergeFlowTest, AnUpdateOfUnknownOutcomeIsRebasedAsAnyOther) {
  struct Case {
    const char* name;
    bool move;  // else a trash
  };
  for (const Case& c : {Case{"a move", true}, Case{"a trash", false}}) {
    SCOPED_TRACE(c.name);
    CommitStore store;
    // F is where the file starts, G is where the user moves it and H is where the other device
    // puts it.
    store.Seed({Folder("folder-f", "F"), Folder("folder-g", "G"), Folder("folder-h", "H"),
                CloudItem("file-a", "a.txt", {"folder-f"})});
    MutateItemRequest change = Update("file-a");
    if (c.move) {
      // The move is given as a difference: out of F, into G. On the cloud's parents {H}, removing
      // F changes nothing and adding G gives {H, G}.
      change.add_remove_parent("folder-f");
      change.add_add_parent("folder-g");
    } else {
      change.set_trashed(true);
    }
    Commit(&store, change);
    ASSERT_EQ(
        store.InTransaction([&](OperationQueue* queue, TransactionHelper*, ExecutionContext*) {
          // Carries just the flag. Added at begin() it joins the operation already there instead
          // of queuing another, so the queue still holds one operation after the merge.
          Operation lost;
          lost.set_outcome_unknown(true);
          return queue->AddOperation(queue->begin(), std::move(lost));
        }),
        SUCCESS);
    std::unique_ptr<ItemChange> cloud = CloudState(&store, "file-a");
    Item* moved = cloud->mutable_item();
    moved->clear_parent();
    moved->add_parent("folder-h");
    // Parents are held twice, as ids and as stable ids. Both lists are replaced so that they name
    // the same folder.
    moved->clear_parent_stable_id();
    moved->add_parent_stable_id(store.StableId("folder-h"));

    EXPECT_EQ(Merge(&store, std::move(cloud)), SUCCESS);
    OwnedItem stored = store.Stored("file-a");
    ASSERT_TRUE(stored);
    const std::set<std::string> parents(stored->parent().begin(), stored->parent().end());
    const std::set<std::string> wanted =
        c.move ? std::set<std::string>{"folder-h", "folder-g"} : std::set<std::string>{"folder-h"};
    EXPECT_EQ(parents, wanted) << "the other device's folder or the user's was dropped";
    EXPECT_EQ(stored->trashed(), !c.move);
    EXPECT_EQ(stored->title(), "cloud.txt") << "the cloud's rename was undone";
    std::vector<Operation> queue = store.Queue();
    ASSERT_EQ(queue.size(), 1u);
    // The operation's parents are compared by stable id and as sets, so their order does not
    // matter. They must match the row's parents.
    std::set<int64_t> queued(queue[0].final_item().parent_stable_id().begin(),
                             queue[0].final_item().parent_stable_id().end());
    std::set<int64_t> wanted_ids;
    for (const std::string& id : wanted) wanted_ids.insert(store.StableId(id));
    EXPECT_EQ(queued, wanted_ids);
    EXPECT_TRUE(store.metrics().failed_checks.empty());
  }
}

// The key is the item id or, when that is empty, the team id. With item_id "" and team id
// "local-9", an inner team id "cloud-9" makes it an optimistic create; with "tf-9" on both sides
// it is not. A change without an item does not count either.
TEST(MergeFlowTest, OptimisticCreatesAreKeyedByAnotherIdThanTheirItems) {
  struct Case {
    const char* item_id;
    const char* team_fenwel_id;
    const char* inner_id;
    const char* inner_team_fenwel_id;
    bool has_item;
    bool expected;
  } cases[] = {
      {"local-4", "", "cloud-4", "", true, true}, {"cloud-4", "", "cloud-4", "", true, false},
      {"local-4", "", "", "", false, false},      {"", "local-9", "cloud-9", "cloud-9", true, true},
      {"", "tf-9", "tf-9", "tf-9", true, false},  {"", "tf-9", "", "", false, false},
  };
  for (const Case& c : cases) {
    ItemChange change;
    change.set_item_id(c.item_id);
    change.set_team_fenwel_id(c.team_fenwel_id);
    // mutable_item() creates the item when it is absent, so it must not be called for the cases
    // that test a change without one.
    if (c.has_item) {
      change.mutable_item()->set_id(c.inner_id);
      change.mutable_item()->set_team_fenwel_id(c.inner_team_fenwel_id);
    }
    EXPECT_EQ(IsOptimisticCreateChange(change), c.expected) << c.item_id << c.team_fenwel_id;
  }
}

}  // namespace
}  // namespace brannic
