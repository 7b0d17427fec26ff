/*
 * Runs a merge as two store transactions, one after the other, on a pool thread. The first claims
 * files for copies whose outcome is unknown, gives the changes stable ids and runs the revert
 * flow; the second settles pushed operations, updates the store's bookkeeping and applies the
 * changes. The second starts only if the first succeeded, and its failure does not undo what the
 * first committed. Everything the steps share travels in state_, whose address is passed to the
 * helper functions. EndTask then reports the outcome through the callback given to Run.
 */
#include "client/sync/merge_task.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "client/base/logging.h"
#include "client/common/async_local_store/async_local_store.h"
#include "client/common/store_delegates.h"
#include "client/sync/apply_cloud_changes.h"
#include "client/sync/call_and_wait.h"
#include "client/sync/engine_delegates.h"
#include "client/sync/merge_bookkeeping.h"
#include "client/sync/merge_flow.h"
#include "client/sync/notification_helper.h"
#include "client/sync/operation_queue/operation_queue.h"
#include "client/sync/operation_util.h"
#include "client/sync/revert_flow.h"
#include "client/sync/synchronous_store_calls.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/merge_task";

bool NamesTeamFenwel(const fenwel::ds::ItemChange& change) {
  return !change.team_fenwel_id().empty() && change.item_id().empty();
}

Status WaitStatus(ExecutionContext* context, const std::function<void(StatusCallback)>& start) {
  return CallAndWait<>(context, [&](auto answer) { start(std::move(answer)); });
}

}  // namespace

// Members are initialised in declaration order, whatever the order written here. had_push_results_
// reads params, so it must be declared ahead of state_, whose initialiser moves params away.
MergeTaskImpl::MergeTaskImpl(SyncTaskName name, SyncTaskName push_task_name,
                             const SyncTaskEnvironment& environment,
                             BlockingIoRunnerHolder* runners, DivergenceDelegate* divergence,
                             MergeTaskParams params)
    : name_(std::move(name)),
      push_task_name_(std::move(push_task_name)),
      options_(environment.options),
      delegate_(environment.delegate),
      pool_(environment.pool),
      task_runner_(environment.task_runner),
      activity_reporter_(environment.activity_reporter),
      put_back_(environment.put_back.get()),
      platform_(environment.platform),
      clock_(environment.clock),
      runners_(runners),
      had_push_results_(!params.processed_content_operation_ids.empty() ||
                        !params.processed_metadata_operation_ids.empty()),
      state_(std::move(params)),
      transaction_helper_(environment.local_store) {
  static const Location site("MergeTaskImpl", kLogPath, __LINE__);
  if (environment.metrics != nullptr) environment.metrics->Attach(site);
  // The bookkeeping and apply functions receive only state_, so the services they use are placed
  // in it. These are plain pointers: their owners must outlive the task.
  state_.local_store = environment.local_store;
  state_.async_store = environment.async_store;
  state_.metrics = environment.metrics;
  state_.divergence = divergence;
  state_.content_cache = environment.content_cache.get();
  state_.thumbnail_cache = environment.thumbnail_cache;
  state_.content_contexts = environment.content_contexts;
  state_.prefetcher = environment.prefetcher;
  state_.transaction_helper = &transaction_helper_;
}

MergeTaskImpl::~MergeTaskImpl() = default;

// Only the push task named at construction may overlap the merge, and not while it holds a copy or
// creates a team fenwel. The other task's state plays no part.
bool MergeTaskImpl::CanRunConcurrentlyWith(const SyncTask& other, State) const {
  return other.name() == push_task_name_ && !other.HasCopyOperation() && !other.CreatesTeamFenwel();
}

// The pool job captures this, so the task must stay alive until done has been called.
void MergeTaskImpl::Run(Done done) {
  done_ = std::move(done);
  pool_->Run([this](ExecutionContext* context) { RunInternal(context); });
}

