#include "client/sync/push_task.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/base/file_stream.h"
#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/common/store_delegates.h"
#include "client/sync/activity_reporter.h"
#include "client/sync/call_and_wait.h"
#include "client/sync/content_cache_calls.h"
#include "client/sync/content_context_impl.h"
#include "client/sync/file_dance_manager.h"
#include "client/sync/mutation_util.h"
#include "client/sync/operation_retry.h"
#include "client/sync/operation_util.h"
#include "client/sync/synchronous_store_calls.h"

namespace brannic {
namespace {

// How long ago an operation was made at `made_ms`. A time after `now_ms` was read from a clock
// since set back: how long ago cannot be told, and the operation counts as old, not held for as
// long as the clock went back.
int64_t AgeMs(int64_t made_ms, int64_t now_ms) {
  return made_ms > now_ms ? std::numeric_limits<int64_t>::max() : now_ms - made_ms;
}

constexpr char kLogPath[] = "sync/push_task";
constexpr int64_t kDefaultTrashQuietTimeMs = 5000;
constexpr int32_t kUploadReadMode = 1;
constexpr char kOnlineDocumentPrefix[] = "application/vnd.morrin-apps";
constexpr int32_t kCopyLookUpPageSize = 100;

using fenwel::ds::Item;
using fenwel::ds::MutateItemResponse;

bool IsLocalId(const std::string& id) { return id.rfind("local-", 0) == 0; }

bool IsFolderItem(const Item& item) { return item.mime_type() == kFolderMimeType; }

bool ParentStableIdsDiffer(const Item& a, const Item& b) {
  return a.parent_stable_id_size() != b.parent_stable_id_size() ||
         !std::equal(a.parent_stable_id().begin(), a.parent_stable_id().end(),
                     b.parent_stable_id().begin());
}

bool IsRecursiveOperation(const Operation& operation) {
  const OpType type = GetOperationType(operation);
  if (type == METADATA_DELETE) return IsFolderItem(operation.initial_item());
  if (type != METADATA_UPDATE || !IsFolderItem(operation.final_item())) return false;
  return operation.initial_item().trashed() != operation.final_item().trashed() ||
         ParentStableIdsDiffer(operation.initial_item(), operation.final_item());
}

bool MovesToTrash(const Operation& operation) {
  return operation.has_initial_item() && operation.has_final_item() &&
         !operation.initial_item().trashed() && operation.final_item().trashed();
}

bool IsItemTrash(const Operation& operation) {
  return MovesToTrash(operation) && !operation.has_opaque_value_21();
}

bool IsSharedItemTrash(const Operation& operation) {
  return MovesToTrash(operation) && operation.has_opaque_value_21();
}

bool IsOnlineDocument(const Operation& operation) {
  const Item& item = operation.has_final_item() ? operation.final_item() : operation.initial_item();
  return item.mime_type().rfind(kOnlineDocumentPrefix, 0) == 0 &&
         item.mime_type() != kFolderMimeType;
}

const LocalContentEntry& ContentEntryOf(const PushTaskImpl::PushContext& context) {
  const Operation& content =
      context.content_update_operation ? *context.content_update_operation : *context.operation;
  return content.content_upload().content_entry();
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

// A repeated field's values in order, for comparing parent sets.
template <typename Field>
auto SortedCopy(const Field& field) {
  std::vector<std::decay_t<decltype(*field.begin())>> values(field.begin(), field.end());
  std::sort(values.begin(), values.end());
  return values;
}

// The device's own store failed: no operation did anything wrong, so none is failed for it.
bool IsStoreFailure(Status status) {
  return status == DATABASE_ERROR || status == DATABASE_CORRUPT ||
         status == DATABASE_OPERATION_INTERRUPTED || status == DATABASE_IO_ERROR ||
         status == DATABASE_MEMORY_ERROR;
}

bool UploadsContent(const PushTaskImpl::PushContext& push) {
  return push.content_update_operation || GetOperationType(*push.operation) == CONTENT_UPDATE;
}

// A copy reserves no id; the file an applied answer made is kept as its prefetched id. Sent
// again, a copy would be a second file.
bool CopyAlreadyMade(const PushTaskImpl::PushContext& push) {
  return push.operation->source_item_stable_id() > 0 && push.operation->has_prefetched_id() &&
         !UploadsContent(push);
}

}  // namespace

void UpdateOverallStatus(Status* overall, Status status, MetricsDelegate* metrics) {
  switch (status) {
    case SUCCESS:
      return;
    case UNKNOWN_STATUS:
      BRANNIC_SYNC_CHECK(metrics, "UpdateOverallStatus", false);
      return;
    case UNAVAILABLE_WHILE_OFFLINE:
    case AUTH_ERROR:
    case TEMPORARILY_UNAVAILABLE:
    case PRECONDITION_FAILED:
    case QUOTA_EXCEEDED:
      if (*overall == SUCCESS || IsRetryableStatus(*overall)) *overall = status;
      return;
    default:
      *overall = status;
  }
}

PushTaskOptions PushTaskImpl::OptionsFrom(const options::InitializeOptions& options) {
  PushTaskOptions push;
  push.minimum_operation_age_ms = options.push_task_delay_ms();
  push.trash_quiet_time_ms =
      options.has_opaque_value_48() ? options.opaque_value_48() : kDefaultTrashQuietTimeMs;
  push.flag_c = options.opaque_flag_33();
  push.coalesce_item_trash = options.opaque_flag_49();
  return push;
}

PushTaskImpl::PushTaskImpl(SyncTaskName name, const PushTaskOptions& push_options,
                           const options::InitializeOptions& options,
                           FileDanceUploadGuard* upload_guard,
                           const SyncTaskEnvironment& environment)
    : name_(std::move(name)),
      push_options_(push_options),
      options_(options),
      upload_guard_(upload_guard),
      local_store_(environment.local_store),
      content_cache_(environment.content_cache),
      content_contexts_(environment.content_contexts),
      cloud_store_(environment.cloud_store),
      activity_reporter_(environment.activity_reporter),
      metrics_(environment.metrics),
      pool_(environment.pool),
      platform_(environment.platform),
      task_runner_(environment.task_runner),
      clock_(environment.clock),
      transaction_helper_(std::make_unique<TransactionHelper>(environment.local_store)),
      put_back_(environment.put_back.get()) {
  static const Location kSite("PushTaskImpl", kLogPath, __LINE__);
  if (metrics_) metrics_->Attach(kSite);
}

PushTaskImpl::~PushTaskImpl() { *alive_ = false; }

void PushTaskImpl::Run(Done done) {
  done_ = std::move(done);
  pool_->Run([this](ExecutionContext* context) { RunInternal(context); });
}

void PushTaskImpl::RunInternal(ExecutionContext* context) {
  Status status = Push(context);
  status = transaction_helper_->EndTransaction(status, context);
  SyncTaskResult result(status);
  result.processed_metadata_operation_ids = std::move(metadata_operation_ids_);
  result.processed_content_operation_ids = std::move(content_operation_ids_);
  result.unread_upload_stable_ids = std::move(unread_upload_stable_ids_);
  // The cloud holds a newer state of these items: the engine reads it before they go again, so
  // a change already applied there is seen as done.
  result.item_ids_to_fetch = precondition_failed_item_ids_;
  result.precondition_failed_item_ids = std::move(precondition_failed_item_ids_);
  result.changes = std::move(item_changes_);
  result.push_progress = push_progress_;
  result.next_retry_in_ms = next_retry_in_ms_;
  FinishTask(context, std::move(result), std::move(done_));
}

Status PushTaskImpl::Push(ExecutionContext* context) {
  if (platform_ && !platform_->IsBackgroundSyncingEnabled(local_store_)) {
    BRANNIC_LOG(INFO, "Background syncing disabled.  Cancelling push task.");
    return CANCELLED;
  }
  Status status = transaction_helper_->BeginTransaction(nullptr, context);
  if (status != SUCCESS) return status;
  std::unique_ptr<OperationQueue> queue;
  status = AcquireOperationQueue(local_store_, activity_reporter_, &queue, context);
  if (status != SUCCESS) return status;
  // What an earlier push or merge failed to put back goes first, with this transaction.
  const PutBackOperations pending = put_back_ ? put_back_->Pending() : PutBackOperations();
  if (!pending.empty()) {
    status = PutBackInQueue(pending, PutBackRetriesOfPush(), queue.get(), local_store_, context);
    if (status != SUCCESS) return status;
    transaction_helper_->AddCommitCallback([this, pending] { put_back_->Remove(pending); });
  }
  if (queue->Size() == 0) return SUCCESS;

  const TrashHolds holds = CoalesceTrash(queue.get());
  std::vector<Position> selection;
  status = SelectOperationsToProcess(queue.get(), holds, &selection);
  if (status != SUCCESS) return status;
  if (selection.empty()) {
    BRANNIC_LOG(INFO,
                "Operation queue is non-empty but SelectOperationsToProcess returned zero "
                "operations.");
    return ReleaseOperationQueue(&queue, local_store_, context);
  }
  std::unordered_set<int64_t> stable_ids_to_load;
  FillPushContexts(selection, &stable_ids_to_load);
  for (PushContext& push : contexts_) {
    if (GetOperationType(*push.operation) != CONTENT_UPDATE) continue;
    for (Position other : queue->GetOperationsForItem(push.operation->stable_id())) {
      if (GetOperationType(*other) == METADATA_CREATE_OR_COPY) push.create_queued = true;
    }
  }
  status = ReleaseOperationQueue(&queue, local_store_, context);
  if (status == SUCCESS) status = transaction_helper_->EndTransaction(SUCCESS, context);
  if (status != SUCCESS) return status;

  // From here on the selection is stored as PROCESSING: a run that fails must put it back, or
  // every later push finds the head of the queue taken and selects nothing.
  Status overall = SUCCESS;
  status = SendSelection(stable_ids_to_load, &overall, context);
  if (status == SUCCESS) return overall;
  if (status != INTERRUPTED) PutSelectionBack(status, context);
  return status;
}

Status PushTaskImpl::SendSelection(const std::unordered_set<int64_t>& stable_ids_to_load,
                                   Status* overall, ExecutionContext* context) {
  Status status = LoadContentItems(stable_ids_to_load, context);
  if (status != SUCCESS) return status;
  for (PushContext& push : contexts_) {
    status = MergeItemIdsIntoOperation(local_store_, push.operation.get(), context);
    if (status == SUCCESS && push.content_update_operation) {
      status =
          MergeItemIdsIntoOperation(local_store_, push.content_update_operation.get(), context);
    }
    if (status != SUCCESS) {
      BRANNIC_LOG(ERROR, "Merging item ids into selected operations failed with status: %s",
                  Status_Name(status).c_str());
      return status;
    }
  }
  status = PrefetchCloudIds(context);
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR, "Prefetching cloud ids failed with status: %s", Status_Name(status).c_str());
    return status;
  }
  status = LookUpCopiesOfUnknownOutcome(context);
  if (status != SUCCESS) return status;
  status = OpenContentCacheStreams(context);
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR, "Failed to open content cache streams for operations with content: %s",
                Status_Name(status).c_str());
    return status;
  }
  std::vector<MutateItemResponse> responses;
  status = SendBatchOperationsToCloudStore(&responses, context);
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR, "Cloud store synchronous batch mutate failed with status: %s",
                Status_Name(status).c_str());
    if (status != INTERRUPTED) CloseStreams(context);
    return status;
  }
  CloseStreams(context);
  if (context->cancelled()) return INTERRUPTED;

  return transaction_helper_->RunInTransaction(
      nullptr, context, [&](ExecutionContext* body_context) {
        return ProcessMutateItemResponses(std::move(responses), overall, body_context);
      });
}

