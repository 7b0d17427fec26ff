// A store for commit tests: the facade over a real SQLite file, items seeded under the stable ids
// the store gives their ids, flows run inside one transaction over the acquired queue, and reads
// of what the store and the queue hold afterwards.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "client/sync/commit_flow.h"
#include "client/sync/synchronous_store_calls.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/file_content_cache.h"
#include "testing/filesync/recording_platform_delegate.h"
#include "testing/filesync/store_dump.h"
#include "testing/filesync/sync_store_harness.h"

namespace brannic::testing {

using fenwel::ds::Item;

// The title is written twice, as the cloud title and as the local-only title property, so both
// agree from the start. Stable ids are left unset: they depend on the store, and Seed fills them
// in.
inline Item CloudItem(const std::string& id, const std::string& title,
                      std::vector<std::string> parents = {},
                      const std::string& mime = "text/plain") {
  Item item;
  item.set_id(id);
  item.set_title(title);
  item.set_mime_type(mime);
  item.set_owned_by_me(true);
  for (const std::string& parent : parents) item.add_parent(parent);
  SetLocalOnlyStringProperty(kLocalTitleKey, title, &item);
  return item;
}

// Differs from a file only in its mime type.
inline Item Folder(const std::string& id, const std::string& title,
                   std::vector<std::string> parents = {}) {
  return CloudItem(id, title, std::move(parents), kFolderMimeType);
}

// Requests as the engine hands them to a commit.
inline MutateItemRequest Create(const std::string& title, const std::string& parent,
                                const std::string& mime = "text/plain") {
  // No id is set, since a new item gets its id during the commit; tests read it from the response.
  MutateItemRequest request;
  request.set_type(MutateItemRequest::CREATE);
  request.set_title(title);
  request.set_mime_type(mime);
  request.add_parent(parent);
  return request;
}

// The base for Retitle, Trash and Move. It names only the item, so each of them sends just the
// field it changes.
inline MutateItemRequest Update(const std::string& id) {
  MutateItemRequest request;
  request.set_type(MutateItemRequest::UPDATE);
  request.set_id(id);
  return request;
}

inline MutateItemRequest Retitle(const std::string& id, const std::string& title) {
  MutateItemRequest request = Update(id);
  request.set_title(title);
  return request;
}

// Trashing is an update that sets a flag, unlike Delete below, which has a request type of its
// own.
inline MutateItemRequest Trash(const std::string& id) {
  MutateItemRequest request = Update(id);
  request.set_trashed(true);
  return request;
}

inline MutateItemRequest Move(const std::string& id, std::vector<std::string> add,
                              std::vector<std::string> remove) {
  // Additions and removals travel in separate lists. A parent in neither list is not mentioned at
  // all, and an empty argument leaves its list unset.
  MutateItemRequest request = Update(id);
  for (const std::string& parent : add) request.add_add_parent(parent);
  for (const std::string& parent : remove) request.add_remove_parent(parent);
  return request;
}

inline MutateItemRequest Delete(const std::string& id) {
  MutateItemRequest request;
  request.set_type(MutateItemRequest::DELETE);
  request.set_id(id);
  return request;
}

// Turns the store's asynchronous work into plain calls: each operation starts a body on the
// harness and runs the harness until that body reports done. The cache, clock, platform and
// metrics here are its own even over a borrowed harness, so a test that hands a task some other
// cache must inspect that one and not cache().
class CommitStore {
 public:
  using Body = std::function<Status(OperationQueue*, TransactionHelper*, ExecutionContext*)>;

  CommitStore()
      : owned_(std::make_unique<SyncStoreHarness>(StoreAnswers::kFromStoreThread)),
        harness_(owned_.get()) {}
  // Over a harness of the caller's, which outlives this.
  explicit CommitStore(SyncStoreHarness* harness) : harness_(harness) {}

  // Who hears of the queue's changes in InTransaction (none unless set).
  void set_event_log(ActivityReporter* event_log) { event_log_ = event_log; }