void MergeTaskImpl::RunInternal(ExecutionContext* context) {
  NotificationHelper::Observer observer;
  if (delegate_ != nullptr) {
    SyncEngineDelegate* delegate = delegate_;
    // The delegate pointer is captured by value, so the observer does not depend on the task.
    // Without a delegate the observer stays empty.
    observer = [delegate](const fenwel::ds::ListChangesResponse& page) {
      delegate->NotifyChangeObservers(page);
    };
  }
  NotificationHelper first(observer, 2);
  first.WatchStableIds({});
  Status status = transaction_helper_.RunInTransaction(
      &first, context, [this](ExecutionContext* inner) { return ProcessFirstTransaction(inner); });
  // What the revert queued again is in the store once the first transaction commits.
  push_wanted_ = status == SUCCESS && revert_queued_;
  if (status == SUCCESS) {
    NotificationHelper second(observer, 1);
    second.WatchStableIds({});
    second.set_muted(state_.my_fenwel_reset);
    status = transaction_helper_.RunInTransaction(&second, context, [&](ExecutionContext* inner) {
      return ProcessSecondTransaction(&second, inner);
    });
  }
  // Pushed operations are settled in the second transaction, so a failure of either one leaves
  // them unsettled. An interrupted merge is left out, and without push results there is nothing to
  // put back.
  if (status != SUCCESS && status != INTERRUPTED && had_push_results_) {
    RequeueUnsettledPushedOperations(status, context);
  }
  // The status is captured by value because the callback may run when this frame is gone.
  context->SetFinishCallback([this, status] { EndTask(status); });
}

void MergeTaskImpl::RequeueUnsettledPushedOperations(Status failure, ExecutionContext* context) {
  // The push left its answered operations PROCESSING for this merge to settle; left so, they
  // would hold the head of the queue until the next start. They go again instead, as the
  // start-up task would send them.
  BRANNIC_LOG(ERROR, "Pushed operations the merge could not settle go again: %s",
              Status_Name(failure).c_str());
  // After cancellation nothing more is written; the operations stay as the push left them.
  if (context->cancelled()) return;
  // A copy's file is in its queued operation already: the push's answer step stored it.
  PutBackOperations operations;
  for (int64_t id : state_.processed_metadata_operation_ids) operations.emplace(id, "");
  for (int64_t id : state_.processed_content_operation_ids) operations.emplace(id, "");
  const PutBackRetries retries{options_.backoff_options(), clock_, activity_reporter_};
  PutBack(operations, retries, state_.local_store, put_back_, context);
}

Status MergeTaskImpl::ProcessFirstTransaction(ExecutionContext* context) {
  // Maps the team id inside the item to the id the change is keyed by. A change keyed "T-local"
  // whose item says "T-cloud" gives the entry "T-cloud" to "T-local".
  for (const auto& change : state_.changes) {
    if (NamesTeamFenwel(*change) && IsOptimisticCreateChange(*change)) {
      state_.team_fenwel_id_remap[change->item().team_fenwel_id()] = change->team_fenwel_id();
    }
  }
  if (context->cancelled()) return INTERRUPTED;
  // Claiming comes before the stable ids are merged in, so that a claimed file's id is already
  // mapped to the copy's item when the ids are looked up.
  Status claimed = ClaimFilesOfCopiesOfUnknownOutcome(context);
  if (claimed != SUCCESS) return claimed;
  // The changes are moved to the store and come back as its answer, so state_.changes is cleared
  // first to leave the moved-from queue in a known state. If the call fails they are not restored,
  // which is harmless to the second transaction because it then does not run.
  ItemChangeQueue given = std::move(state_.changes);
  state_.changes.clear();
  Status status = CallAndWait<ItemChangeQueue>(
      context,
      [&](auto answer) {
        state_.async_store->MergeStableIdsIntoCloudChanges(std::move(given), std::move(answer));
      },
      &state_.changes);
  if (status != SUCCESS) return status;
  RevertServices services;
  services.local_store = state_.local_store;
  services.runners = runners_;
  services.engine_runner = task_runner_;
  services.activity_reporter = activity_reporter_;
  services.metrics = state_.metrics;
  services.content_cache = state_.content_cache;
  services.content_contexts = state_.content_contexts;
  services.platform = platform_;
  services.transaction_helper = &transaction_helper_;
  services.clock = clock_;
  status = RunRevertFlow(options_, services, context, &revert_queued_);
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR, "Revert flow failed with status: %s", Status_Name(status).c_str());
  }
  return status;
}

