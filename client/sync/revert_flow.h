// The revert flow: undoes, inside the merge task's first transaction, the queued operations the
// cloud refused, so the local store agrees with the cloud again. Before an operation is undone
// the user's work is saved where it can be: a refused create moves to the root folder and is
// queued again, a refused content update becomes a new file, and the content of every reverted
// upload can be copied into the lost-and-found directory. Each undo is told as one event.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/blocking_io.h"
#include "client/base/execution_context.h"
#include "client/base/file_stream.h"
#include "client/proto/activity.pb.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/operation.pb.h"
#include "client/sync/content_cache.h"
#include "client/sync/operation_queue/operation_queue.h"
#include "client/sync/transaction_helper.h"
#include "syncbase/clock.h"

namespace brannic {

class ActivityReporter;
class ContentContextCache;
class LocalStore;
class MetricsDelegate;
class PlatformDelegate;

// The item of a failed content update cannot carry a new file: the update is reverted instead.
constexpr Status kRevertValidationFailed = static_cast<Status>(42);

// The flow's collaborators, none owned. `engine_runner` is the engine thread's runner, to which
// disk steps post their results; `platform` serves the commit of a new file.
struct FILESYNC_EXPORT RevertServices {
  LocalStore* local_store = nullptr;
  BlockingIoRunnerHolder* runners = nullptr;
  std::shared_ptr<TaskRunner> engine_runner;
  ActivityReporter* activity_reporter = nullptr;
  MetricsDelegate* metrics = nullptr;
  ContentCache* content_cache = nullptr;
  ContentContextCache* content_contexts = nullptr;
  PlatformDelegate* platform = nullptr;
  TransactionHelper* transaction_helper = nullptr;
  Clock* clock = Clock::System();
};

using ModificationEvents = std::vector<OperationModificationEvent>;

// Requires: on the engine's thread, inside `context`, while `services.transaction_helper` holds
// the merge task's transaction. SUCCESS once every failed operation is dealt with and the queue
// is handed back; else the first failing status (INTERRUPTED when cancelled), and no queue
// change is applied. The events reach the activity reporter only when the transaction commits.
// `queued` comes back true when the flow queued the user's work again (a saved copy, a create
// moved to the root, a new file): a push should follow, as after any local change.
FILESYNC_EXPORT Status RunRevertFlow(const options::InitializeOptions& options,
                                     const RevertServices& services, ExecutionContext* context,
                                     bool* queued = nullptr);

// Saves the work of the failed operation at `it`: `keep_revert` comes back false only when the
// operation was queued again. A failure other than INTERRUPTED means: revert it instead.
FILESYNC_EXPORT Status TransformFailedOperation(OperationQueue::Position it, OperationQueue* queue,
                                                const RevertServices& services, bool* keep_revert,
                                                ModificationEvents* events,
                                                ExecutionContext* context);
FILESYNC_EXPORT Status TransformFailedContentOperation(OperationQueue::Position it,
                                                       OperationQueue* queue,
                                                       const RevertServices& services,
                                                       OperationModificationEvent* event,
                                                       ExecutionContext* context);
// A failed copy the user changed afterwards becomes a create of the item as it now stands,
// uploading its last queued write, else the bytes it holds, else its source's while they are the
// bytes copied: `saved` comes back true then. A copy nothing followed, whose item is gone, or
// whose bytes are nowhere left is left to be reverted. A failure ends the flow.
FILESYNC_EXPORT Status SaveFailedCopy(OperationQueue::Position it, OperationQueue* queue,
                                      const RevertServices& services, bool* saved,
                                      ModificationEvents* events, ExecutionContext* context);
// Restores the item as it was before a metadata operation, or removes the item it created.
FILESYNC_EXPORT Status RevertMetadataOperation(Operation operation_to_revert,
                                               OperationModificationEvent* modification_event,
                                               LocalStore* local_store, MetricsDelegate* metrics,
                                               ExecutionContext* context);
FILESYNC_EXPORT bool ValidateItemForRevert(const fenwel::ds::Item& item, MetricsDelegate* metrics);
// The failed operation first, then every dependent one that is not being sent, each once, in
// an order whose reverse undoes every dependent before what it depends on.
FILESYNC_EXPORT std::vector<OperationQueue::Position> GetOperationsInPostOrder(
    OperationQueue* queue, OperationQueue::Position failed, MetricsDelegate* metrics);
// Copies the entry behind `reader` into `destination` chunk by chunk, then closes `destination`.
FILESYNC_EXPORT Status CopyFileSync(ContentCache::Handle reader,
                                    std::shared_ptr<FileStream> destination,
                                    ContentCache* content_cache,
                                    const std::shared_ptr<TaskRunner>& engine_runner,
                                    TaskRunner* blocking_runner, ExecutionContext* context);

// The lost-and-found file name a title may give: one path component, never "." or "..", with
// "/" and NUL replaced by "_"; empty when nothing safe is left, so the time stamps name the file.
FILESYNC_EXPORT std::string LostAndFoundName(const std::string& title);
// The candidate names in the order they are tried.
FILESYNC_EXPORT std::vector<std::string> LostAndFoundCandidates(const std::string& name,
                                                                Clock* clock);

}  // namespace brannic
