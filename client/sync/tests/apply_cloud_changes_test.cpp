// Applying fetched changes over a real SQLite store: batches for items without queued work, the
// merge flow for the rest, in fetch order; indexes dropped only for a first sync; team spaces
// saved, deleted and given their change ids. Operations are queued through the real commit flow.
#include "client/sync/apply_cloud_changes.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// Three files in one folder, so a change to one can be applied while its neighbours show whether
// anything else moved.
std::vector<Item> World() {
  return {Folder("folder-f", "F"), CloudItem("a", "a.txt", {"folder-f"}),
          CloudItem("b", "b.txt", {"folder-f"}), CloudItem("c", "c.txt", {"folder-f"})};
}

// Commits a local rename, which leaves an operation queued for the item and so sends later cloud
// changes for it through the merge flow. It returns void because ASSERT_EQ can only be used in
// such a function.
void Retitle(CommitStore* store, const std::string& id, const std::string& title) {
  MutateItemRequest request;
  request.set_type(MutateItemRequest::UPDATE);
  request.set_id(id);
  request.set_title(title);
  MutateItemResponse response;
  ASSERT_EQ(store->Commit(std::move(request), CommitOptions(), &response), SUCCESS);
}

// The stored item as the cloud sends it now, starred and one version on.
std::unique_ptr<ItemChange> CloudChange(CommitStore* store, const std::string& id,
                                        const std::string& title) {
  // The change is built from what is stored at the time of the call. Two changes made for one item
  // before either is applied therefore carry the same version.
  auto change = std::make_unique<ItemChange>();
  OwnedItem stored = store->Stored(id);
  EXPECT_TRUE(stored) << id;
  if (!stored) return change;
  stored->clear_property();
  stored->set_title(title);
  // The star marks the cloud's edit: it shows that a change was merged even where a local title
  // hides the cloud's.
  stored->set_starred(true);
  stored->set_version(stored->version() + 1);
  change->set_item_id(id);
  change->set_stable_id(stored->stable_id());
  *change->mutable_item() = *stored;
  return change;
}

// Indexes that SQLite makes itself for keys and unique columns have no SQL text, so the filter
// keeps only those created by a statement. Sorting makes two results comparable.
std::vector<std::string> IndexNames(CommitStore* store) {
  return testing::QueryRows(store->harness().options().database_path(),
                            "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT "
                            "NULL ORDER BY name");
}

struct Applied {
  // Starts as a value other than SUCCESS, so a transaction body that never ran cannot pass for a
  // good run.
  Status status = UNKNOWN_STATUS;
  std::vector<std::string> collected;  // item ids in the collector's order
  std::vector<Item> reported;          // the items the collector's changes carry, in that order
  bool indexes_present_at_end = true;
};

// Applies `changes` in one transaction, committed only on SUCCESS.
Applied Apply(CommitStore* store, ItemChangeQueue changes, int64_t local_change_id) {
  Applied run;
  run.status = store->InTransaction(
      [&](OperationQueue* queue, TransactionHelper*, ExecutionContext* context) {
        MergeTaskParams params;
        params.changes = std::move(changes);
        MergeState state(std::move(params));
        state.local_store = store->store();
        state.async_store = store->harness().async_store();
        state.metrics = &store->metrics();
        state.local_change_id = local_change_id;
        NotificationHelper* collector = store->store()->notification_helper();
        Status status = ProcessCloudChanges(&state, queue, collector, context);
        // The changes are copied out inside the transaction body, so the checks made later do not
        // depend on the collector.
        for (const auto& change : collector->changes()) {
          run.collected.push_back(change->item_id());
          run.reported.push_back(change->item());
        }
        // Read before the transaction ends, to see the indexes as ProcessCloudChanges left them
        // and not as a commit or rollback leaves them.
        run.indexes_present_at_end = store->store()->indexes_present();
        // Success requires that the whole queue was consumed; after a failure, changes may remain
        // in it.
        EXPECT_TRUE(state.changes.empty() || status != SUCCESS);
        return status;
      });
  return run;
}