// A copy may have succeeded in the cloud although its answer was lost; its file then arrives here
// as an ordinary change. If item 57 is such a copy and the unknown file "f9" fits it, the queued
// operation gets "f9" as its prefetched id and the store maps 57 to "f9". Without that the file
// would have no link to item 57.
Status MergeTaskImpl::ClaimFilesOfCopiesOfUnknownOutcome(ExecutionContext* context) {
  if (state_.changes.empty()) return SUCCESS;
  std::unique_ptr<OperationQueue> queue;
  Status status = AcquireOperationQueue(state_.local_store, activity_reporter_, &queue, context);
  if (status != SUCCESS) return status;
  // Each copy with its parents' cloud ids, as a file names them.
  std::vector<std::pair<OperationQueue::Position, Operation>> copies;
  for (auto it = queue->begin(); it != queue->end(); ++it) {
    // Candidates are queued copies, recognised by a positive source id, whose outcome is unknown.
    // One that already has a prefetched id knows its file and needs no matching.
    if (it->state() != Operation::QUEUED || it->source_item_stable_id() <= 0 ||
        !it->outcome_unknown() || it->has_prefetched_id()) {
      continue;
    }
    Operation named = *it;
    status = MergeItemIdsIntoOperation(state_.local_store, &named, context);
    if (status == INTERRUPTED) return status;
    // A copy whose ids cannot be filled in is merely left out of the matching; only an
    // interruption ends the search.
    if (status == SUCCESS) copies.emplace_back(it, std::move(named));
  }
  std::unordered_map<int64_t, std::string> claimed;
  for (const auto& change : state_.changes) {
    if (copies.empty()) break;
    if (change->deleted() || !change->has_item()) continue;
    const fenwel::ds::Item& file = change->item();
    // The first fitting copy in queue order gets the file. With two alike copies waiting, the
    // first file goes to the first and, since that one is then erased, the second file goes to the
    // second.
    auto copy = std::find_if(copies.begin(), copies.end(),
                             [&](const auto& at) { return CanBeFileOfCopy(at.second, file); });
    if (copy == copies.end()) continue;
    int64_t owner = 0;
    status = CallAndWait<int64_t>(
        context, [&](auto done) { state_.local_store->GetStableId(file.id(), std::move(done)); },
        &owner);
    // A successful lookup means the file id already belongs to a stored item, so it cannot be the
    // lost copy. Not found is the answer wanted here, and any other status fails the merge.
    if (status == SUCCESS) continue;  // another item's file
    if (status != UNAVAILABLE_RESOURCE) return status;
    BRANNIC_LOG(INFO, "The fetched file %s is the copy of item %lld.", file.id().c_str(),
                static_cast<long long>(copy->first->stable_id()));
    Operation delta;
    delta.set_prefetched_id(file.id());
    claimed[copy->first->stable_id()] = file.id();
    status = queue->AddOperation(copy->first, std::move(delta));
    if (status != SUCCESS) return status;
    // Erased last, because erasing invalidates the iterator that the lines above still read.
    copies.erase(copy);
  }
  // The queue is handed back even when nothing was claimed, as the second transaction acquires its
  // own.
  status = ReleaseOperationQueue(&queue, state_.local_store, context);
  if (status != SUCCESS || claimed.empty()) return status;
  return CallAndWait<>(context, [&](auto done) {
    state_.local_store->PersistStableIdToItemIdMappings(std::move(claimed), std::move(done));
  });
}

// Items that still have queued operations are collected first and excluded from the reset, so that
// those operations keep the items they refer to.
Status MergeTaskImpl::ResetLocalStore(OperationQueue* queue, ExecutionContext* context) {
  BRANNIC_LOG(INFO, "Local store must be reset.");
  std::unordered_set<int64_t> keep;
  Status status = CollectQueuedStableIds(queue, state_.local_store, &keep, context);
  if (status != SUCCESS) return status;
  return WaitStatus(
      context, [&](StatusCallback answer) { state_.async_store->Reset(keep, std::move(answer)); });
}

Status MergeTaskImpl::PersistFenceQueries(ExecutionContext* context) {
  while (!state_.queries.empty()) {
    if (context->cancelled()) return INTERRUPTED;
    BackfillQuery query = std::move(state_.queries.front());
    state_.queries.pop_front();
    Status status = WaitStatus(context, [&](StatusCallback answer) {
      state_.local_store->StoreQuery(query.request, query.record, query.max_results,
                                     std::move(answer));
    });
    // Only an interruption stops the loop. A query that fails to be stored is already popped, so
    // it is passed over and the remaining ones are still written.
    if (status == INTERRUPTED) return status;
  }
  return SUCCESS;
}