void PushTaskImpl::PutSelectionBack(Status failure, ExecutionContext* context) {
  BRANNIC_LOG(ERROR, "Push failed after selecting its operations, with status: %s; they go again.",
              Status_Name(failure).c_str());
  CloseStreams(context);
  // Nothing the failed step settled holds: the answers go again with the operations.
  metadata_operation_ids_.clear();
  content_operation_ids_.clear();
  unread_upload_stable_ids_.clear();
  precondition_failed_item_ids_.clear();
  item_changes_.clear();
  created_cloud_ids_.clear();
  // No rerun at once: a failure that stays would make it spin.
  push_progress_ = 0;
  if (context->cancelled()) return;
  // A copy the failed step had answered keeps the file the cloud made: sent again, it would be a
  // second one.
  PutBackOperations operations;
  for (const PushContext& push : contexts_) {
    for (const Operation* sent : {push.operation.get(), push.content_update_operation.get()}) {
      if (sent == nullptr) continue;
      auto made = made_copies_.find(sent->id());
      operations.emplace(sent->id(), made != made_copies_.end() ? made->second : std::string());
    }
  }
  made_copies_.clear();
  PutBack(operations, PutBackRetriesOfPush(), local_store_, put_back_, context);
}

PutBackRetries PushTaskImpl::PutBackRetriesOfPush() const {
  return {options_.backoff_options(), clock_, activity_reporter_};
}

PushTaskImpl::TrashHolds PushTaskImpl::CoalesceTrash(OperationQueue* queue) {
  TrashHolds holds;
  const int64_t now_ms = clock_->WallMicros() / 1000;
  const int64_t quiet_ms = push_options_.trash_quiet_time_ms;

  std::vector<Position> roots;
  std::vector<Position> others;
  int64_t latest = INT64_MIN;
  for (Position it = queue->begin(); it != queue->end(); ++it) {
    if (!IsSharedItemTrash(*it)) continue;
    (it->stable_id() == it->opaque_value_21() ? roots : others).push_back(it);
    latest = std::max(latest, it->opaque_value_16());
  }
  if (!roots.empty() || !others.empty()) {
    if (AgeMs(latest, now_ms) > quiet_ms) {
      std::unordered_set<int64_t> root_ids;
      for (Position root : roots) root_ids.insert(root->stable_id());
      for (Position other : others) {
        if (root_ids.count(other->opaque_value_21()) != 0) {
          EraseOperationAndReleaseContent(other, queue, content_cache_.get(),
                                          transaction_helper_.get());
        }
      }
      for (Position root : roots) {
        Operation delta;
        *delta.mutable_final_item() = root->final_item();
        delta.mutable_final_item()->set_trashed(false);
        delta.mutable_final_item()->set_explicitly_trashed(false);
        queue->AddOperation(root, std::move(delta));
      }
    } else {
      holds.shared_item_trash = true;
    }
  }

  if (!push_options_.coalesce_item_trash) return holds;
  std::vector<Position> trashes;
  std::unordered_set<int64_t> folders;
  latest = INT64_MIN;
  for (Position it = queue->begin(); it != queue->end(); ++it) {
    if (!IsItemTrash(*it)) continue;
    trashes.push_back(it);
    latest = std::max(latest, it->opaque_value_16());
    if (IsFolderItem(it->final_item())) folders.insert(it->stable_id());
  }
  if (trashes.empty()) return holds;
  if (now_ms - latest <= quiet_ms) {
    holds.item_trash = true;
    return holds;
  }
  for (Position trash : trashes) {
    const auto& parents = trash->final_item().parent_stable_id();
    if (std::any_of(parents.begin(), parents.end(),
                    [&](int64_t parent) { return folders.count(parent) != 0; })) {
      EraseOperationAndReleaseContent(trash, queue, content_cache_.get(),
                                      transaction_helper_.get());
    }
  }
  return holds;
}

bool PushTaskImpl::ShouldDelayOperation(const Operation& operation) const {
  const int64_t minimum = push_options_.minimum_operation_age_ms;
  const int64_t age = AgeMs(operation.opaque_value_16(), clock_->WallMicros() / 1000);
  if (age < minimum) return true;
  const OpType type = GetOperationType(operation);
  if (type != CONTENT_UPDATE && type != METADATA_CREATE_OR_COPY) return false;
  ContentContextImpl* live =
      content_contexts_ ? content_contexts_->Get(operation.stable_id()) : nullptr;
  if (live == nullptr) return false;
  if (live->is_dirty) return true;
  if (content_cache_ && content_cache_->GetSize(live->content_cache_id) >= 1) return false;
  if (type == CONTENT_UPDATE) return false;
  return age < 10 * minimum;
}

