// Applies one accepted local mutation to the local store at once, optimistically, and records it
// in the operation queue for a later push; answers with the item as it now stands locally.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "client/FileSyncExport.h"
#include "client/base/execution_context.h"
#include "client/base/task_runner.h"
#include "client/common/store_delegates.h"
#include "client/proto/mutation.pb.h"
#include "client/proto/operation.pb.h"
#include "client/proto/status.pb.h"
#include "client/sync/content_cache.h"
#include "client/sync/content_context_impl.h"
#include "client/sync/file_dance_manager.h"
#include "client/sync/local_store/local_store.h"
#include "client/sync/notification_helper.h"
#include "client/sync/operation_queue/operation_queue.h"
#include "client/sync/operation_util.h"
#include "client/sync/transaction_helper.h"
#include "syncbase/clock.h"

namespace brannic {

struct CommitOptions {
  // A queued create younger than this is dropped with the item's operations when it is trashed.
  int64_t recent_create_window_ms = 0;
  // False: a move merges only into the operation the queue made it wait for last.
  bool collapse_moves = false;
  // Creates take a cloud-generated id instead of a local one.
  bool use_pregenerated_ids = false;
  // The store gives every item the flow persists a unique local title.
  bool generate_local_titles = false;
};

// What a commit runs with; everything is the caller's and must outlive the call. Optional: the
// change collector, the platform delegate (every title uploadable and shown as it is), the file
// dance handler and the content context cache.
struct CommitFlowServices {
  TransactionHelper* transaction_helper = nullptr;
  MetricsDelegate* metrics = nullptr;
  NotificationHelper* change_collector = nullptr;
  LocalStore* local_store = nullptr;
  PlatformDelegate* platform = nullptr;
  ContentCache* content_cache = nullptr;
  ContentContextCache* content_contexts = nullptr;
  FileDanceMutationHandler* file_dance = nullptr;
  OperationQueue* queue = nullptr;
  // Where the content cache's answers are brought back: the engine's runner.
  std::shared_ptr<TaskRunner> task_runner;
  Clock* clock = Clock::System();
};

// Applies `request` inside the helper's transaction and the acquired queue, filling `response`
// on SUCCESS. Any other status means the caller must roll the transaction back and drop the
// queue's changes. Requires: on the engine's thread, inside `context`.
FILESYNC_EXPORT Status RunCommitFlow(std::unique_ptr<MutateItemRequest> request,
                                     const CommitOptions& options,
                                     const std::string& pregenerated_item_id,
                                     const CommitFlowServices& services,
                                     fenwel::ds::MutateItemResponse* response,
                                     ExecutionContext* context);

// Touches the parents' local modification date after a change below them; team space roots are
// not written.
FILESYNC_EXPORT Status UpdateParentMetadata(const std::unordered_set<int64_t>& stable_ids,
                                            LocalStore* local_store, ExecutionContext* context,
                                            Clock* clock = Clock::System());

}  // namespace brannic