TEST(ApplyCloudChangesTest, BatchesAroundAMergedChangeKeepFetchOrder) {
  CommitStore store;
  store.Seed(World());
  // Of the three files, only b now has queued work, so the changes fall into a batch for a, a
  // merge for b and a batch for c.
  Retitle(&store, "b", "mine.txt");
  const std::vector<std::string> indexes = IndexNames(&store);
  ASSERT_FALSE(indexes.empty());
  ItemChangeQueue changes;
  changes.push_back(CloudChange(&store, "a", "a1.txt"));
  changes.push_back(CloudChange(&store, "b", "b1.txt"));
  changes.push_back(CloudChange(&store, "c", "c1.txt"));
  // Both changes for c have the same version, so the last one fetched must win on order alone.
  changes.push_back(CloudChange(&store, "c", "c2.txt"));  // the later change wins
  Applied run = Apply(&store, std::move(changes), 0);
  ASSERT_EQ(run.status, SUCCESS);
  // Four changes give three entries: c is reported once, and b keeps its place between the batches
  // although it took the other path.
  EXPECT_EQ(run.collected, (std::vector<std::string>{"a", "b", "c"}));
  // Each change carries the item as it was written, version counter and all.
  ASSERT_EQ(run.reported.size(), 3u);
  for (size_t i = 0; i < run.reported.size(); ++i) {
    OwnedItem stored = store.Stored(run.collected[i]);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(ItemsEqual(run.reported[i], *stored)) << run.collected[i];
  }
  EXPECT_EQ(store.Stored("a")->title(), "a1.txt");
  EXPECT_EQ(store.Stored("b")->title(), "mine.txt");  // the queued edit stays on top
  // The star arrived although the title stayed local, so the cloud's change was merged and not
  // skipped.
  EXPECT_TRUE(store.Stored("b")->starred());
  EXPECT_EQ(store.Stored("c")->title(), "c2.txt");
  EXPECT_TRUE(run.indexes_present_at_end);
  EXPECT_EQ(IndexNames(&store), indexes);
}

TEST(ApplyCloudChangesTest, OnlyAFirstSyncDropsTheIndexesAndAFailureCommitsNothing) {
  // Zero stands for a first sync and 5 for a later one; the rest of the setup is the same, so a
  // difference in the indexes comes from this value.
  for (int64_t local_change_id : {int64_t{0}, int64_t{5}}) {
    SCOPED_TRACE(local_change_id);
    CommitStore store;
    store.Seed(World());
    Retitle(&store, "b", "mine.txt");
    const std::string before = store.Dump();
    ItemChangeQueue changes;
    changes.push_back(CloudChange(&store, "a", "a1.txt"));
    // The store refuses to turn a file into a folder: the merge of b fails after a's batch.
    std::unique_ptr<ItemChange> refused = CloudChange(&store, "b", "b1.txt");
    refused->mutable_item()->set_mime_type(kFolderMimeType);
    changes.push_back(std::move(refused));
    Applied run = Apply(&store, std::move(changes), local_change_id);
    EXPECT_NE(run.status, SUCCESS);
    // After the failure the indexes are still missing on the first sync, but were never dropped
    // with change id 5.
    EXPECT_EQ(run.indexes_present_at_end, local_change_id != 0);
    // The batch for a came before the failing merge, so an unchanged dump means that the rollback
    // undid it too.
    EXPECT_EQ(store.Dump(), before);
    store.metrics().failed_checks.clear();
  }
}

TEST(ApplyCloudChangesTest, DeletionsInABatch) {
  CommitStore store;
  store.Seed(World());
  ItemChangeQueue changes;
  const int64_t a = store.StableId("a");
  auto deletion = [](int64_t stable_id, const std::string& id, const std::string& team) {
    auto change = std::make_unique<ItemChange>();
    change->set_item_id(id);
    change->set_stable_id(stable_id);
    change->set_deleted(true);
    if (!team.empty()) change->set_team_fenwel_id(team);
    return change;
  };
  // c moved on into a team space, then a stale deletion from its old space arrives: dropped.
  std::unique_ptr<ItemChange> moved = CloudChange(&store, "c", "c1.txt");
  moved->mutable_item()->set_team_fenwel_id("tf-9");
  moved->mutable_item()->set_team_fenwel_stable_id(store.StableId("tf-9"));
  changes.push_back(std::move(moved));
  // The order matters: the move ahead of it has put c into tf-9, and this deletion names no team
  // space, so it no longer fits the item and c must survive.
  changes.push_back(deletion(store.StableId("c"), "c", ""));
  changes.push_back(deletion(a, "a", ""));
  changes.push_back(deletion(store.StableId("gone"), "gone", ""));  // never stored: accepted
  Applied run = Apply(&store, std::move(changes), 5);
  ASSERT_EQ(run.status, SUCCESS);
  EXPECT_FALSE(store.Stored("a"));
  ASSERT_TRUE(store.Stored("c"));
  // The new title shows that the move itself was applied, not just that the deletion was ignored.
  EXPECT_EQ(store.Stored("c")->title(), "c1.txt");
  EXPECT_TRUE(store.Stored("b"));
}