Status PushTaskImpl::SelectOperationsToProcess(OperationQueue* queue, const TrashHolds& holds,
                                               std::vector<Position>* selection) {
  const int32_t max_batch_size = cloud_store_->GetMaxBatchSize();
  BRANNIC_SYNC_CHECK(metrics_, "SelectOperationsToProcess", max_batch_size > 0);
  const Operation& head = *queue->begin();
  if (head.state() != Operation::QUEUED || head.predecessor_size() > 0) {
    static const Location kSite("SelectOperationsToProcess", kLogPath, __LINE__);
    LogPrintf(ERROR, &kSite,
              "First operation in operation queue is not in QUEUED state or has predecessors:\n "
              "state: %d\n # predecessors: %d\n is recursive operation: %s\n is item trash: %s\n "
              "is shared item trash: %s\n operation type: %d\n",
              static_cast<int>(head.state()), head.predecessor_size(),
              YesNo(IsRecursiveOperation(head)), YesNo(IsItemTrash(head)),
              YesNo(IsSharedItemTrash(head)), static_cast<int>(GetOperationType(head)));
    if (metrics_) metrics_->ReportAssertionFailure(kSite);
  }
  const int64_t byte_limit = options_.opaque_value_61() * 1024;
  const bool may_delay = push_options_.minimum_operation_age_ms > 0;
  const int64_t now_ms = clock_->WallMicros() / 1000;
  int32_t count = 0;
  int64_t bytes = 0;
  bool skipped = false;
  auto defer = [this]() {
    if (push_progress_ != 1) push_progress_ = 2;
  };
  auto mark = [&](Position it) -> Status {
    Operation delta;
    delta.set_state(Operation::PROCESSING);
    Status status = queue->AddOperation(it, std::move(delta));
    if (status != SUCCESS) {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "SelectOperationsToProcess", __LINE__,
                       "Failed selecting operations to process with status: %s",
                       Status_Name(status).c_str());
      return status;
    }
    selection->push_back(it);
    if (GetOperationType(*it) == CONTENT_UPDATE && content_cache_) {
      bytes += content_cache_->GetSize(it->content_upload().content_entry().id());
    }
    return SUCCESS;
  };
  // The content halves of selected pairs, met again further down the queue.
  std::unordered_set<int64_t> taken;
  for (Position it = queue->begin(); it != queue->end(); ++it) {
    if (taken.count(it->id()) != 0) continue;
    if (count >= max_batch_size) break;
    if (bytes >= byte_limit) {
      BRANNIC_SYNC_CHECK(metrics_, "SelectOperationsToProcess", count > 0);
      break;
    }
    const bool recursive = IsRecursiveOperation(*it);
    if (skipped && recursive) break;
    if ((holds.shared_item_trash && IsSharedItemTrash(*it)) ||
        (holds.item_trash && IsItemTrash(*it))) {
      skipped = true;
      continue;
    }
    if (it->state() != Operation::QUEUED || it->predecessor_size() > 0) {
      if (recursive) break;
      skipped = true;
      continue;
    }
    if (may_delay && ShouldDelayOperation(*it)) {
      skipped = true;
      defer();
      continue;
    }
    if (!IsDueForRetry(*it, options_.backoff_options(), now_ms)) {
      const int64_t wait = it->next_retry_millis() - now_ms;
      if (next_retry_in_ms_ == 0 || wait < next_retry_in_ms_) next_retry_in_ms_ = wait;
      skipped = true;
      continue;
    }
    Position successor = queue->end();
    // A copy goes alone: its bytes follow to the file it made once its answer is merged.
    if (GetOperationType(*it) == METADATA_CREATE_OR_COPY && !IsCopy(*it) &&
        it->successor_size() == 1) {
      Position found = queue->FindOperation(it->successor(0));
      if (found != queue->end() && found->state() == Operation::QUEUED &&
          GetOperationType(*found) == CONTENT_UPDATE && found->predecessor_size() == 1) {
        successor = found;
      }
    }
    if (successor != queue->end() && may_delay && ShouldDelayOperation(*successor)) {
      skipped = true;
      defer();
      continue;
    }
    Status status = mark(it);
    if (status == SUCCESS && successor != queue->end()) {
      taken.insert(successor->id());
      status = mark(successor);
    }
    if (status != SUCCESS) return status;
    ++count;
  }
  return SUCCESS;
}

void PushTaskImpl::FillPushContexts(const std::vector<Position>& selection,
                                    std::unordered_set<int64_t>* stable_ids_to_load) {
  for (size_t i = 0; i < selection.size(); ++i) {
    const Operation& operation = *selection[i];
    const OpType type = GetOperationType(operation);
    if (type == METADATA_CREATE_OR_COPY) {
      if (operation.source_item_stable_id() > 0) {
        has_copy_operation_ = true;
      } else if (!operation.has_source_item_stable_id() &&
                 IsTeamFenwelRoot(operation.final_item())) {
        creates_team_fenwel_ = true;
      }
    }
    PushContext push;
    push.operation = std::make_unique<Operation>(operation);
    if (operation.content_upload().has_opaque_text_10()) {
      BRANNIC_SYNC_CHECK(metrics_, "FillPushContexts",
                         type == CONTENT_UPDATE || type == METADATA_CREATE_OR_COPY);
      push.upload_url = operation.content_upload().opaque_text_10();
      stable_ids_to_load->insert(operation.stable_id());
    }
    if (type == CONTENT_UPDATE) {
      stable_ids_to_load->insert(operation.stable_id());
    } else if (i + 1 < selection.size() && selection[i + 1]->predecessor_size() == 1) {
      const Operation& next = *selection[i + 1];
      BRANNIC_SYNC_CHECK(metrics_, "FillPushContexts", next.predecessor(0) == operation.id());
      BRANNIC_SYNC_CHECK(metrics_, "FillPushContexts", type == METADATA_CREATE_OR_COPY);
      BRANNIC_SYNC_CHECK(metrics_, "FillPushContexts", GetOperationType(next) == CONTENT_UPDATE);
      push.content_update_operation = std::make_unique<Operation>(next);
      stable_ids_to_load->insert(operation.stable_id());
      ++i;
    }
    contexts_.push_back(std::move(push));
  }
}

Status PushTaskImpl::LoadContentItems(const std::unordered_set<int64_t>& stable_ids,
                                      ExecutionContext* context) {
  if (stable_ids.empty()) return SUCCESS;
  StatusList statuses;
  OwnedItemList items;
  Status status = GetItemsByStableIdAndWait(local_store_, context, &statuses, &items, stable_ids);
  if (status != SUCCESS) return status;
  BRANNIC_SYNC_CHECK(metrics_, "RunInternal", items.size() <= contexts_.size());
  std::unordered_map<int64_t, Status> item_status_map;
  std::unordered_map<int64_t, const Item*> item_map;
  for (size_t i = 0; i < items.size() && i < statuses.size(); ++i) {
    if (!items[i]) continue;
    BRANNIC_SYNC_CHECK(metrics_, "RunInternal", items[i]->has_stable_id());
    const int64_t stable_id = items[i]->stable_id();
    item_status_map[stable_id] = statuses[i];
    if (statuses[i] == SUCCESS) {
      item_map[stable_id] = items[i].get();
    } else {
      BRANNIC_LOG(ERROR, "Fetch item by stable id from local store failed with status: %s",
                  Status_Name(statuses[i]).c_str());
    }
  }
  std::vector<int64_t> rows_with_local_ids;
  for (PushContext& push : contexts_) {
    if (GetOperationType(*push.operation) != CONTENT_UPDATE && !push.content_update_operation) {
      continue;
    }
    BRANNIC_SYNC_CHECK(metrics_, "RunInternal", !push.item_for_content_upload);
    const int64_t stable_id = push.operation->stable_id();
    auto found = item_map.find(stable_id);
    if (found != item_map.end()) {
      // Two uploads of one item each carry a copy.
      push.item_for_content_upload = std::make_unique<Item>(*found->second);
      if (!push.content_update_operation && IsLocalId(found->second->id())) {
        rows_with_local_ids.push_back(stable_id);
      }
      continue;
    }
    auto status_found = item_status_map.find(stable_id);
    BRANNIC_SYNC_CHECK(metrics_, "RunInternal", status_found != item_status_map.end());
    push.local_status =
        status_found != item_status_map.end() ? status_found->second : UNAVAILABLE_RESOURCE;
    BRANNIC_SYNC_CHECK(metrics_, "RunInternal", push.local_status != SUCCESS);
  }
  return ResolveUploadTargets(std::move(rows_with_local_ids), context);
}

Status PushTaskImpl::ResolveUploadTargets(std::vector<int64_t> stable_ids,
                                          ExecutionContext* context) {
  if (stable_ids.empty()) return SUCCESS;
  // A merged create whose item has a later local change queued (a delete, say) leaves the row
  // as it was: the store's id map holds the cloud id then.
  std::unordered_map<int64_t, std::string> ids;
  const Status status = CallAndWait(
      context, [&](auto done) { local_store_->GetItemIds(std::move(stable_ids), std::move(done)); },
      &ids);
  if (status != SUCCESS) return status;
  std::vector<int64_t> settled;
  for (PushContext& push : contexts_) {
    if (push.content_update_operation || !push.item_for_content_upload ||
        !IsLocalId(push.item_for_content_upload->id())) {
      continue;
    }
    auto found = ids.find(push.operation->stable_id());
    if (found != ids.end() && !IsLocalId(found->second)) {
      push.item_for_content_upload->set_id(found->second);
      continue;
    }
    if (!push.create_queued) {
      settled.push_back(push.operation->stable_id());
      continue;
    }
    // The item's create has not been merged yet: sent now, the bytes would go to its local id,
    // or make a file of their own. They go once the item has its cloud id. Only a merge gives it
    // that id, and a merge runs its own push, so this wait asks for no early rerun: one that
    // never ends would otherwise push again at once, forever.
    BRANNIC_LOG(INFO, "Content upload waits until its item has a cloud id.");
    push.local_status = TEMPORARILY_UNAVAILABLE;
    push.waits_for_cloud_id = true;
  }
  return SettleUploadsOfCreatedItems(std::move(settled), context);
}