Status MergeTaskImpl::SetLargestChangeId(ExecutionContext* context) {
  // Here -1 means that the merge brought no change id, and the stored one stays as it is.
  if (state_.largest_change_id == -1) return SUCCESS;
  int64_t change_id = 0;
  Status status = CallAndWait<int64_t>(
      context, [&](auto answer) { state_.async_store->GetLargestChangeId(std::move(answer)); },
      &change_id);
  if (status != SUCCESS) return status;
  // The previous id is kept in state_ because the call below overwrites the stored one.
  state_.local_change_id = change_id;
  const int64_t cloud_change_id = state_.largest_change_id;
  // A cloud id behind the local one is reported but still stored: with 120 stored and 100 from the
  // cloud, the store ends up with 100.
  if (cloud_change_id < change_id) {
    BRANNIC_LOG(ERROR, "Cloud change id %lld is less than local change id %lld",
                static_cast<long long>(cloud_change_id), static_cast<long long>(change_id));
    BRANNIC_SYNC_CHECK(state_.metrics, "SetLargestChangeId", cloud_change_id >= change_id);
  }
  return WaitStatus(context, [&](StatusCallback answer) {
    state_.async_store->SetLargestChangeId(cloud_change_id, std::move(answer));
  });
}

// Lends the items of the changes to the store in one batch and puts them back by position. Changes
// A, deleted B and C give items A and C with owners A and C, so the answer must keep the order of
// the list. On failure the changes are left without their items, which is acceptable only because
// the transaction fails too.
Status MergeTaskImpl::MergeLocalOnlyPropertiesIntoCloudItems(ExecutionContext* context) {
  OwnedItemList items;
  std::vector<fenwel::ds::ItemChange*> owners;
  for (auto& change : state_.changes) {
    if (change->deleted()) continue;
    auto item = std::make_unique<fenwel::ds::Item>();
    item->Swap(change->mutable_item());
    // Clearing the field makes has_item false, which the check on the way back relies on.
    change->clear_item();
    items.push_back(std::move(item));
    owners.push_back(change.get());
  }
  if (items.empty()) return SUCCESS;
  Status status = MergeStoredLocalPropertiesAndWait(state_.local_store, context, &items);
  if (status != SUCCESS) return status;
  for (size_t i = 0; i < owners.size() && i < items.size(); ++i) {
    fenwel::ds::ItemChange* change = owners[i];
    BRANNIC_SYNC_CHECK(state_.metrics, "MergeLocalOnlyPropertiesIntoCloudItems",
                       !change->has_item());
    // An empty slot in the answer leaves its change without an item.
    if (items[i]) change->mutable_item()->Swap(items[i].get());
  }
  return SUCCESS;
}