// The root folder of a team space carries its own id as its team-space id.
Item Root(const std::string& id, int64_t version) {
  Item root = Folder(id, "Team " + id);
  root.set_team_fenwel_id(id);
  root.set_version(version);
  return root;
}

std::unique_ptr<ItemChange> RootChange(CommitStore* store, const std::string& id, int64_t version) {
  auto change = std::make_unique<ItemChange>();
  change->set_team_fenwel_id(id);
  Item root = Root(id, version);
  root.set_stable_id(store->StableId(id));
  // One stable id serves as the root's own and as its team space's, in the item and in the change
  // around it.
  root.set_team_fenwel_stable_id(root.stable_id());
  change->set_team_fenwel_stable_id(root.stable_id());
  change->set_stable_id(root.stable_id());
  *change->mutable_item() = root;
  return change;
}

struct TeamRun {
  Status status = UNKNOWN_STATUS;
  std::vector<std::string> requeued;  // team-space ids of the changes put back
};

TeamRun ApplyTeamFenwels(CommitStore* store, MergeTaskParams params) {
  TeamRun run;
  run.status = store->InTransaction(
      [&](OperationQueue* queue, TransactionHelper*, ExecutionContext* context) {
        MergeState state(std::move(params));
        state.local_store = store->store();
        state.async_store = store->harness().async_store();
        state.metrics = &store->metrics();
        Status status = ProcessTeamFenwels(&state, queue, context);
        // Whatever is in the queue after the call was put back by it, and is read before the state
        // goes out of scope.
        for (const auto& change : state.changes) run.requeued.push_back(change->team_fenwel_id());
        return status;
      });
  return run;
}

// Stored roots as id:version[:tf-change-id].
std::vector<std::string> StoredRoots(CommitStore* store) {
  std::vector<std::string> roots;
  store->InTransaction([&](OperationQueue*, TransactionHelper*, ExecutionContext* context) {
    OwnedItemList items;
    // Waits for the store's asynchronous answer, so that the items are there before the
    // transaction body goes on.
    Status status = CallAndWait<OwnedItemList>(
        context, [&](auto answer) { store->store()->GetAllTeamFenwels(std::move(answer)); },
        &items);
    for (const OwnedItem& item : items) {
      std::string text = item->id() + ":" + std::to_string(item->version());
      std::pair<bool, int64_t> change_id =
          ReadInt64LocalProperty(FindLocalProperty(kTfChangeIdKey, *item));
      // The suffix depends on the property being present. A root seeded without a change id is
      // expected to read back with 0, as in "tf-2:3:0".
      if (change_id.first) text += ":" + std::to_string(change_id.second);
      roots.push_back(text);
    }
    // Sorted so that the expected lists do not depend on the order in which the store returns the
    // roots.
    std::sort(roots.begin(), roots.end());
    return status;
  });
  return roots;
}

TEST(ApplyCloudChangesTest, ACompleteTeamSpaceListReplacesUnlistedAndNewerRoots) {
  CommitStore store;
  Item with_id = Root("tf-1", 3);
  SetLocalOnlyInt64Property(kTfChangeIdKey, 50, &with_id);
  store.Seed({with_id, Root("tf-2", 3), Root("tf-3", 3)});
  ASSERT_EQ(StoredRoots(&store), (std::vector<std::string>{"tf-1:3:50", "tf-2:3:0", "tf-3:3:0"}));
  MergeTaskParams params;
  // Marks the list as complete, so tf-3, which has no change in it, must disappear from the store.
  params.team_fenwel_list_complete = true;
  params.changes.push_back(RootChange(&store, "tf-1", 2));  // older listing: the stored root stays
  params.changes.push_back(RootChange(&store, "tf-2", 5));
  params.team_fenwel_change_ids["tf-1"] = 40;  // lower than stored: logged, still written
  // Must be in place before the changes are applied, since the message is logged during that call.
  testing::ScopedLogCapture log;
  TeamRun run = ApplyTeamFenwels(&store, std::move(params));
  ASSERT_EQ(run.status, SUCCESS);
  EXPECT_TRUE(run.requeued.empty());
  // The version and the change id of tf-1 are handled apart: version 3 outlives the older listing
  // of 2, while the id still goes from 50 to 40.
  EXPECT_EQ(StoredRoots(&store), (std::vector<std::string>{"tf-1:3:40", "tf-2:5:0"}));
  EXPECT_TRUE(log.sink().Contains(
      "New team fenwel change id 40 is less than old team fenwel change id 50"));
}