Status PushTaskImpl::SettleUploadsOfCreatedItems(std::vector<int64_t> stable_ids,
                                                 ExecutionContext* context) {
  if (stable_ids.empty()) return SUCCESS;
  // The create left the queue, yet no merge gave the item its cloud id: its answer carried no
  // file the store could take (a merge now clears the mark then; a queue from before may still
  // hold one). No later merge will, so the item no longer waits for one: it is known by the id
  // its create reserved, or, with none, by no cloud id at all.
  Status status =
      transaction_helper_->RunInTransaction(nullptr, context, [&](ExecutionContext* inner) {
        for (int64_t stable_id : stable_ids) {
          const Status marked = CallAndWait<>(inner, [&](auto done) {
            local_store_->MarkStableIdAsLocal(stable_id, false, std::move(done));
          });
          if (marked != SUCCESS) return marked;
        }
        return SUCCESS;
      });
  if (status != SUCCESS) return status;
  std::unordered_map<int64_t, std::string> ids;
  status = CallAndWait(
      context, [&](auto done) { local_store_->GetItemIds(std::move(stable_ids), std::move(done)); },
      &ids);
  if (status != SUCCESS) return status;
  for (PushContext& push : contexts_) {
    if (push.content_update_operation || !push.item_for_content_upload ||
        !IsLocalId(push.item_for_content_upload->id()) || push.create_queued) {
      continue;
    }
    auto found = ids.find(push.operation->stable_id());
    if (found != ids.end() && !IsLocalId(found->second)) {
      push.item_for_content_upload->set_id(found->second);
      continue;
    }
    // The bytes have no file to go to; the upload fails, and its revert keeps them.
    BRANNIC_LOG(ERROR, "Can't push non-create request for local-only item.");
    push.local_status = kNotPushable;
  }
  return SUCCESS;
}

Status PushTaskImpl::PrefetchCloudIds(ExecutionContext* context) {
  std::vector<size_t> collected;
  for (size_t i = 0; i < contexts_.size(); ++i) {
    const Operation& operation = *contexts_[i].operation;
    if (contexts_[i].local_status == SUCCESS &&
        GetOperationType(operation) == METADATA_CREATE_OR_COPY &&
        !operation.has_source_item_stable_id() && !operation.has_prefetched_id() &&
        !IsTeamFenwelRoot(operation.final_item())) {
      collected.push_back(i);
    }
  }
  if (collected.empty()) return SUCCESS;
  std::vector<std::string> cloud_ids;
  Status status = cloud_store_->FetchFromCloudAndLocalStoreSync(
      static_cast<int32_t>(collected.size()), true, &cloud_ids, context);
  if (status == SUCCESS || status == PARTIAL_RESULTS) {
    return transaction_helper_->RunInTransaction(
        nullptr, context, [&](ExecutionContext* body_context) {
          return UpdateOperationQueueWithCloudIds(collected, std::move(cloud_ids), body_context);
        });
  }
  if (status == INTERRUPTED) return status;
  // No id reserved, whether the store failed to keep it or the cloud refused: the creates wait
  // for a later push rather than fail at once, which would take back the user's items. Either
  // failure counts a try, so one for good ends at the bound with the user told; only a device
  // offline waits for free.
  BRANNIC_LOG(ERROR, "Reserving cloud ids failed with status: %s; the creates wait.",
              Status_Name(status).c_str());
  const bool counts = status != UNAVAILABLE_WHILE_OFFLINE;
  for (size_t index : collected) {
    BRANNIC_SYNC_CHECK(metrics_, "PrefetchCloudIds", contexts_[index].local_status == SUCCESS);
    contexts_[index].local_status = TEMPORARILY_UNAVAILABLE;
    contexts_[index].missing_cloud_id = true;
    contexts_[index].reservation_failed = counts;
  }
  return SUCCESS;
}

Status PushTaskImpl::LookUpCopiesOfUnknownOutcome(ExecutionContext* context) {
  // Files the push's other copies hold already.
  std::unordered_set<std::string> taken;
  for (const PushContext& push : contexts_) {
    if (IsCopy(*push.operation) && push.operation->has_prefetched_id()) {
      taken.insert(push.operation->prefetched_id());
    }
  }
  for (PushContext& push : contexts_) {
    Operation& copy = *push.operation;
    if (push.local_status != SUCCESS || !IsCopy(copy) || !copy.outcome_unknown() ||
        copy.has_prefetched_id()) {
      continue;
    }
    std::string made;
    const Status status = FindMadeCopy(copy, taken, &made, context);
    if (status == INTERRUPTED) return status;
    if (status != SUCCESS) {
      BRANNIC_LOG(ERROR, "Looking up the copy of item %lld failed with status: %s",
                  static_cast<long long>(copy.stable_id()), Status_Name(status).c_str());
      push.local_status = IsRetryableStatus(status) ? status : TEMPORARILY_UNAVAILABLE;
      push.lookup_failed = true;
      continue;
    }
    if (made.empty()) {
      BRANNIC_LOG(INFO, "The copy of item %lld is not in the cloud; it goes again.",
                  static_cast<long long>(copy.stable_id()));
      continue;
    }
    BRANNIC_LOG(INFO, "The copy of item %lld was made as %s; it is not sent again.",
                static_cast<long long>(copy.stable_id()), made.c_str());
    // Settled as a copy whose answer was applied: the answer step keeps the file with it.
    copy.set_prefetched_id(made);
    taken.insert(made);
  }
  return SUCCESS;
}

Status PushTaskImpl::FindMadeCopy(const Operation& copy,
                                  const std::unordered_set<std::string>& taken, std::string* made,
                                  ExecutionContext* context) {
  made->clear();
  const Item& wanted = copy.final_item();
  if (wanted.parent_size() == 0 ||
      std::any_of(wanted.parent().begin(), wanted.parent().end(), IsLocalId)) {
    // Nothing to search under: the copy's own checks refuse it.
    return SUCCESS;
  }
  ItemQuery query;
  fenwel::ds::TitleSpec* title = query.add_title();
  title->set_match_type(fenwel::ds::TitleSpec::EQUALS);
  title->set_title(wanted.title());
  for (const std::string& parent : wanted.parent()) query.add_parent()->set_id(parent);
  query.set_trashed(false);
  auto matches = [&](const Item& file) {
    return taken.count(file.id()) == 0 && CanBeFileOfCopy(copy, file);
  };
  std::shared_ptr<LocalQueryPage> page;
  Status status = CallAndWait<std::shared_ptr<LocalQueryPage>>(
      context,
      [&](auto done) {
        cloud_store_->Query(
            kCopyLookUpPageSize, query,
            [done = std::move(done)](std::shared_ptr<LocalQueryPage> first) mutable {
              done(SUCCESS, std::move(first));
            });
      },
      &page);
  for (int pages = 1;; ++pages) {
    if (status != SUCCESS) return status;
    const fenwel::ds::ItemQueryResponse* response = page ? page->QueryResponse() : nullptr;
    // A page without an answer is a failure, never an empty page.
    if (response == nullptr) return GENERIC_ERROR;
    const Status answered = static_cast<Status>(response->status());
    if (answered != SUCCESS) return answered;
    for (const Item& file : response->item()) {
      if (!matches(file)) continue;
      int64_t owner = 0;
      status = CallAndWait<int64_t>(
          context, [&](auto done) { local_store_->GetStableId(file.id(), std::move(done)); },
          &owner);
      if (status == UNAVAILABLE_RESOURCE || (status == SUCCESS && owner == copy.stable_id())) {
        *made = file.id();
        return SUCCESS;
      }
      if (status != SUCCESS) return status;
    }
    if (!response->has_more()) return SUCCESS;
    if (pages >= kMaxCopyLookUpPages) return TEMPORARILY_UNAVAILABLE;
    status = CallAndWait<std::shared_ptr<LocalQueryPage>>(
        context,
        [&](auto done) {
          page->GetNextQueryPage(
              [done = std::move(done)](std::shared_ptr<LocalQueryPage> next) mutable {
                done(SUCCESS, std::move(next));
              });
        },
        &page);
  }
}