  // Runs `body` on the acquired queue inside one transaction; the queue is released (and the
  // transaction committed) only when the body succeeds.
  Status InTransaction(const Body& body) {
    Status result = UNKNOWN_STATUS;
    // The body writes to `done` and `result` by reference, so this frame must stay alive until
    // RunUntil has seen `done`.
    bool done = false;
    harness_->Start([&](ExecutionContext* context) {
      TransactionHelper helper(harness_->store());
      // Reported changes are appended to delivered_, which grows over the life of this object: a
      // second commit adds to the changes of the first.
      NotificationHelper collector([this](const fenwel::ds::ListChangesResponse& page) {
        for (const auto& change : page.item_change()) delivered_.push_back(change);
      });
      // Published so that Commit, whose body runs inside this transaction, can hand the same
      // collector to the flow.
      collector_ = &collector;
      result = helper.RunInTransaction(&collector, context, [&](ExecutionContext* inner) {
        std::unique_ptr<OperationQueue> queue;
        Status status = AcquireOperationQueue(harness_->store(), event_log_, &queue, inner);
        if (status != SUCCESS) return status;
        status = body(queue.get(), &helper, inner);
        // A failing body returns before the release, so its queue changes are not written back,
        // and the failure becomes the transaction's result.
        if (status != SUCCESS) return status;
        return ReleaseOperationQueue(&queue, harness_->store(), inner);
      });
      // The collector is a local of this lambda, so the pointer is cleared before it can dangle.
      collector_ = nullptr;
      done = true;
    });
    harness_->RunUntil([&] { return done; });
    return result;
  }

  // Stores the items, each under the stable id the store gives its id, parents likewise.
  void Seed(std::vector<Item> items) {
    // All items go in under one transaction, and the first failure ends the loop and fails the
    // assertion. The items are taken by value because their stable ids are filled in place.
    ASSERT_EQ(InTransaction([&](OperationQueue*, TransactionHelper*, ExecutionContext* context) {
                for (Item& item : items) {
                  // The order is fixed: the item, then its parents, then the team root if there is
                  // one. For "file-a" in "folder-f" the list is {"file-a", "folder-f"}, so
                  // stable_ids[0] is the item's and stable_ids[1] the parent's. The lines below
                  // depend on the answers keeping this order.
                  std::vector<std::string> ids{item.id()};
                  for (const std::string& parent : item.parent()) ids.push_back(parent);
                  // A team space's items name its root's stable id.
                  if (item.has_team_fenwel_id()) ids.push_back(item.team_fenwel_id());
                  std::vector<int64_t> stable_ids;
                  Status status = MergeStableIdsAndWait(store(), context, &stable_ids, ids);
                  if (status != SUCCESS) return status;
                  item.set_stable_id(stable_ids[0]);
                  // An item that already carried parent stable ids would otherwise end up with
                  // more of them than it has parents, and the two lists would no longer match by
                  // position.
                  item.clear_parent_stable_id();
                  for (int i = 0; i < item.parent_size(); ++i) {
                    // Shifted by one because index 0 belongs to the item itself.
                    item.add_parent_stable_id(stable_ids[i + 1]);
                  }
                  if (item.has_team_fenwel_id()) {
                    // The team root's id was pushed last, so its stable id is at the back however
                    // many parents there are.
                    item.set_team_fenwel_stable_id(stable_ids.back());
                  }
                  OwnedItem stored;
                  // The stored copy is required as an output but not used; tests read items back
                  // through Stored.
                  status = PersistItemAndWait(store(), context, &stored, item,
                                              PersistItemsOptions(), IsTeamFenwelRoot(item));
                  if (status != SUCCESS) return status;
                }
                return SUCCESS;
              }),
              SUCCESS);
  }

