// The file dance over a real store: a trash or rename followed within 15 seconds by a rename into
// the old place swaps the two items through the commit flow; the swap flow on its own; and the
// upload guard that holds a swapped item's upload while its content downloads.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sync/file_dance_manager.h"
#include "client/sync/swap_flow.h"
#include "client/sync/tests/commit_test_support.h"
#include "testing/filesync/manual_task_runner.h"
#include "testing/filesync/recording_swap_delegate.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using fenwel::ds::MutateItemResponse;
using testing::CloudItem;
using testing::CommitStore;
using testing::Folder;
using testing::Update;

constexpr int64_t kReportCacheId = 7;

class FileDanceTest : public ::testing::Test {
 protected:
  FileDanceTest()
      : manager_(&engine_, store_.store(), &store_.contexts(), &store_.cache(), &thumbnails_,
                 &card_runner_, &store_.metrics(), nullptr, &store_.clock()) {
    LocalOperationOptions options;
    options.recent_create_window_ms = 60000;
    manager_.SetLocalOperationOptions(options);
    Item report = CloudItem("report", "report.txt", {"folder-f"});
    LocalContentEntry entry;
    entry.set_id(kReportCacheId);
    StoreContentEntry(entry, &report);
    SetLocalContentSize(11, &report);
    report.set_file_size(11);
    report.set_etag("etag-report");
    store_.Seed({Folder("folder-f", "F"), Folder("folder-g", "G"), report,
                 CloudItem("report-tmp", "report.txt.tmp", {"folder-f"}),
                 Folder("old-folder", "Old", {"folder-f"}),
                 Folder("new-folder", "New", {"folder-f"})});
  }

  Status Commit(MutateItemRequest request, MutateItemResponse* response = nullptr) {
    MutateItemResponse ignored;
    CommitOptions options;
    options.recent_create_window_ms = 60000;
    return store_.Commit(std::move(request), options, response ? response : &ignored, "",
                         manager_.mutation_handler());
  }
  Status Retitle(const std::string& id, const std::string& title,
                 MutateItemResponse* response = nullptr) {
    MutateItemRequest request = Update(id);
    request.set_title(title);
    return Commit(std::move(request), response);
  }
  Status Trash(const std::string& id) {
    MutateItemRequest request = Update(id);
    request.set_trashed(true);
    return Commit(std::move(request));
  }

  CommitStore store_;
  testing::FileContentCache thumbnails_;
  testing::ManualTaskRunner card_runner_;
  testing::RecordingSwapDelegate engine_;
  FileDanceManager manager_;
};

TEST_F(FileDanceTest, ARenameIntoATrashedFilesPlaceWithinFifteenSecondsSwapsThem) {
  const int64_t report = store_.StableId("report");
  const int64_t tmp = store_.StableId("report-tmp");
  ASSERT_EQ(Trash("report"), SUCCESS);
  store_.clock().AdvanceMillis(DanceCardManager::kCardLifetimeMs);
  MutateItemResponse response;
  ASSERT_EQ(Retitle("report-tmp", "report.txt", &response), SUCCESS);

  // The item that keeps the cloud identity has the name back and the new file's content.
  OwnedItem kept = store_.Stored("report");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->title(), "report.txt");
  EXPECT_FALSE(kept->trashed());
  EXPECT_EQ(kept->etag(), "etag-report");
  EXPECT_EQ(FindLocalProperty(kSwapStableIdKey, *kept)->int64_value(), tmp);
  // The new file had no content cache id: it was given one before the exchange.
  const int64_t new_cache_id = GetContentCacheId(*kept);
  EXPECT_GT(new_cache_id, 0);
  EXPECT_NE(new_cache_id, kReportCacheId);
  OwnedItem other = store_.Stored("report-tmp");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->trashed());
  EXPECT_EQ(GetContentCacheId(*other), kReportCacheId);
  EXPECT_EQ(GetLocalContentSize(*other), 11);
  EXPECT_EQ(FindLocalProperty(kSwapStableIdKey, *other)->int64_value(), report);
  EXPECT_EQ(response.item_id(), "report");

  // The kept item's cloud metadata ends as it was, so only its content goes up; the other one's
  // cloud copy becomes the trashed old file.
  std::vector<Operation> queue = store_.Queue();
  int content_uploads = 0;
  std::set<int64_t> updated;
  for (const Operation& op : queue) {
    if (GetOperationType(op) == METADATA_UPDATE) updated.insert(op.stable_id());
    if (GetOperationType(op) == CONTENT_UPDATE) {
      ++content_uploads;
      EXPECT_EQ(op.content_upload().content_entry().id(),
                op.stable_id() == report ? new_cache_id : kReportCacheId);
    }
  }
  EXPECT_EQ(content_uploads, 2);
  EXPECT_EQ(updated, std::set<int64_t>{tmp});
  // Both items are reported after the commit; the change of the renamed one names the pair.
  bool pair_named = false;
  std::set<std::string> reported;
  for (const fenwel::ds::ItemChange& change : store_.delivered()) {
    reported.insert(change.item_id());
    if (change.opaque_text_5() == "report-tmp" && change.opaque_text_6() == "report") {
      pair_named = true;
    }
  }
  EXPECT_TRUE(reported.count("report") && reported.count("report-tmp"));
  EXPECT_TRUE(pair_named);
  EXPECT_EQ(thumbnails_.CallsTo("Remove"),
            std::vector<std::string>{"Remove " + std::to_string(std::min(report, tmp)) + " " +
                                     std::to_string(std::max(report, tmp))});
  EXPECT_TRUE(store_.metrics().failed_checks.empty());
}