Status PushTaskImpl::UpdateOperationQueueWithCloudIds(const std::vector<size_t>& collected,
                                                      std::vector<std::string> cloud_ids,
                                                      ExecutionContext* context) {
  BRANNIC_SYNC_CHECK(metrics_, "UpdateOperationQueueWithCloudIds",
                     collected.size() == cloud_ids.size());
  std::unique_ptr<OperationQueue> queue;
  Status status = AcquireOperationQueue(local_store_, activity_reporter_, &queue, context);
  if (status != SUCCESS) return status;
  std::unordered_map<int64_t, std::string> mappings;
  size_t next = 0;
  for (size_t index : collected) {
    PushContext& push = contexts_[index];
    if (next >= cloud_ids.size()) {
      // Without a reserved id the create cannot be sent: it waits for the next push.
      push.local_status = TEMPORARILY_UNAVAILABLE;
      push.missing_cloud_id = true;
      continue;
    }
    const std::string& cloud_id = cloud_ids[next++];
    push.operation->set_prefetched_id(cloud_id);
    Position found = queue->FindOperation(push.operation->id());
    BRANNIC_SYNC_CHECK(metrics_, "UpdateOperationQueueWithCloudIds", found != queue->end());
    if (found == queue->end()) continue;
    Operation delta;
    delta.set_prefetched_id(cloud_id);
    status = queue->AddOperation(found, std::move(delta));
    if (status != SUCCESS) return status;
    const int64_t stable_id = push.operation->final_item().stable_id();
    BRANNIC_SYNC_CHECK(metrics_, "UpdateOperationQueueWithCloudIds", stable_id > 0);
    mappings[stable_id] = cloud_id;
  }
  if (!mappings.empty()) {
    status = CallAndWait<>(context, [&](auto answer) {
      local_store_->PersistStableIdToItemIdMappings(std::move(mappings), std::move(answer));
    });
    if (status != SUCCESS) return status;
  }
  return ReleaseOperationQueue(&queue, local_store_, context);
}

Status PushTaskImpl::OpenContentCacheStreams(ExecutionContext* context) {
  for (PushContext& push : contexts_) {
    if (push.local_status != SUCCESS || !push.item_for_content_upload) continue;
    const LocalContentEntry& entry = ContentEntryOf(push);
    const int64_t content_cache_id = entry.id();
    BRANNIC_SYNC_CHECK(metrics_, "OpenContentCacheStreams", content_cache_id > 0);
    BRANNIC_SYNC_CHECK(metrics_, "OpenContentCacheStreams",
                       content_cache_->HasDirtyCount(content_cache_id));
    if (context->cancelled()) return INTERRUPTED;
    ContentCache::Handle handle = 0;
    Status status = OpenUploadContent(push, context, &handle);
    if (status == INTERRUPTED) return status;
    push.local_status = status;
    if (status == SUCCESS) {
      push.input_stream = std::make_shared<ReaderStream>(handle, content_cache_);
      push.content_size = content_cache_->GetSize(content_cache_id);
    }
    if (!upload_guard_) continue;
    const Item& item = *push.item_for_content_upload;
    if (status != SUCCESS && metrics_) metrics_->ReportContentFailure(status);
    if (status == SUCCESS) {
      if (!upload_guard_->CanUploadContent(item, entry)) {
        push.local_status = TEMPORARILY_UNAVAILABLE;
        continue;
      }
      const int64_t size = push.content_size;
      const std::string title = GetLocalTitle(item);
      const int64_t stable_id = push.operation->stable_id();
      const int64_t operation_id = push.operation->id();
      ActivityReporter* reporter = activity_reporter_;
      MetricsDelegate* metrics = metrics_;
      // The cache reads on its own thread, maybe after this task and the engine are gone: the
      // report goes to the engine's runner, which the client stops before it frees the reporter
      // and the metrics, so a report it drops touches neither. The transport's answer comes
      // through the same runner after the reads, so the host hears the progress first.
      std::shared_ptr<TaskRunner> runner = task_runner_;
      content_cache_->SetProgressObserver(
          handle, [runner, reporter, metrics, title, stable_id, operation_id, size](
                      Status progress, int64_t offset, int64_t length) {
            if (progress != SUCCESS) return;
            auto report = [reporter, metrics, title, stable_id, operation_id, size, offset,
                           length] {
              if (reporter) {
                reporter->OnUploadProgress(stable_id, operation_id, std::min(offset + length, size),
                                           size, title);
              }
              if (metrics) metrics->RecordPushedBytes(length);
            };
            // Without a runner the cache answers on the engine's own thread.
            if (runner == nullptr) return report();
            runner->PostTask(Location("ProgressObserver", kLogPath, __LINE__), std::move(report));
          });
      continue;
    }
    if (status == UNAVAILABLE_RESOURCE) {
      if (upload_guard_->ProcessFailedContentCacheLookup(item, entry)) {
        push.local_status = TEMPORARILY_UNAVAILABLE;
        continue;
      }
      if (metrics_)
        metrics_->ReportContentDiagnostics(content_cache_->GetDiagnostics(content_cache_id));
    }
    BRANNIC_LOG(ERROR, "Failed to grab content to upload from the content cache: %s",
                Status_Name(status).c_str());
    push.local_status = IsRetryableStatus(status) ? status : kContentUnavailable;
  }
  return SUCCESS;
}

Status PushTaskImpl::OpenUploadContent(PushContext& push, ExecutionContext* context,
                                       ContentCache::Handle* handle) {
  const LocalContentEntry& entry = ContentEntryOf(push);
  Status status = OpenForReadAndWait(content_cache_.get(), task_runner_, context, entry.id(),
                                     kUploadReadMode, handle);
  const int64_t stable_id = push.operation->stable_id();
  // Content of a cloud revision is the file dance's to fetch again, or still the cloud's; an
  // open context may be writing the entry again.
  if (status != UNAVAILABLE_RESOURCE || !entry.revision_id().empty() ||
      HasLocalProperty(kSwapStableIdKey, *push.item_for_content_upload) ||
      (content_contexts_ != nullptr && content_contexts_->Get(stable_id) != nullptr)) {
    return status;
  }
  int64_t kept = 0;
  status =
      CutContentEntryToHeldAndWait(content_cache_.get(), task_runner_, context, entry.id(), &kept);
  if (status == INTERRUPTED) return status;
  if (status != SUCCESS) return UNAVAILABLE_RESOURCE;
  BRANNIC_LOG(ERROR,
              "The content of item %lld never reached the cloud and is not held whole in the "
              "content cache; the item goes with its first %lld bytes.",
              static_cast<long long>(stable_id), static_cast<long long>(kept));
  const Operation& content =
      push.content_update_operation ? *push.content_update_operation : *push.operation;
  // A session begun for the lost bytes holds none of the new content, in this push or a later.
  if (!push.upload_url.empty()) {
    push.upload_url.clear();
    status = RecordUploadUrl(content.id(), std::string(), context);
    if (status != SUCCESS) return status == INTERRUPTED ? status : UNAVAILABLE_RESOURCE;
  }
  if (activity_reporter_) activity_reporter_->OnContentLost(content, kContentUnavailable);
  return OpenForReadAndWait(content_cache_.get(), task_runner_, context, entry.id(),
                            kUploadReadMode, handle);
}

Status PushTaskImpl::ValidateOperationInternal(const Operation& operation) {
  const auto& parents = operation.final_item().parent();
  if (std::any_of(parents.begin(), parents.end(), IsLocalId)) {
    BRANNIC_LOG(ERROR, "Can't push metadata create/update for item with local-only parent.");
    BRANNIC_SYNC_CHECK(metrics_, "ValidateOperationInternal", false);
    return kNotPushable;
  }
  if (IsLocalId(operation.item_id()) && GetOperationType(operation) != METADATA_CREATE_OR_COPY) {
    BRANNIC_LOG(ERROR, "Can't push non-create request for local-only item.");
    BRANNIC_SYNC_CHECK(metrics_, "ValidateOperationInternal", false);
    return kNotPushable;
  }
  return SUCCESS;
}