// All steps work on one queue object, which is released only after the last of them succeeded. Any
// failure returns at once, and the transaction fails as a whole.
Status MergeTaskImpl::ProcessSecondTransaction(NotificationHelper* collector,
                                               ExecutionContext* context) {
  std::unique_ptr<OperationQueue> queue;
  Status status = AcquireOperationQueue(state_.local_store, activity_reporter_, &queue, context);
  if (status != SUCCESS) return status;

  std::unordered_map<std::string, uint32_t> order;
  for (size_t i = 0; i < state_.changes.size(); ++i) {
    const auto& change = state_.changes[i];
    // Notifications are ordered by the position of each change, under the key it has before
    // optimistic creates are re-keyed below. If a key repeats, the later position wins: a, b, a
    // gives a=2 and b=1.
    order[change->has_item_id() ? change->item_id() : change->team_fenwel_id()] =
        static_cast<uint32_t>(i);
  }
  collector->SetOrder(std::move(order));

  // The words serve as the log format and need exactly one %s, filled with the status name. They
  // are what tells the steps apart, since the logged line is the same for each.
  auto failed = [](const char* words, Status failure) {
    if (words != nullptr)
      BRANNIC_LOG_SITE(ERROR, kLogPath, "ProcessSecondTransaction", __LINE__, words,
                       Status_Name(failure).c_str());
    return failure;
  };
  status = MergeLocalIdsIntoCloudChangesForOptimisticCreates(&state_, queue.get(), context);
  if (status != SUCCESS) {
    return failed("Failed to merge local ids into cloud changes for optimistic creates: %s.",
                  status);
  }
  SettleProcessedMetadataOperations(&state_, queue.get(), collector);
  // This must follow the settling above, since it deals with creates that were retired there
  // without a change of their item.
  status = ReleaseCreatesSettledWithoutAChange(&state_, context);
  if (status != SUCCESS)
    return failed("Failed to release creates settled without a change: %s", status);
  status = InvalidateLocalModifiedDates(&state_, queue.get(), context);
  if (status != SUCCESS) return failed("Failed to invalidate local modified dates: %s.", status);
  StableIdSet64 fully_uploaded, released, dropped_thumbnails, kept_for_later;
  // fully_uploaded is filled here and read by two later steps: the one that records finished
  // uploads and the one that looks for stale content.
  SettleProcessedContentOperations(&state_, queue.get(), collector, &fully_uploaded);
  status = UpdateFullyUploadedItems(&state_, fully_uploaded, context);
  if (status != SUCCESS) return failed("Failed to update fully uploaded items: %s", status);
  status = ProcessDeletedItems(&state_, queue.get(), &released, &dropped_thumbnails,
                               &kept_for_later, context);
  if (status != SUCCESS) return failed("Failed to process deleted items: %s", status);
  status = UpdateLocalItemsWithPossiblyStaleContent(&state_, queue.get(), fully_uploaded, &released,
                                                    &dropped_thumbnails, context);
  if (status != SUCCESS) {
    return failed("Failed to update local items with possibly stale content: %s", status);
  }
  // By now the answered operations are retired, so only items with work still queued are kept. The
  // reset also has to precede the writes below, so that queries, change id and changes land in the
  // store after it was emptied.
  if (state_.my_fenwel_reset) {
    status = ResetLocalStore(queue.get(), context);
    if (status != SUCCESS) return status;
  }
  status = PersistFenceQueries(context);
  if (status != SUCCESS) return failed("Failed to persist fence queries: %s.", status);
  if (state_.cached_corpus_type.has_value()) {
    status = WaitStatus(context, [&](StatusCallback answer) {
      state_.async_store->SetCacheType(state_.cached_corpus_type.value(), std::move(answer));
    });
    if (status != SUCCESS) return failed("Failed to set cache type: %s.", status);
  }
  // The change id is written in the same transaction as the changes it stands for. If applying
  // them fails, the id is rolled back as well, and the store does not claim changes it never
  // received.
  status = SetLargestChangeId(context);
  if (status != SUCCESS) return failed("Failed to set largest change id: %s.", status);
  // Cloud items lack the properties that exist only on this device. They are added before the
  // changes are applied, because the merged items are written with the properties the cloud item
  // carries.
  status = MergeLocalOnlyPropertiesIntoCloudItems(context);
  if (status != SUCCESS) {
    return failed("Failed to merge local-only properties into cloud items: %s.", status);
  }
  status = ProcessTeamFenwels(&state_, queue.get(), context);
  if (status != SUCCESS) return failed("Failed to process team fenwels: %s", status);
  status = ProcessCloudChanges(&state_, queue.get(), collector, context);
  if (status != SUCCESS) return status;
  return ReleaseOperationQueue(&queue, state_.local_store, context);
}

void MergeTaskImpl::EndTask(Status status) {
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR, "MergeTask failed with status: %s", Status_Name(status).c_str());
    if (state_.metrics != nullptr) {
      state_.metrics->ReportMergeFailure(status);
      // A merge that carried push answers is counted a second time, as a failed push merge.
      if (had_push_results_) state_.metrics->ReportPushMergeFailure(status);
    }
  }
  Done done = std::move(done_);
  // The callback is moved out and cleared before it is called, so it runs at most once, and no
  // member is touched after it in case it releases the task.
  done_ = nullptr;
  SyncTaskResult result(status);
  // This holds even for a failed status: the reverted operations were committed by the first
  // transaction and still wait for a push when only the second one failed.
  if (push_wanted_) result.push_progress = 2;
  if (done) done(std::move(result));
}

}  // namespace brannic