// A swap while the new file is still open for write: the marks of its open handle and of its
// unsaved writes go with its content, so a kill before its close is told on the item that now
// holds that content, and its close clears them there.
TEST_F(FileDanceTest, TheMarksOfAnOpenWriteGoWithTheSwappedContent) {
  Item tmp = *store_.Stored("report-tmp");
  SetLocalOnlyBoolProperty(kDirtyHandleKey, true, &tmp);
  SetLocalOnlyBoolProperty(kUnsavedWritesKey, true, &tmp);
  store_.Seed({tmp});
  ASSERT_EQ(Trash("report"), SUCCESS);
  ASSERT_EQ(Retitle("report-tmp", "report.txt"), SUCCESS);

  OwnedItem kept = store_.Stored("report");
  OwnedItem other = store_.Stored("report-tmp");
  ASSERT_TRUE(kept && other);
  ASSERT_TRUE(FindLocalProperty(kSwapStableIdKey, *kept)) << "no swap";
  for (const char* key : {kDirtyHandleKey, kUnsavedWritesKey}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(HasLocalProperty(key, *kept));
    EXPECT_FALSE(HasLocalProperty(key, *other));
  }
}

TEST_F(FileDanceTest, ARenameSixteenSecondsAfterTheTrashIsAPlainRename) {
  const int64_t tmp = store_.StableId("report-tmp");
  ASSERT_EQ(Trash("report"), SUCCESS);
  store_.clock().AdvanceMillis(16000);
  ASSERT_EQ(Retitle("report-tmp", "report.txt"), SUCCESS);
  EXPECT_TRUE(store_.Stored("report")->trashed());
  EXPECT_EQ(GetContentCacheId(*store_.Stored("report")), kReportCacheId);
  OwnedItem renamed = store_.Stored("report-tmp");
  EXPECT_EQ(renamed->title(), "report.txt");
  EXPECT_FALSE(HasLocalProperty(kSwapStableIdKey, *renamed));
  // The rename left a card for the old name.
  int64_t found = 0;
  StableIdOrderedSet parents;
  EXPECT_TRUE(manager_.dance_card_manager()->FindDanceCard(
      "report.txt.tmp", {store_.StableId("folder-f")}, &found, &parents));
  EXPECT_EQ(found, tmp);
}