Status PushTaskImpl::ConvertOperationToCloudRequest(const Operation& operation,
                                                    MutateItemRequest* request) {
  BRANNIC_SYNC_CHECK(metrics_, "ConvertOperationToCloudRequest", !operation.item_id().empty());
  Status status = ValidateOperationInternal(operation);
  if (status != SUCCESS) return status;
  if (GetOperationType(operation) == CONTENT_UPDATE) {
    BRANNIC_LOG(ERROR, "Trying to convert content update operation into a metadata request.");
    BRANNIC_SYNC_CHECK(metrics_, "ConvertOperationToCloudRequest", false);
    return kNotPushable;
  }
  status = ValidateOperation(operation, request);
  if (status != SUCCESS) return status;
  const Item& final_item = operation.final_item();
  if (request->has_trashed() && request->trashed() && final_item.has_capabilities() &&
      final_item.capabilities().has_can_trash() && !final_item.capabilities().can_trash()) {
    request->clear_trashed();
  }
  if (GetOperationType(operation) == METADATA_UPDATE && final_item.has_etag()) {
    if (SendsEtag(operation)) {
      request->set_etag(final_item.etag());
    } else {
      BRANNIC_LOG(ERROR,
                  "Operation has failed more than %lld times in a row with "
                  "PRECONDITION_FAILED.",
                  static_cast<long long>(kMaxPreconditionFailures));
      request->clear_etag();
    }
  }
  return SUCCESS;
}

Status PushTaskImpl::RecordUploadUrl(int64_t operation_id, const std::string& url,
                                     ExecutionContext* context) {
  return transaction_helper_->RunInTransaction(
      nullptr, context, [&](ExecutionContext* body_context) {
        std::unique_ptr<OperationQueue> queue;
        Status status =
            AcquireOperationQueue(local_store_, activity_reporter_, &queue, body_context);
        if (status != SUCCESS) return status;
        Position found = queue->FindOperation(operation_id);
        if (found != queue->end()) {
          Operation delta;
          delta.mutable_content_upload()->set_opaque_text_10(url);
          status = queue->AddOperation(found, std::move(delta));
          if (status != SUCCESS) return status;
        }
        return ReleaseOperationQueue(&queue, local_store_, body_context);
      });
}

Status PushTaskImpl::SendBatchOperationsToCloudStore(std::vector<MutateItemResponse>* responses,
                                                     ExecutionContext* context) {
  std::vector<CloudStore::BatchContext> entries;
  int32_t uploads = 0;
  for (PushContext& push : contexts_) {
    if (push.local_status != SUCCESS) continue;
    CloudStore::BatchContext entry;
    if (push.item_for_content_upload) {
      BRANNIC_SYNC_CHECK(metrics_, "SendBatchOperationsToCloudStore", push.input_stream != nullptr);
      entry.item_for_content_upload = std::make_unique<Item>(*push.item_for_content_upload);
      entry.content_stream = push.input_stream;
      entry.resumable_upload_url = push.upload_url;
      entry.offset = 0;
      entry.entry_size = push.content_size;
      entry.operation_id = push.operation->id();
      push.upload_attached = true;
    }
    const Operation& operation = *push.operation;
    if ((!push.item_for_content_upload && IsUpdateWithoutChange(operation)) ||
        CopyAlreadyMade(push)) {
      push.already_applied = true;
      continue;
    }
    if (GetOperationType(operation) != CONTENT_UPDATE) {
      auto request = std::make_unique<MutateItemRequest>();
      Status status = ConvertOperationToCloudRequest(operation, request.get());
      if (status != SUCCESS) {
        push.local_status = status;
        push.upload_attached = false;
        continue;
      }
      if (GetOperationType(operation) == METADATA_CREATE_OR_COPY &&
          !operation.has_source_item_stable_id()) {
        if (request->is_team_fenwel()) {
          request->clear_id();
          request->clear_existing_item_id();
        } else {
          BRANNIC_SYNC_CHECK(metrics_, "SendBatchOperationsToCloudStore",
                             operation.has_prefetched_id());
          request->set_existing_item_id(operation.prefetched_id());
        }
      }
      entry.request = std::move(request);
    }
    if (entry.item_for_content_upload) ++uploads;
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) {
    BRANNIC_LOG(INFO, "None of the selected operations are ready to be sent to cloud store.");
    return SUCCESS;
  }
  if (activity_reporter_) activity_reporter_->AddPendingUploads(uploads);
  std::shared_ptr<bool> alive = alive_;
  CloudStore::UploadListener listener = [this, alive](int64_t operation_id, const std::string& url,
                                                      ExecutionContext* upload_context) {
    if (!*alive) return INTERRUPTED;
    const Status recorded = RecordUploadUrl(operation_id, url, upload_context);
    if (recorded == INTERRUPTED) return recorded;
    // Without its record the session cannot be resumed after this push; the bytes still go.
    if (recorded != SUCCESS) {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "SendBatchOperationsToCloudStore", __LINE__,
                       "Recording an upload session failed with status: %s; the bytes go.",
                       Status_Name(recorded).c_str());
    }
    return SUCCESS;
  };
  return CallAndWait<std::vector<MutateItemResponse>>(
      context,
      [&](auto answer) {
        cloud_store_->BatchMutateWithListener(
            std::move(entries), content_cache_, std::move(listener),
            [answer = std::move(answer)](std::vector<MutateItemResponse> answered) mutable {
              answer(SUCCESS, std::move(answered));
            });
      },
      responses);
}

void PushTaskImpl::CloseStreams(ExecutionContext* context) {
  for (PushContext& push : contexts_) {
    if (!push.input_stream) continue;
    // Marked closed only when the close is made: a cut-off push leaves it to the stream.
    ReaderStream* stream = push.input_stream.get();
    const Status closed = ContentCallAndWait<>(task_runner_, context, [&](auto answer) {
      stream->Closed();
      content_cache_->CloseReader(stream->handle(), std::move(answer));
    });
    if (closed == INTERRUPTED) return;
    push.input_stream.reset();
  }
}