  // Runs the flow directly, without the task around it. Nothing here fetches ids, so the caller
  // passes a pre-generated one itself, and the response is filled through the pointer. A failing
  // flow also fails the transaction, and its status is returned.
  Status Commit(MutateItemRequest request, const CommitOptions& options,
                fenwel::ds::MutateItemResponse* response, const std::string& pregenerated = "",
                FileDanceMutationHandler* file_dance = nullptr) {
    return InTransaction(
        [&](OperationQueue* queue, TransactionHelper* helper, ExecutionContext* context) {
          CommitFlowServices services;
          services.transaction_helper = helper;
          services.metrics = &metrics_;
          // Set at this point, because InTransaction assigns collector_ before it calls any body.
          services.change_collector = collector_;
          services.local_store = store();
          services.platform = &platform_;
          services.content_cache = &cache_;
          services.content_contexts = &contexts_;
          services.file_dance = file_dance;
          services.queue = queue;
          services.task_runner = harness_->runner();
          services.clock = &clock_;
          return RunCommitFlow(std::make_unique<MutateItemRequest>(std::move(request)), options,
                               pregenerated, services, response, context);
        });
  }

  // The stored item, or null with the store's status in `status`.
  OwnedItem Stored(const std::string& id, Status* status = nullptr) {
    // Reads outside InTransaction, so it sees what earlier transactions committed. Any status but
    // SUCCESS gives null, and a caller who needs to tell a missing item from another failure
    // passes `status`.
    OwnedItem item;
    Status found = UNKNOWN_STATUS;
    bool done = false;
    harness_->Start([&](ExecutionContext* context) {
      found = GetItemAndWait(store(), context, &item, id);
      done = true;
    });
    harness_->RunUntil([&] { return done; });
    if (status != nullptr) *status = found;
    return found == SUCCESS ? std::move(item) : nullptr;
  }

  // The stable id the store gives `id`.
  int64_t StableId(const std::string& id) {
    std::vector<int64_t> stable_ids;
    bool done = false;
    harness_->Start([&](ExecutionContext* context) {
      // The same call that Seed uses, so a seeded item's id leads to the stable id it was stored
      // under.
      MergeStableIdsAndWait(store(), context, &stable_ids, {id});
      done = true;
    });
    harness_->RunUntil([&] { return done; });
    // 0 stands for no answer from the store.
    return stable_ids.empty() ? 0 : stable_ids[0];
  }

  std::vector<Operation> Queue() {
    std::vector<Operation> operations;
    InTransaction([&](OperationQueue* queue, TransactionHelper*, ExecutionContext*) {
      // Operations are copied out because the acquired queue does not outlive the transaction.
      for (auto it = queue->begin(); it != queue->end(); ++it) operations.push_back(*it);
      return SUCCESS;
    });
    return operations;
  }

  // The file's tables and the queue as the store hands it out.
  std::string Dump() {
    // The file is dumped before Queue() runs, since that call acquires and releases the queue in a
    // transaction of its own. The operations are appended as raw serialized bytes with no
    // separators, which suits comparing two dumps but not reading one.
    std::string dump = DumpDatabase(harness_->options().database_path());
    for (const Operation& operation : Queue()) dump += operation.SerializeAsString();
    return dump;
  }

  LocalStore* store() { return harness_->store(); }
  SyncStoreHarness& harness() { return *harness_; }
  FileContentCache& cache() { return cache_; }
  FakeClock& clock() { return clock_; }
  RecordingPlatformDelegate& platform() { return platform_; }
  CheckCountingMetrics& metrics() { return metrics_; }
  ContentContextCache& contexts() { return contexts_; }
  const std::vector<fenwel::ds::ItemChange>& delivered() const { return delivered_; }

 private:
  // Empty when the caller supplied the harness. It has to stay declared before harness_, whose
  // initializer in the default constructor reads it.
  std::unique_ptr<SyncStoreHarness> owned_;
  SyncStoreHarness* harness_;
  FileContentCache cache_;
  FakeClock clock_;
  RecordingPlatformDelegate platform_;
  CheckCountingMetrics metrics_;
  ContentContextCache contexts_{nullptr};
  std::vector<fenwel::ds::ItemChange> delivered_;
  ActivityReporter* event_log_ = nullptr;
  // Non-null only while a transaction started by InTransaction is running.
  NotificationHelper* collector_ = nullptr;
};

}  // namespace brannic::testing