TEST_F(FileDanceTest, APartnerInTwoFoldersGivesTheRenameBothFolders) {
  MutateItemRequest second_folder = Update("report");
  second_folder.add_add_parent("folder-g");
  ASSERT_EQ(Commit(std::move(second_folder)), SUCCESS);
  // The move left a card of its own; the trash must record the two-folder state.
  manager_.dance_card_manager()->RemoveDanceCard(store_.StableId("report"));
  ASSERT_EQ(Trash("report"), SUCCESS);
  ASSERT_EQ(Retitle("report-tmp", "report.txt"), SUCCESS);
  OwnedItem kept = store_.Stored("report");
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->trashed());
  EXPECT_EQ(std::set<std::string>(kept->parent().begin(), kept->parent().end()),
            (std::set<std::string>{"folder-f", "folder-g"}));
  EXPECT_TRUE(HasLocalProperty(kSwapStableIdKey, *kept));
}

TEST_F(FileDanceTest, ARenameIntoThePlaceOfAFileDeletedSinceIsAPlainRename) {
  ASSERT_EQ(Trash("report"), SUCCESS);
  MutateItemRequest deletion;
  deletion.set_type(MutateItemRequest::DELETE);
  deletion.set_id("report");
  ASSERT_EQ(Commit(std::move(deletion)), SUCCESS);
  MutateItemResponse response;
  ASSERT_EQ(Retitle("report-tmp", "report.txt", &response), SUCCESS);
  // The rename lands on the item it named; the deleted one stays deleted and untouched.
  EXPECT_EQ(response.item_id(), "report-tmp");
  EXPECT_EQ(store_.Stored("report-tmp")->title(), "report.txt");
  OwnedItem deleted = store_.Stored("report");
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(deleted->is_tombstone());
  EXPECT_EQ(deleted->title(), "report.txt");
  EXPECT_EQ(GetContentCacheId(*deleted), kReportCacheId);
}

TEST_F(FileDanceTest, ANewFileTakingATrashedFilesNameAndFolderSwapsWithIt) {
  ASSERT_EQ(Trash("report"), SUCCESS);
  // As a create leaves it when the store keeps local titles.
  store_.Seed({CloudItem("report-new", "report.txt", {"folder-f"})});
  OwnedItem created = store_.Stored("report-new");
  ASSERT_TRUE(created);
  MutateItemRequest create = testing::Create("report.txt", "folder-f");
  bool swap_executed = false;
  SwapRecord record;
  ASSERT_EQ(store_.InTransaction(
                [&](OperationQueue* queue, TransactionHelper* helper, ExecutionContext* context) {
                  return manager_.mutation_handler()->ProcessCreatedItem(
                      *created, create, queue, helper, &swap_executed, &record, context);
                }),
            SUCCESS);
  EXPECT_TRUE(swap_executed);
  EXPECT_EQ(record.target_stable_id, -1);
  EXPECT_EQ(record.item_changes.size(), 2u);
  // The trashed file keeps its identity and gets the new file's place; the card is used up.
  EXPECT_FALSE(store_.Stored("report")->trashed());
  EXPECT_TRUE(store_.Stored("report-new")->trashed());
  EXPECT_FALSE(manager_.dance_card_manager()->HasDanceCard(store_.StableId("report")));
}

TEST_F(FileDanceTest, NoSwapAcrossFoldersOrForFolders) {
  // The same name in another folder.
  MutateItemRequest move = Update("report-tmp");
  move.add_add_parent("folder-g");
  move.add_remove_parent("folder-f");
  move.set_title("report.txt");
  ASSERT_EQ(Trash("report"), SUCCESS);
  ASSERT_EQ(Commit(std::move(move)), SUCCESS);
  EXPECT_TRUE(store_.Stored("report")->trashed());
  EXPECT_FALSE(HasLocalProperty(kSwapStableIdKey, *store_.Stored("report-tmp")));

  // Folders get no cards.
  ASSERT_EQ(Trash("old-folder"), SUCCESS);
  EXPECT_FALSE(manager_.dance_card_manager()->HasDanceCard(store_.StableId("old-folder")));
  ASSERT_EQ(Retitle("new-folder", "Old"), SUCCESS);
  EXPECT_TRUE(store_.Stored("old-folder")->trashed());
  EXPECT_EQ(store_.Stored("new-folder")->title(), "Old");
}