Status PushTaskImpl::ProcessMutateItemResponses(std::vector<MutateItemResponse> responses,
                                                Status* overall, ExecutionContext* context) {
  std::unique_ptr<OperationQueue> queue;
  Status status = AcquireOperationQueue(local_store_, activity_reporter_, &queue, context);
  if (status != SUCCESS) return status;

  // One answer per context; the cloud store's list is read only as far as it goes.
  std::vector<MutateItemResponse> full;
  full.reserve(contexts_.size());
  size_t next = 0;
  size_t sent = 0;
  int32_t landed_uploads = 0;
  for (const PushContext& push : contexts_) {
    if (push.already_applied) {
      MutateItemResponse applied;
      applied.set_status(fenwel::ds::SUCCESS);
      applied.set_item_id(push.operation->item_id());
      *applied.mutable_item() = push.operation->final_item();
      if (CopyAlreadyMade(push)) {
        // As the cloud answers a copy: by its source, with the file it made.
        applied.set_item_id(push.operation->source_item_id());
        applied.mutable_item()->set_id(push.operation->prefetched_id());
      }
      full.push_back(std::move(applied));
      continue;
    }
    if (push.local_status == SUCCESS) {
      ++sent;
      if (push.upload_attached) ++landed_uploads;
      if (next < responses.size()) {
        MutateItemResponse& answer = responses[next++];
        if (static_cast<Status>(answer.status()) == UNAVAILABLE_RESOURCE &&
            GetOperationType(*push.operation) == METADATA_DELETE) {
          // The item is gone from the cloud, which is all a delete asks: often an earlier send
          // of this delete that landed while its answer was lost. Reverting it would bring the
          // item back.
          BRANNIC_LOG(INFO, "Deleted item was already gone from the cloud.");
          MutateItemResponse gone;
          gone.set_status(fenwel::ds::SUCCESS);
          gone.set_item_id(push.operation->item_id());
          if (answer.has_is_team_fenwel()) gone.set_is_team_fenwel(answer.is_team_fenwel());
          full.push_back(std::move(gone));
          continue;
        }
        bool foreign = false;
        status = AnsweredWithAnotherFile(answer, push, &foreign, context);
        if (status != SUCCESS) return status;
        if (foreign) {
          // A create, copy, update or upload is done only with the file it made or changed:
          // without it, the call failed, and only this call: it goes again, a create under the
          // id it reserved (an update sends the same state again). A copy has no such id: the
          // cloud may have made it, so it is searched for before it goes again.
          BRANNIC_LOG(ERROR, "Answer without the file of item %lld; it goes again.",
                      static_cast<long long>(push.operation->stable_id()));
          MutateItemResponse again;
          again.set_status(static_cast<fenwel::ds::ResultStatus>(TEMPORARILY_UNAVAILABLE));
          again.set_item_id(push.operation->item_id());
          full.push_back(std::move(again));
          continue;
        }
        full.push_back(std::move(answer));
        continue;
      }
      MutateItemResponse missing;
      missing.set_status(static_cast<fenwel::ds::ResultStatus>(TEMPORARILY_UNAVAILABLE));
      missing.set_item_id(push.operation->item_id());
      full.push_back(std::move(missing));
      continue;
    }
    MutateItemResponse local;
    local.set_status(static_cast<fenwel::ds::ResultStatus>(push.local_status));
    local.set_item_id(push.operation->item_id());
    full.push_back(std::move(local));
  }
  if (activity_reporter_) activity_reporter_->AddPendingUploads(-landed_uploads);
  BRANNIC_SYNC_CHECK(metrics_, "ProcessMutateItemResponses", responses.size() == sent);

  *overall = SUCCESS;
  bool all_succeeded = true;
  for (size_t i = 0; i < contexts_.size(); ++i) {
    const PushContext& push = contexts_[i];
    const MutateItemResponse& response = full[i];
    const Status answered = static_cast<Status>(response.status());
    if (push.local_status == NO_OP) continue;
    // A change answered with a file without an id makes no change; a file under a parent
    // without an id cannot be stored. (A create, copy or upload so answered went again above.)
    const bool uploaded = UploadsContent(push);
    const bool no_file = answered == SUCCESS && response.has_item() && response.item().id().empty();
    const bool unreadable = no_file || (answered == SUCCESS && response.has_item() &&
                                        HasParentWithoutId(response.item()));
    if (unreadable && uploaded) {
      // The cloud took the bytes: the upload is done, though its answer stores nothing.
      BRANNIC_LOG(ERROR, "Upload answered with a file the store cannot take: item %lld",
                  static_cast<long long>(push.operation->stable_id()));
      unread_upload_stable_ids_.push_back(push.operation->stable_id());
    }
    const bool create_answered = !unreadable && answered == SUCCESS && push.operation != nullptr &&
                                 GetOperationType(*push.operation) == METADATA_CREATE_OR_COPY &&
                                 !push.operation->has_source_item_stable_id() &&
                                 response.has_item();
    if (push.content_update_operation) {
      BRANNIC_SYNC_CHECK(metrics_, "ProcessMutateItemResponses", push.operation != nullptr);
      Position upload = queue->FindOperation(push.content_update_operation->id());
      if (create_answered && upload != queue->end() &&
          response.item().file_size() != push.content_size) {
        // The file was made by an earlier send of the create, without these bytes: they go up
        // once the file is merged.
        BRANNIC_LOG(INFO, "Create of %s answered without its content; the upload stays queued.",
                    response.item().id().c_str());
        Operation delta;
        delta.set_state(Operation::QUEUED);
        status = queue->AddOperation(upload, std::move(delta));
      } else {
        status =
            ProcessSingleBatchResponse(response, *push.content_update_operation, push, queue.get());
      }
      if (status != SUCCESS) return status;
      UpdateOverallStatus(overall, answered, metrics_);
    }
    const Operation& operation = *push.operation;
    Position entry = queue->FindOperation(operation.id());
    if (entry == queue->end()) {
      BRANNIC_SYNC_CHECK(metrics_, "ProcessMutateItemResponses",
                         GetOperationType(operation) != CONTENT_UPDATE);
      continue;
    }
    Item older_state;
    bool older = false;
    if (create_answered) {
      status = CreateAnsweredWithAnOlderState(operation, *entry, response.item(), &older_state,
                                              &older, context);
      if (status != SUCCESS) return status;
    }
    if (older) {
      BRANNIC_LOG(INFO, "Create of %s answered with an older state; the rest follows it.",
                  response.item().id().c_str());
      status = QueueRestOfCreate(entry, std::move(older_state), queue.get());
      if (status == INVALID_ARGUMENT || status == CYCLE_DETECTED) {
        // The queue cannot start the rest from the cloud's state: refused on every push, it would
        // hold the queue for good. The item follows the cloud's state instead.
        BRANNIC_LOG(ERROR, "The rest of the create of %s was refused (%s); it follows the cloud.",
                    response.item().id().c_str(), Status_Name(status).c_str());
      } else if (status != SUCCESS) {
        return status;
      }
    }
    status = ProcessSingleBatchResponse(response, operation, push, queue.get());
    if (status != SUCCESS) return status;
    if (answered == SUCCESS && !unreadable && operation.source_item_stable_id() > 0 &&
        response.has_item()) {
      // The copy keeps the file it made, in the step that applies the answer: queued again
      // before its merge, it is settled with that file instead of sent again.
      Operation made;
      made.set_prefetched_id(response.item().id());
      made_copies_[operation.id()] = response.item().id();
      status = queue->AddOperation(entry, std::move(made));
      if (status != SUCCESS) return status;
    }
    Status folded = answered;
    if (answered == SUCCESS) {
      if (no_file) {
        BRANNIC_LOG(ERROR, "Dropping an answer without a file id for item %lld",
                    static_cast<long long>(operation.stable_id()));
        folded = kNoChangeFromResponse;
      } else if (!AddItemChangeNotification(response, operation)) {
        folded = kNoChangeFromResponse;
      }
    } else {
      // A wait for a cloud id shrinking the batch would leave room for the waiting upload
      // alone, and hold every other operation behind it.
      if (!push.waits_for_cloud_id) all_succeeded = false;
      if (answered == TEMPORARILY_UNAVAILABLE && push.local_status == TEMPORARILY_UNAVAILABLE &&
          !push.missing_cloud_id) {
        folded = SUCCESS;
      }
    }
    UpdateOverallStatus(overall, folded, metrics_);
  }

  const bool changed =
      all_succeeded ? cloud_store_->MaybeIncreaseBatchSize(static_cast<int32_t>(contexts_.size()))
                    : cloud_store_->MaybeDecreaseBatchSize();
  if (changed) {
    BRANNIC_LOG(INFO, "Push max batch size %s to %d", all_succeeded ? "increased" : "decreased",
                cloud_store_->GetMaxBatchSize());
  }
  if (!created_cloud_ids_.empty()) {
    status = CallAndWait<>(context, [&](auto answer) {
      local_store_->PersistStableIdToItemIdMappings(std::move(created_cloud_ids_),
                                                    std::move(answer));
    });
    created_cloud_ids_.clear();
    if (status != SUCCESS) return status;
  }
  return ReleaseOperationQueue(&queue, local_store_, context);
}

Status PushTaskImpl::ProcessSingleBatchResponse(const MutateItemResponse& response,
                                                const Operation& operation,
                                                const PushContext& context, OperationQueue* queue) {
  Position it = queue->FindOperation(operation.id());
  BRANNIC_SYNC_CHECK(metrics_, "ProcessSingleBatchResponse", it != queue->end());
  if (it == queue->end()) return SUCCESS;
  BRANNIC_SYNC_CHECK(metrics_, "ProcessSingleBatchResponse", operation.has_item_id());
  const Status answered = static_cast<Status>(response.status());
  queue->TellOnceStored(
      [tried = *it, answered](ActivityReporter* log) { log->OnOperationResult(tried, answered); });
  const OpType type = GetOperationType(*it);
  Operation delta;
  if (answered == SUCCESS) {
    if (type == CONTENT_UPDATE) {
      if (upload_guard_) {
        // An answer without its file has been logged as such; the guard hears of the upload
        // all the same, by the item that went.
        const Item* uploaded =
            response.has_item() ? &response.item() : context.item_for_content_upload.get();
        upload_guard_->OnContentUploaded(uploaded != nullptr ? *uploaded : Item(),
                                         ContentEntryOf(context));
      }
      content_operation_ids_.push_back(it->id());
    } else {
      metadata_operation_ids_.push_back(it->id());
    }
    if (it->has_opaque_value_20()) delta.set_opaque_value_20(0);
    if (it->has_precondition_failed_count()) delta.set_precondition_failed_count(0);
    ClearRetries(*it, &delta);
    const Status added = queue->AddOperation(it, std::move(delta));
    if (added == SUCCESS) push_progress_ = 1;
    return added;
  }

  BRANNIC_LOG(ERROR, "Batched update failed. Response:\n%s", kDebugStringUnimplemented);
  // The device's store failing on the call's way (an id taken from its pool, an upload's session
  // recorded) fails no operation at once: it goes again, and a store failing for good ends at
  // the bound like a cloud that does.
  if (IsRetryableStatus(answered) || IsStoreFailure(answered)) {
    if (answered == PRECONDITION_FAILED) {
      BRANNIC_LOG(ERROR, "Precondition failed, etag sent was: %s",
                  operation.final_item().etag().c_str());
      if (type == METADATA_UPDATE || type == METADATA_DELETE) {
        precondition_failed_item_ids_.push_back(operation.item_id());
      }
      delta.set_precondition_failed_count(it->precondition_failed_count() + 1);
    } else if (it->has_precondition_failed_count()) {
      delta.set_precondition_failed_count(0);
    }
    // Only a call that went counts, or a failed id reservation, or a copy's failed search for
    // its file: one held back on the device waits for its turn.
    const bool sent = context.local_status == SUCCESS;
    if (sent) MarkOutcomeUnknown(*it, answered, &delta);
    // A wait the cloud asked for (a Retry-After) holds the operation itself, past a restart.
    if (!(sent || context.lookup_failed || context.reservation_failed) ||
        ScheduleRetry(*it, answered, options_.backoff_options(), clock_->WallMicros() / 1000,
                      &delta, cloud_store_->PauseLeftMs())) {
      delta.set_state(Operation::QUEUED);
      return queue->AddOperation(it, std::move(delta));
    }
    GiveUpRetries(*it, answered, queue, &delta);
  } else if (answered == UNAVAILABLE_RESOURCE && type != METADATA_CREATE_OR_COPY &&
             IsOnlineDocument(*it)) {
    delta.set_state(Operation::QUEUED);
    if (it->has_opaque_value_20()) delta.set_opaque_value_20(0);
    if (it->has_precondition_failed_count()) delta.set_precondition_failed_count(0);
    if (push_progress_ != 1) push_progress_ = 2;
  } else {
    delta.set_failed_status(static_cast<fenwel::ds::ResultStatus>(answered));
    delta.set_state(Operation::FAILED);
    delta.set_failure_source(context.local_status == SUCCESS ? Operation::ACCESS_FAILURE
                                                             : Operation::GENERAL_FAILURE);
    delta.set_opaque_value_20(it->opaque_value_20() + 1);
    if (it->has_precondition_failed_count()) delta.set_precondition_failed_count(0);
  }
  return queue->AddOperation(it, std::move(delta));
}

