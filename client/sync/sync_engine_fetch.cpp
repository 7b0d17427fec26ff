// Polling, fetching and merging: every operation here builds parameters and queues one task.
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/sync/fetch_task.h"
#include "client/sync/merge_task.h"
#include "client/sync/sync_engine.h"
#include "client/sync/sync_engine_internal.h"
#include "client/sync/sync_engine_task.h"
#include "client/sync/task_conflict_table.h"
#include "client/sync/task_manager.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/sync_engine";

bool SelectsField(const options::InitializeOptions& options, fenwel::ds::ItemFieldSelector field) {
  const auto& fields = options.default_fields();
  return std::find(fields.begin(), fields.end(), field) != fields.end();
}

// A file whose content size is known but whose revision is not cannot be downloaded later.
bool IsFileWithoutRevision(const fenwel::ds::ItemChange& change) {
  return change.has_item() && change.item().has_file_size() &&
         !change.item().has_head_revision_id();
}

bool IsTeamFenwelRootItem(const fenwel::ds::Item& item) {
  if (item.team_fenwel_stable_id() > 0 && item.has_stable_id()) {
    return item.stable_id() == item.team_fenwel_stable_id();
  }
  return item.id() == item.team_fenwel_id();
}

}  // namespace

void SyncEngineImpl::ScheduleFetch(const fenwel::ds::PollForChangesOptions& poll_options,
                                   bool startup, std::vector<std::string> item_ids,
                                   const char* task_name, PollCallback done) {
  if (!token_bucket_) {
    // Fetch tasks take their tokens from the bucket Initialize makes.
    BRANNIC_LOG(ERROR, "Sync engine is not initialized");
    if (done) done(GENERIC_ERROR, PollResult());
    return;
  }
  auto fetch = std::make_unique<FetchTaskImpl>(
      SyncTaskName(task_name), poll_options, options_, startup, std::move(item_ids), task_context_,
      &task_context_.since_creation, token_bucket_.get(), this);
  auto wrapper = std::make_unique<SyncEngineTask>(
      std::move(fetch), SyncEngineTask::Settings::ForFetch(options_), network_change_notifier_,
      task_runner_.get(), execution_context_pool_.get(), metrics_delegate_, clock_);
  tasks_->AddTask(TaskManager::COALESCE, std::move(wrapper),
                  [done = std::move(done)](SyncTaskResult result) {
                    if (!done) return;
                    PollResult poll;
                    poll.fetched_change_count = result.fetched_change_count;
                    poll.largest_change_id = result.largest_change_id;
                    poll.team_fenwel_change_ids.insert(result.team_fenwel_change_ids.begin(),
                                                       result.team_fenwel_change_ids.end());
                    done(result.status, poll);
                  });
}

void SyncEngineImpl::PollForChanges(const fenwel::ds::PollForChangesOptions& options,
                                    PollCallback done) {
  ScheduleFetch(options, false, {}, kPollFetchTaskName, std::move(done));
}

void SyncEngineImpl::OnStartupFetchComplete(Status status) {
  if (status != SUCCESS) BRANNIC_LOG(ERROR, "Fetch task failed");
  MergeFetchedItems(MergeTaskParams(), [](Status) {});
  if (!options_.disable_repeating_push()) RunPushTask();
}

void SyncEngineImpl::FetchDivergentItems(std::vector<std::string> items_to_fetch) {
  if (items_to_fetch.empty()) {
    static const Location site("FetchDivergentItems", kLogPath, __LINE__);
    ReportFailedCheck(metrics_delegate_, site, "items_to_fetch.size() > 0");
  }
  ScheduleFetch(fenwel::ds::PollForChangesOptions(), false, std::move(items_to_fetch),
                kPollFetchTaskName, [](Status status, const PollResult&) {
                  if (status != SUCCESS) {
                    BRANNIC_LOG_SITE(ERROR, kLogPath, "FetchDivergentItems", __LINE__,
                                     "Error updating capabilities for divergent items");
                  }
                });
}

void SyncEngineImpl::ResetCache(StatusCallback done) {
  MergeTaskParams params;
  params.my_fenwel_reset = true;
  auto task = std::make_unique<MergeTaskImpl>(SyncTaskName(kResetCacheMergeTaskName),
                                              SyncTaskName(kPushTaskName), task_context_,
                                              environment_.get(), this, std::move(params));
  tasks_->AddTask(TaskManager::EXPEDITED, std::move(task),
                  [done = std::move(done)](SyncTaskResult result) {
                    if (done) done(result.status);
                  });
}

