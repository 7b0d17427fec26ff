// The file dance: an application saves a file by writing a new one, trashing or renaming the old
// one and giving the new one the old name. The manager recognises that within 15 seconds and
// lets the two items trade places, so the item that keeps the cloud identity gets the new content
// and name; it then holds back that item's upload until content the cache lacks is downloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "client/FileSyncExport.h"
#include "client/base/execution_context.h"
#include "client/base/task_runner.h"
#include "client/base/trace.h"
#include "client/common/store_delegates.h"
#include "client/proto/item.pb.h"
#include "client/proto/operation.pb.h"
#include "client/proto/status.pb.h"
#include "client/sync/content_cache.h"
#include "client/sync/content_context_impl.h"
#include "client/sync/dance_card_manager.h"
#include "client/sync/engine_delegates.h"
#include "client/sync/local_store/local_store.h"
#include "client/sync/notification_helper.h"
#include "client/sync/operation_queue/operation_queue.h"
#include "client/sync/swap_flow.h"
#include "client/sync/transaction_helper.h"
#include "syncbase/clock.h"

namespace brannic {

// What a swap tells the commit flow. The target is -1 after a swap, and for an update then the
// stable id of the item the request is to be carried out on.
struct SwapRecord {
  int64_t target_stable_id = 0;
  ItemChangeList item_changes;
  int64_t dropped_stable_id = 0;
};

// The push task's side. Requires: on the engine's thread.
class FILESYNC_EXPORT FileDanceUploadGuard {
 public:
  virtual ~FileDanceUploadGuard() = default;
  // False while the content of a swapped item is being downloaded.
  virtual bool CanUploadContent(const fenwel::ds::Item& item, const LocalContentEntry& entry) = 0;
  // The cache lacks the entry's content: true when the upload is to wait for a download that is
  // pending or has just been started.
  virtual bool ProcessFailedContentCacheLookup(const fenwel::ds::Item& item,
                                               const LocalContentEntry& entry) = 0;
  virtual void OnContentUploaded(const fenwel::ds::Item& item, const LocalContentEntry& entry) = 0;
};

// The commit flow's side. Requires: on the engine's thread, inside the commit's transaction.
class FILESYNC_EXPORT FileDanceMutationHandler {
 public:
  virtual ~FileDanceMutationHandler() = default;
  virtual void ForgetDanceCard(int64_t stable_id) = 0;
  // For an update of `item` (as stored): records cards and swaps when the update completes a
  // dance. May rewrite the request's parents to those of the partner.
  virtual Status ProcessPendingRequest(const fenwel::ds::Item& item, MutateItemRequest* request,
                                       OperationQueue* queue, TransactionHelper* helper,
                                       bool* swap_executed, SwapRecord* record,
                                       ExecutionContext* context) = 0;
  // For a create: swaps when the new item takes a card's place.
  virtual Status ProcessCreatedItem(const fenwel::ds::Item& item, const MutateItemRequest& request,
                                    OperationQueue* queue, TransactionHelper* helper,
                                    bool* swap_executed, SwapRecord* record,
                                    ExecutionContext* context) = 0;
};

// A failure that may pass when tried again later: offline, authorisation, temporary, too many open
// files, precondition, quota, and the two file-stream interruptions 37 and 38.
FILESYNC_EXPORT bool IsRetryableStatus(Status status);

// The key of a content entry's download: "<id>:<item id>:<revision id>".
FILESYNC_EXPORT std::string MakeDownloadKey(const LocalContentEntry& entry);

class FileDanceUploadGuardImpl;
class FileDanceMutationHandlerImpl;

// Owned by the engine; its parts go to the commit and push tasks when the dance is enabled.
// Requires: every call on the engine's thread, which is `runner`'s; the collaborators outlive it.
class FILESYNC_EXPORT FileDanceManager {
 public:
  FileDanceManager(SwapDelegate* engine, LocalStore* local_store,
                   ContentContextCache* content_contexts, ContentCache* content_cache,
                   ContentCache* thumbnail_cache, TaskRunner* runner, MetricsDelegate* metrics,
                   TraceRecorder* tracer, Clock* clock = Clock::System());
  ~FileDanceManager();
  FileDanceManager(const FileDanceManager&) = delete;
  FileDanceManager& operator=(const FileDanceManager&) = delete;

  // What the swaps' queue changes use; set by the engine when it initialises.
  void SetLocalOperationOptions(const LocalOperationOptions& options);

  FileDanceUploadGuard* upload_guard();
  FileDanceMutationHandler* mutation_handler();
  DanceCardManager* dance_card_manager() { return dance_cards_.get(); }

 private:
  std::shared_ptr<DanceCardManager> dance_cards_;
  std::shared_ptr<FileDanceUploadGuardImpl> upload_guard_;
  std::unique_ptr<FileDanceMutationHandlerImpl> mutation_handler_;
};

}  // namespace brannic