// Runs the swap flow alone, inside one transaction over the acquired queue.
Status Swap(CommitStore* store, int64_t a, int64_t b, ItemChangeList* changes,
            int64_t* dropped = nullptr, int64_t window_ms = 0) {
  return store->InTransaction(
      [&](OperationQueue* queue, TransactionHelper* helper, ExecutionContext* context) {
        SwapFlowServices services;
        services.transaction_helper = helper;
        services.metrics = &store->metrics();
        services.local_store = store->store();
        services.content_cache = &store->cache();
        services.queue = queue;
        services.clock = &store->clock();
        int64_t ignored = 0;
        LocalOperationOptions options;
        options.recent_create_window_ms = window_ms;
        return RunSwapFlow(a, b, options, services, changes, dropped ? dropped : &ignored, context);
      });
}

TEST(SwapFlowTest, ADeletedPartnerChangesNothing) {
  CommitStore store;
  store.Seed({Folder("folder-f", "F"), CloudItem("a", "a.txt", {"folder-f"}),
              CloudItem("gone", "gone.txt", {"folder-f"})});
  const int64_t gone = store.StableId("gone");
  MutateItemResponse response;
  MutateItemRequest deletion;
  deletion.set_type(MutateItemRequest::DELETE);
  deletion.set_id("gone");
  ASSERT_EQ(store.Commit(deletion, CommitOptions(), &response), SUCCESS);
  const std::string before = store.Dump();
  ItemChangeList changes;
  EXPECT_EQ(Swap(&store, store.StableId("a"), gone, &changes), SUCCESS);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(store.Dump(), before);
}

TEST(SwapFlowTest, AQueueChangeTheQueueRefusesUndoesTheWholeSwap) {
  CommitStore store;
  // Swapped, the titled item's update would start from the untitled state, which the queue
  // refuses: the swap must not be kept without it.
  Item untitled = CloudItem("untitled", "", {"folder-f"});
  untitled.clear_title();
  store.Seed({Folder("folder-f", "F"), CloudItem("a", "a.txt", {"folder-f"}), untitled});
  const std::string before = store.Dump();
  ItemChangeList changes;
  EXPECT_NE(Swap(&store, store.StableId("untitled"), store.StableId("a"), &changes), SUCCESS);
  EXPECT_EQ(store.Dump(), before);
}

std::set<int64_t> QueuedStableIds(CommitStore* store) {
  std::set<int64_t> ids;
  for (const Operation& op : store->Queue()) ids.insert(op.stable_id());
  return ids;
}

TEST(SwapFlowTest, AnItemKeptOnTheDeviceQueuesNothing) {
  CommitStore store;
  Item kept = CloudItem("kept", "kept.txt", {"folder-f"});
  SetLocalOnlyBoolProperty(kDoNotUploadKey, true, &kept);
  store.Seed({Folder("folder-f", "F"), kept, CloudItem("b", "b.txt", {"folder-f"})});
  ItemChangeList changes;
  ASSERT_EQ(Swap(&store, store.StableId("kept"), store.StableId("b"), &changes), SUCCESS);
  EXPECT_EQ(changes.size(), 2u);
  EXPECT_EQ(store.Stored("kept")->title(), "b.txt");
  // Only the partner's cloud copy is brought up to date, with its metadata and its content.
  EXPECT_EQ(QueuedStableIds(&store), std::set<int64_t>{store.StableId("b")});
  EXPECT_EQ(store.Queue().size(), 2u);
}

TEST(SwapFlowTest, AFreshCreateThatTakesATrashedStateIsDroppedWithoutAnUpload) {
  CommitStore store;
  Item trashed = CloudItem("old", "old.txt", {"folder-f"});
  trashed.set_trashed(true);
  store.Seed({Folder("folder-f", "F"), trashed});
  MutateItemResponse response;
  ASSERT_EQ(store.Commit(testing::Create("new.txt", "folder-f"), CommitOptions(), &response),
            SUCCESS);
  const int64_t created = response.stable_id();
  ItemChangeList changes;
  int64_t dropped = 0;
  ASSERT_EQ(Swap(&store, created, store.StableId("old"), &changes, &dropped, 60000), SUCCESS);
  EXPECT_EQ(dropped, created);
  // The create never left the device: neither it nor an upload of its new content is queued.
  EXPECT_EQ(QueuedStableIds(&store).count(created), 0u);
  EXPECT_EQ(QueuedStableIds(&store).count(store.StableId("old")), 1u);
}