void SyncEngineImpl::RunMerge(MergeTaskParams params, std::shared_ptr<SyncEngineDelegate> observer,
                              StatusCallback done) {
  if (SelectsField(options_, fenwel::ds::HEAD_REVISION_ID)) {
    ItemChangeQueue kept;
    for (std::unique_ptr<fenwel::ds::ItemChange>& change : params.changes) {
      if (change && IsFileWithoutRevision(*change)) {
        BRANNIC_LOG(INFO, "Skipping file without a revision id: %s", change->item().id().c_str());
        continue;
      }
      kept.push_back(std::move(change));
    }
    params.changes = std::move(kept);
  }
  SyncTaskEnvironment context = task_context_;
  context.delegate = observer ? observer.get() : delegate_;
  auto task =
      std::make_unique<MergeTaskImpl>(SyncTaskName(kMergeTaskName), SyncTaskName(kPushTaskName),
                                      context, environment_.get(), this, std::move(params));
  std::shared_ptr<bool> alive = alive_;
  tasks_->AddTask(
      TaskManager::EXPEDITED, std::move(task),
      [this, alive, observer = std::move(observer), done = std::move(done)](SyncTaskResult result) {
        // The merge queued the user's work again: it goes as any local change does.
        if (*alive && result.push_progress != 0) RunPushTaskSoon();
        if (done) done(result.status);
      });
}

void SyncEngineImpl::MergeFetchedItems(MergeTaskParams params, StatusCallback done) {
  RunMerge(std::move(params), nullptr, std::move(done));
}

void SyncEngineImpl::MergeItems(MergeTaskParams params, OwnedItemList items,
                                bool forward_notifications, ItemsCallback done) {
  std::unordered_set<std::string> ids;
  for (std::unique_ptr<fenwel::ds::Item>& item : items) {
    if (!item) continue;
    ids.insert(item->id());
    params.changes.push_back(MakeItemChangeMovingItem(item.get()));
  }
  auto collector =
      std::make_shared<ItemCollector>(delegate_, forward_notifications, std::move(ids));
  std::shared_ptr<bool> alive = alive_;
  RunMerge(std::move(params), collector,
           [this, alive, collector, done = std::move(done)](Status status) {
             OwnedItemList merged = collector->TakeItems();
             if (*alive) SubscribeTeamFenwelItems(merged);
             if (done) done(status, std::move(merged));
           });
}

void SyncEngineImpl::MigrateItems(const fenwel::ds::ItemQueryRequest* query, bool exhausted,
                                  int32_t id_count, OwnedItemList items, ItemsCallback done) {
  MergeTaskParams params;
  if (query != nullptr) {
    BackfillQuery entry;
    entry.request = *query;
    entry.record = exhausted;
    entry.max_results = id_count;
    params.queries.push_back(std::move(entry));
  }
  MergeItems(std::move(params), std::move(items), options_.opaque_flag_51(), std::move(done));
}

void SyncEngineImpl::MergeCloudItems(OwnedItemList items, QueryResponseCallback done) {
  MergeItems(MergeTaskParams(), std::move(items), options_.opaque_flag_51(),
             [done = std::move(done)](Status status, OwnedItemList merged) {
               if (!done) return;
               auto response = std::make_unique<fenwel::ds::ItemQueryResponse>();
               response->set_status(static_cast<fenwel::ds::ResultStatus>(status));
               for (const std::unique_ptr<fenwel::ds::Item>& item : merged) {
                 *response->add_item() = *item;
               }
               done(std::move(response));
             });
}

void SyncEngineImpl::SubscribeTeamFenwelItems(const OwnedItemList& items) {
  for (const std::unique_ptr<fenwel::ds::Item>& item : items) {
    if (item->team_fenwel_stable_id() <= 0 && !item->has_team_fenwel_id()) continue;
    if (IsTeamFenwelRootItem(*item)) continue;
    if (item->subscribed()) continue;
    if (!IsPinned(*item)) continue;
    fenwel::ds::UpdateItemRequest request;
    request.set_id(item->id());
    request.set_subscribed(true);
    Update(request, [](const fenwel::ds::MutateItemResponse& response) {
      const Status status = static_cast<Status>(response.status());
      if (status != SUCCESS && status != PARTIAL_RESULTS) {
        BRANNIC_LOG_SITE(ERROR, kLogPath, "SubscribeTeamFenwelItems", __LINE__,
                         "Error subscribing a TF item %s", response.item_id().c_str());
      }
    });
  }
}

void SyncEngineImpl::OnPinChanged(const fenwel::ds::Item& item, bool pinned) {
  fenwel::ds::ListChangesResponse notification;
  notification.set_status(fenwel::ds::SUCCESS);
  std::unique_ptr<fenwel::ds::ItemChange> change = MakeItemChangeCopyingItem(item);
  if (const fenwel::ds::LocalOnlyProperty* property = FindLocalProperty(kPinnedKey, item)) {
    *change->add_local_only_property() = *property;
  }
  *notification.add_item_change() = *change;
  if (delegate_ != nullptr) delegate_->NotifyChangeObservers(notification);

  if (item.mime_type() != kFolderMimeType) {
    if (pinned) {
      LockPinnedContent(item, content_cache_.get());
      dance_card_manager_.Schedule(item);
    } else {
      UnlockUnpinnedContent(item, content_cache_.get());
      dance_card_manager_.Cancel(item);
    }
  }
  OwnedItemList subscribed;
  subscribed.push_back(std::make_unique<fenwel::ds::Item>(item));
  SubscribeTeamFenwelItems(subscribed);
}

}  // namespace brannic
