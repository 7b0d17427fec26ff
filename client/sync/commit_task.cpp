/*
 * Runs one local mutation as a task on the pool and reports the outcome through the caller's
 * callback. Inside one store transaction it acquires the operation queue, fetches a cloud id if
 * the create needs one, hands everything to the commit flow, and releases the queue last. The
 * status returned from that inner step becomes the task's result, so a failure at any stage yields
 * a result without a response. Cached content of a trashed item is dropped through a commit
 * callback.
 */
#include "client/sync/commit_task.h"

#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/sync/cloud_store.h"
#include "client/sync/engine_delegates.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/commit_task";

// Looks at the acquired queue, not a stored copy, so operations the flow has just recorded in it
// are considered too.
bool HasQueuedContentUpload(OperationQueue* queue, int64_t stable_id) {
  for (OperationQueue::Position position : queue->GetOperationsForItem(stable_id)) {
    if (GetOperationType(*position) == CONTENT_UPDATE) return true;
  }
  return false;
}

}  // namespace

CommitTaskImpl::CommitTaskImpl(SyncTaskName name, const CommitOptions& options,
                               const SyncTaskEnvironment& environment,
                               FileDanceMutationHandler* file_dance,
                               std::unique_ptr<MutateItemRequest> request)
    : options_(options),
      local_store_(environment.local_store),
      platform_(environment.platform),
      cloud_store_(environment.cloud_store),
      content_cache_(environment.content_cache.get()),
      content_contexts_(environment.content_contexts),
      file_dance_(file_dance),
      request_(std::move(request)),
      queue_source_(environment.activity_reporter),
      metrics_(environment.metrics),
      change_sink_(environment.delegate),
      name_(std::move(name)),
      transaction_helper_(std::make_unique<TransactionHelper>(environment.local_store)),
      pool_(environment.pool),
      tracer_(environment.tracer),
      task_runner_(environment.task_runner),
      clock_(environment.clock) {
  static const Location site("CommitTaskImpl", kLogPath, __LINE__);
  if (metrics_ != nullptr) metrics_->Attach(site);
}

CommitTaskImpl::~CommitTaskImpl() = default;

// The collector and response live on this lambda's stack and are lent to the transaction body by
// reference. The lambda also holds a bare `this`, so the task has to stay alive until `done` has
// been handed over.
void CommitTaskImpl::Run(Done done) {
  pool_->Run([this, done = std::move(done)](ExecutionContext* context) mutable {
    SyncEngineDelegate* sink = change_sink_;
    NotificationHelper collector([sink](const fenwel::ds::ListChangesResponse& changes) {
      if (sink != nullptr) sink->NotifyChangeObservers(changes);
    });
    fenwel::ds::MutateItemResponse response;
    Status status = transaction_helper_->RunInTransaction(
        &collector, context, [this, &collector, &response](ExecutionContext* inner) {
          return RunInternal(&collector, &response, inner);
        });
    SyncTaskResult result(status);
    if (status == SUCCESS) {
      result.response = std::make_unique<fenwel::ds::MutateItemResponse>(std::move(response));
    }
    FinishTask(context, std::move(result), std::move(done));
  });
}

Status CommitTaskImpl::RunInternal(NotificationHelper* collector,
                                   fenwel::ds::MutateItemResponse* response,
                                   ExecutionContext* context) {
  std::unique_ptr<OperationQueue> queue;
  Status status = AcquireOperationQueue(local_store_, queue_source_, &queue, context);
  if (status != SUCCESS) return status;
  // The flow consumes the request below, so a second run of the same task finds it null and ends
  // here.
  if (!request_) return INVALID_ARGUMENT;

  std::string pregenerated_item_id;
  if (request_->type() == MutateItemRequest::CREATE && options_.use_pregenerated_ids) {
    if (cloud_store_ == nullptr) return UNAVAILABLE_RESOURCE;
    std::vector<std::string> item_ids;
    // The take from the pool belongs to this task's own transaction.
    status = cloud_store_->FetchFromCloudAndLocalStoreSync(1, false, &item_ids, context);
    if (status != SUCCESS) return status;
    BRANNIC_SYNC_CHECK(metrics_, "RunInternal", item_ids.size() == 1);
    if (!item_ids.empty()) pregenerated_item_id = item_ids[0];
  }

  TraceSpanRef span;
  if (tracer_ != nullptr && tracer_->min_level() <= 0) {
    static const Location site("RunInternal", kLogPath, __LINE__);
    span = BeginTrace(0, tracer_, site, "CommitFlow");
  }
  CommitFlowServices services;
  services.transaction_helper = transaction_helper_.get();
  services.metrics = metrics_;
  services.change_collector = collector;
  services.local_store = local_store_;
  services.platform = platform_;
  services.content_cache = content_cache_;
  services.content_contexts = content_contexts_;
  services.file_dance = file_dance_;
  services.queue = queue.get();
  services.task_runner = task_runner_;
  services.clock = clock_;
  status = RunCommitFlow(std::move(request_), options_, pregenerated_item_id, services, response,
                         context);
  // Closed before the status is looked at, so the span ends for failed flows as well.
  EndTraceSpan(&span);
  // Without a release the queue's changes are dropped with the holder.
  if (status != SUCCESS) return status;

  // Runs after the flow because it depends on the item's resulting state and on what is now queued
  // for it.
  if (response->has_item() && response->item().trashed() && content_cache_ != nullptr) {
    LocalContentEntry entry;
    // Content that still has to go up stays: removing it would lose the local edits.
    if (LoadContentEntry(response->item(), &entry) && entry.has_id() &&
        !HasQueuedContentUpload(queue.get(), response->item().stable_id())) {
      ContentCache* cache = content_cache_;
      const int64_t id = entry.id();
      // Removal waits for the commit because the release below can still fail, and a rolled back
      // trashing must keep its content. The dirty count is read when the callback runs, so edits
      // made since then count. Cache and id are captured by value, as `entry` is gone by that
      // time.
      transaction_helper_->AddCommitCallback([cache, id] {
        if (!cache->HasDirtyCount(id)) cache->Remove({id});
      });
    }
  }
  // A failed release fails the whole task: Run then discards the response even though the flow has
  // filled it.
  return ReleaseOperationQueue(&queue, local_store_, context);
}

}  // namespace brannic