class UploadGuardTest : public ::testing::Test {
 protected:
  UploadGuardTest()
      : manager_(&engine_, nullptr, nullptr, &cache_, nullptr, &runner_, &metrics_, nullptr) {
    item_.set_id("report");
    item_.set_stable_id(5);
    SetLocalOnlyInt64Property(kSwapStableIdKey, 6, &item_);
    entry_.set_id(9);
    entry_.set_item_id("tmp");
    entry_.set_revision_id("r5");
    // A swapped item's content is dirty and held.
    cache_.IncrementDirtyCount(9);
  }
  FileDanceUploadGuard* guard() { return manager_.upload_guard(); }

  class FailureMetrics : public MetricsDelegate {
   public:
    void ReportSwapDownloadFailure(Status status) override { failures.push_back(status); }
    std::vector<Status> failures;
  };

  testing::FileContentCache cache_;
  testing::ManualTaskRunner runner_;
  testing::RecordingSwapDelegate engine_;
  FailureMetrics metrics_;
  FileDanceManager manager_;
  Item item_;
  LocalContentEntry entry_;
};

TEST_F(UploadGuardTest, TheUploadWaitsOnlyWhileTheSwapSourceDownloads) {
  EXPECT_EQ(MakeDownloadKey(entry_), "9:tmp:r5");
  EXPECT_TRUE(guard()->CanUploadContent(item_, entry_));
  EXPECT_TRUE(guard()->ProcessFailedContentCacheLookup(item_, entry_));
  ASSERT_EQ(engine_.asked_stable_ids, std::vector<int64_t>{5});
  EXPECT_EQ(engine_.asked_entries[0].revision_id(), "r5");
  EXPECT_FALSE(guard()->CanUploadContent(item_, entry_));
  // A second failed lookup waits for the same download.
  EXPECT_TRUE(guard()->ProcessFailedContentCacheLookup(item_, entry_));
  EXPECT_EQ(engine_.pending(), 1u);

  ASSERT_TRUE(engine_.AnswerDownload(SUCCESS));
  EXPECT_EQ(engine_.push_requests, 1);
  EXPECT_TRUE(guard()->CanUploadContent(item_, entry_));
  guard()->OnContentUploaded(item_, entry_);
  // The record is gone: a new failure starts a new download.
  EXPECT_TRUE(guard()->ProcessFailedContentCacheLookup(item_, entry_));
  EXPECT_EQ(engine_.pending(), 1u);
}

TEST_F(UploadGuardTest, FailedDownloadsWaitWhenRetryableAndGiveUpOtherwise) {
  struct Case {
    Status download;
    bool waits;
  };
  for (const Case& c : {Case{TEMPORARILY_UNAVAILABLE, true}, Case{UNAVAILABLE_RESOURCE, false},
                        Case{SUCCESS, false}}) {
    SCOPED_TRACE(Status_Name(c.download));
    ASSERT_TRUE(guard()->ProcessFailedContentCacheLookup(item_, entry_));
    engine_.AnswerDownload(c.download);
    EXPECT_TRUE(guard()->CanUploadContent(item_, entry_));
    EXPECT_EQ(guard()->ProcessFailedContentCacheLookup(item_, entry_), c.waits);
    // Drop a record left waiting, so the next case starts afresh.
    guard()->OnContentUploaded(item_, entry_);
  }
  EXPECT_EQ(metrics_.failures,
            (std::vector<Status>{TEMPORARILY_UNAVAILABLE, UNAVAILABLE_RESOURCE}));
  EXPECT_EQ(engine_.push_requests, 1);
}

TEST_F(UploadGuardTest, ItemsThatWereNotSwappedAreNotHeld) {
  Item plain;
  plain.set_id("plain");
  plain.set_stable_id(3);
  EXPECT_TRUE(guard()->CanUploadContent(plain, entry_));
  EXPECT_FALSE(guard()->ProcessFailedContentCacheLookup(plain, entry_));
  EXPECT_TRUE(engine_.asked_stable_ids.empty());
}

}  // namespace
}  // namespace brannic