TEST(ApplyCloudChangesTest, WithoutAFullListEachTeamSpaceIsMergedOnceAndDeletionsApply) {
  CommitStore store;
  store.Seed({Root("tf-1", 3), Root("tf-3", 3)});
  MergeTaskParams params;
  params.changes.push_back(RootChange(&store, "tf-1", 4));
  // A second change for the same team space: tf-1 must be put back once, not twice, and end at
  // version 5.
  params.changes.push_back(RootChange(&store, "tf-1", 5));
  auto deleted = std::make_unique<ItemChange>();
  // The deletion consists of ids and the flag, without an item. It must take effect although the
  // list is not marked complete.
  deleted->set_team_fenwel_id("tf-3");
  deleted->set_team_fenwel_stable_id(store.StableId("tf-3"));
  deleted->set_deleted(true);
  params.changes.push_back(std::move(deleted));
  TeamRun run = ApplyTeamFenwels(&store, std::move(params));
  ASSERT_EQ(run.status, SUCCESS);
  EXPECT_EQ(run.requeued, std::vector<std::string>{"tf-1"});
  EXPECT_EQ(StoredRoots(&store), std::vector<std::string>{"tf-1:5:0"});
}

TEST(ApplyCloudChangesTest, StaleAndUnknownChangesLeaveTheStoreAsItWas) {
  CommitStore store;
  store.Seed(World());
  ItemChangeQueue first;
  std::unique_ptr<ItemChange> newer = CloudChange(&store, "a", "v5.txt");
  // Replaces the version CloudChange worked out, leaving room below it for the stale change that
  // follows.
  newer->mutable_item()->set_version(5);
  first.push_back(std::move(newer));
  // Applied in a transaction of its own, so the later run meets version 5 already committed.
  ASSERT_EQ(Apply(&store, std::move(first), 5).status, SUCCESS);
  ItemChangeQueue changes;
  // An older version of a stored item: the store keeps what it has.
  std::unique_ptr<ItemChange> stale = CloudChange(&store, "a", "old.txt");
  // The helper would give stored version 5 plus one, a newer change; setting 3 is what makes it
  // stale.
  stale->mutable_item()->set_version(3);
  changes.push_back(std::move(stale));
  // Deletions of an item and of a team space the device never heard of.
  auto unknown = std::make_unique<ItemChange>();
  unknown->set_item_id("never-seen");
  unknown->set_stable_id(store.StableId("never-seen"));
  unknown->set_deleted(true);
  changes.push_back(std::move(unknown));
  Applied run = Apply(&store, std::move(changes), 5);
  // Having nothing to update or delete is not an error: the run must succeed with both changes
  // ignored.
  EXPECT_EQ(run.status, SUCCESS);
  EXPECT_EQ(store.Stored("a")->title(), "v5.txt");

  MergeTaskParams params;
  auto team = std::make_unique<ItemChange>();
  team->set_team_fenwel_id("tf-unknown");
  team->set_team_fenwel_stable_id(store.StableId("tf-unknown"));
  team->set_deleted(true);
  params.changes.push_back(std::move(team));
  EXPECT_EQ(ApplyTeamFenwels(&store, std::move(params)).status, SUCCESS);
  EXPECT_TRUE(StoredRoots(&store).empty());
  // Ordinary items must still be there after the deletion of a team space that was never stored.
  EXPECT_TRUE(store.Stored("a"));
  EXPECT_TRUE(store.Stored("folder-f"));
}

}  // namespace
}  // namespace brannic