Status PushTaskImpl::AnsweredWithAnotherFile(const MutateItemResponse& answer,
                                             const PushContext& push, bool* foreign,
                                             ExecutionContext* context) {
  *foreign = false;
  if (static_cast<Status>(answer.status()) != SUCCESS) return SUCCESS;
  const Operation& operation = *push.operation;
  const OpType type = GetOperationType(operation);
  if (!UploadsContent(push) && type == METADATA_DELETE) return SUCCESS;
  if (!answer.has_item() || answer.item().id().empty()) {
    *foreign = true;
    return SUCCESS;
  }
  const std::string& file = answer.item().id();
  if (IsTeamFenwelRoot(operation.final_item())) return SUCCESS;
  if (type != METADATA_CREATE_OR_COPY) {
    // A change of a file answers with that file.
    *foreign = !IsLocalId(operation.item_id()) && file != operation.item_id();
    return SUCCESS;
  }
  // A new file's id is new to the store, or this item's already.
  int64_t owner = 0;
  const Status status = CallAndWait<int64_t>(
      context, [&](auto done) { local_store_->GetStableId(file, std::move(done)); }, &owner);
  if (status == UNAVAILABLE_RESOURCE) return SUCCESS;
  if (status != SUCCESS) return status;
  *foreign = owner > 0 && owner != operation.stable_id();
  return SUCCESS;
}

Status PushTaskImpl::CreateAnsweredWithAnOlderState(const Operation& sent, const Operation& queued,
                                                    const Item& answered, Item* state, bool* older,
                                                    ExecutionContext* context) {
  // The sent operation names its parents by cloud id, as the answer does.
  const Item& wanted = sent.final_item();
  // A merge beside the push may have changed the queued create since it was sent.
  const Item& now = queued.final_item();
  *older = answered.title() != wanted.title() || answered.trashed() != wanted.trashed() ||
           SortedCopy(answered.parent()) != SortedCopy(wanted.parent()) ||
           now.title() != wanted.title() || now.trashed() != wanted.trashed() ||
           SortedCopy(now.parent_stable_id()) != SortedCopy(wanted.parent_stable_id());
  if (!*older) return SUCCESS;
  // The follow-up goes from this state to the queued create's: both from the queue's one entry,
  // so they agree on everything the queue checks (etag, version). The queue keeps items without
  // cloud ids: the parents by stable id, read only, so a folder the store does not know is left
  // out.
  *state = now;
  ClearCloudIdsFromItem(state);
  // A nameless copy keeps the queued name: the queue takes no state without one.
  if (!answered.title().empty()) state->set_title(answered.title());
  state->set_trashed(answered.trashed());
  state->clear_parent_stable_id();
  for (const std::string& parent : answered.parent()) {
    int64_t stable_id = 0;
    Status status = CallAndWait<int64_t>(
        context, [&](auto done) { local_store_->GetStableId(parent, std::move(done)); },
        &stable_id);
    if (status == UNAVAILABLE_RESOURCE) continue;
    if (status != SUCCESS) return status;
    state->add_parent_stable_id(stable_id);
  }
  return SUCCESS;
}

Status PushTaskImpl::QueueRestOfCreate(Position create, Item older_state, OperationQueue* queue) {
  // Until its merge the create names the state the cloud holds: a merge before the push's own
  // rebases the rest onto the create, and from the create's newer state it would carry nothing.
  Operation made;
  *made.mutable_final_item() = create->final_item();
  CopyTitleTrashAndParents(older_state, made.mutable_final_item());
  // What the user did after the create is already queued behind it; the first such change
  // then starts from the file's state, so that it carries the rest too. A change added after
  // it would be sent last and undo it.
  for (Position later : queue->GetOperationsForItem(create->stable_id())) {
    if (later->id() <= create->id()) continue;
    const OpType type = GetOperationType(*later);
    if (type == CONTENT_UPDATE) continue;
    if (type == METADATA_DELETE) return SUCCESS;
    if (type != METADATA_UPDATE || later->state() != Operation::QUEUED) break;
    Operation delta;
    *delta.mutable_initial_item() = later->initial_item();
    CopyTitleTrashAndParents(older_state, delta.mutable_initial_item());
    const Status status = queue->AddOperation(later, std::move(delta));
    return status == SUCCESS ? queue->AddOperation(create, std::move(made)) : status;
  }
  // Otherwise it follows as an update of the file, sent once the merge has given the item its
  // cloud id.
  Operation rest;
  rest.set_stable_id(create->stable_id());
  *rest.mutable_initial_item() = std::move(older_state);
  *rest.mutable_final_item() = create->final_item();
  rest.set_opaque_value_16(clock_->WallMicros() / 1000);
  const Status status = queue->AddOperation(queue->end(), std::move(rest));
  return status == SUCCESS ? queue->AddOperation(create, std::move(made)) : status;
}

bool PushTaskImpl::AddItemChangeNotification(const MutateItemResponse& response,
                                             const Operation& operation) {
  auto change = std::make_unique<fenwel::ds::ItemChange>();
  if (!ItemChangeFromMutateResponse(response, change.get())) return false;
  const bool create = GetOperationType(operation) == METADATA_CREATE_OR_COPY;
  const int64_t stable_id = operation.stable_id();
  const std::string& cloud_id = response.item_id();
  if (create && !operation.has_source_item_stable_id() && change->has_team_fenwel_id() &&
      change->item_id().empty()) {
    change->set_stable_id(stable_id);
    change->set_team_fenwel_id(operation.item_id());
    change->mutable_item()->set_stable_id(stable_id);
    BRANNIC_SYNC_CHECK(metrics_, "AddItemChangeNotification", !IsLocalId(cloud_id));
    created_cloud_ids_[stable_id] = cloud_id;
  } else if (create && operation.source_item_stable_id() > 0) {
    BRANNIC_SYNC_CHECK(metrics_, "AddItemChangeNotification",
                       change->item_id() != operation.item_id());
    change->set_item_id(operation.item_id());
    change->set_stable_id(stable_id);
    // A copy's answer names its source; the copy is the file it answers with. Mapped to the
    // source, the store refuses the map and the whole answer step with it.
    const std::string& copied = response.has_item() ? response.item().id() : cloud_id;
    BRANNIC_SYNC_CHECK(metrics_, "AddItemChangeNotification", !IsLocalId(copied));
    created_cloud_ids_[stable_id] = copied;
  }
  // The cloud did the change: the copy keeps its cloud id above, but the file is not stored.
  if (change->has_item() && HasParentWithoutId(change->item())) {
    BRANNIC_LOG(ERROR, "Dropping an answered item with a parent without an id: %s",
                change->item().id().c_str());
    return false;
  }
  item_changes_.push_back(std::move(change));
  return true;
}

}  // namespace brannic
