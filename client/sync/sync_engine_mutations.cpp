// Mutations, push and the engine's retry loop.
#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

#include "client/base/logging.h"
#include "client/common/item_url_generator.h"
#include "client/common/item_util.h"
#include "client/common/network_change_notifier.h"
#include "client/sync/commit_task.h"
#include "client/sync/merge_task.h"
#include "client/sync/mutation_util.h"
#include "client/sync/operation_retry.h"
#include "client/sync/pessimistic_task.h"
#include "client/sync/push_task.h"
#include "client/sync/sync_engine.h"
#include "client/sync/sync_engine_internal.h"
#include "client/sync/task_conflict_table.h"
#include "client/sync/task_manager.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/sync_engine";
// What a local create answers when it cannot make or merge its item; the status list has no
// name for it.
constexpr Status kLocalCreateFailed = static_cast<Status>(43);

void Answer(const SyncEngine::MutateCallback& done,
            const fenwel::ds::MutateItemResponse& response) {
  if (done) done(response);
}

fenwel::ds::MutateItemResponse ResponseWithStatus(Status status) {
  fenwel::ds::MutateItemResponse response;
  response.set_status(static_cast<fenwel::ds::ResultStatus>(status));
  return response;
}

const fenwel::ds::MutateItemResponse* MutateResponseOf(const SyncTaskResult& result) {
  // Commit and pessimistic tasks hand back nothing but mutation responses.
  return static_cast<const fenwel::ds::MutateItemResponse*>(result.response.get());
}

}  // namespace

void SyncEngineImpl::FillItemUrls(fenwel::ds::Item* item) const {
  if (item->id().rfind(kLocalIdPrefix, 0) != 0) {
    FillMissingUrls(options_.fenwel_options(), item);
  }
  FillHasBinaryContent(item);
}

std::shared_ptr<RetryPolicy> SyncEngineImpl::MakePushPolicy() const {
  return std::make_shared<RetryPolicy>(kMaxOperationRetries, true, true, options_.backoff_options(),
                                       clock_);
}

void SyncEngineImpl::UpdateTeamFenwel(const fenwel::ds::UpdateTeamFenwelRequest& request,
                                      MutateCallback done) {
  ProcessMutateRequest(ConvertUpdateTeamFenwelToMutateRequest(request), std::move(done));
}

void SyncEngineImpl::Update(const fenwel::ds::UpdateItemRequest& request, MutateCallback done) {
  ProcessMutateRequest(ConvertUpdateToMutateRequest(request, clock_), std::move(done));
}

void SyncEngineImpl::CreateTeamFenwel(const fenwel::ds::CreateTeamFenwelRequest& request,
                                      MutateCallback done) {
  ProcessMutateRequest(ConvertCreateTeamFenwelToMutateRequest(request), std::move(done));
}

void SyncEngineImpl::DeleteTeamFenwel(const fenwel::ds::DeleteTeamFenwelRequest& request,
                                      MutateCallback done) {
  ProcessMutateRequest(ConvertDeleteTeamFenwelToMutateRequest(request), std::move(done));
}

void SyncEngineImpl::Delete(const fenwel::ds::DeleteItemRequest& request, MutateCallback done) {
  ProcessMutateRequest(ConvertDeleteToMutateRequest(request), std::move(done));
}

void SyncEngineImpl::Copy(const fenwel::ds::CopyItemRequest& request, MutateCallback done) {
  if (options_.disable_copy()) {
    Answer(done, ResponseWithStatus(UNSUPPORTED));
    return;
  }
  ProcessMutateRequest(ConvertCopyToMutateRequest(request), std::move(done));
}

void SyncEngineImpl::Create(const fenwel::ds::CreateItemRequest& request, MutateCallback done) {
  MutateItemRequest mutate = ConvertCreateToMutateRequest(request);
  if (mutate.existing_item_id().empty()) {
    ProcessMutateRequest(std::move(mutate), std::move(done));
    return;
  }
  const std::string local_id = mutate.existing_item_id();
  auto item = std::make_shared<fenwel::ds::Item>();
  if (!ItemFromCreateRequest(mutate, local_id, item.get(), clock_)) {
    static const Location site("Create", kLogPath, __LINE__);
    ReportFailedCheck(metrics_delegate_, site, "false");
    fenwel::ds::MutateItemResponse response = ResponseWithStatus(kLocalCreateFailed);
    response.set_item_id(local_id);
    Answer(done, response);
    return;
  }
  item->mutable_offline_data()->set_pinned(true);

  auto merge = [this, item, local_id, done = std::move(done)]() {
    OwnedItemList items;
    items.push_back(std::make_unique<fenwel::ds::Item>(*item));
    MergeItems(MergeTaskParams(), std::move(items), true,
               [local_id, done](Status status, OwnedItemList merged) {
                 fenwel::ds::MutateItemResponse response = ResponseWithStatus(status);
                 response.set_item_id(local_id);
                 if (status == SUCCESS) {
                   if (merged.size() == 1) {
                     *response.mutable_item() = *merged[0];
                   } else {
                     response.set_status(static_cast<fenwel::ds::ResultStatus>(kLocalCreateFailed));
                   }
                 }
                 Answer(done, response);
               });
  };
  if (mutate.parent_size() != 1) {
    merge();
    return;
  }
  const std::string parent_id = mutate.parent(0);
  std::shared_ptr<bool> alive = alive_;
  local_store_.GetItem(parent_id, [alive, item, parent_id, merge = std::move(merge)](
                                      Status status, OwnedItem parent) {
    if (!*alive) return;
    if (status == SUCCESS || status == PARTIAL_RESULTS) {
      if (parent && parent->has_team_fenwel_id())
        item->set_team_fenwel_id(parent->team_fenwel_id());
    } else {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "Create", __LINE__, "Can't get parent %s: %s",
                       parent_id.c_str(), Status_Name(status).c_str());
    }
    merge();
  });
}

void SyncEngineImpl::ProcessMutateRequest(MutateItemRequest request, MutateCallback done) {
  fenwel::ds::MutateItemResponse validation = ValidateMutateItemRequest(request);
  if (validation.status() != fenwel::ds::SUCCESS) {
    BRANNIC_LOG(ERROR, "%s", validation.error_message().c_str());
    Answer(done, validation);
    return;
  }
  CommitOptions commit_options;
  commit_options.recent_create_window_ms = options_.opaque_value_43();
  commit_options.collapse_moves = false;
  commit_options.use_pregenerated_ids = options_.disable_copy();
  commit_options.generate_local_titles = false;
  auto task = std::make_unique<CommitTaskImpl>(
      SyncTaskName(kCommitTaskName), commit_options, task_context_,
      options_.enable_file_dance() ? file_dance_manager_.mutation_handler() : nullptr,
      std::make_unique<MutateItemRequest>(request));
  tasks_->AddTask(
      TaskManager::APPEND, std::move(task),
      [this, request = std::move(request), done = std::move(done)](SyncTaskResult result) {
        OnCommitTaskComplete(request, done, std::move(result));
      });
}

void SyncEngineImpl::OnCommitTaskComplete(const MutateItemRequest& request, MutateCallback done,
                                          SyncTaskResult result) {
  fenwel::ds::MutateItemResponse answer = ResponseWithStatus(result.status);
  if (result.status != SUCCESS && result.status != UNAVAILABLE_RESOURCE) {
    Answer(done, answer);
    return;
  }
  if (result.status == UNAVAILABLE_RESOURCE) {
    BRANNIC_LOG(INFO, "Commit task returned UNAVAILABLE_RESOURCE");
    RunPessimisticTask(request, std::move(done),
                       std::make_shared<RetryPolicy>(kMaxOperationRetries, false, false,
                                                     options_.backoff_options(), clock_));
    return;
  }
  const fenwel::ds::MutateItemResponse* response = MutateResponseOf(result);
  if (response == nullptr) {
    // Nothing to report back but the failure itself.
    static const Location site("OnCommitTaskComplete", kLogPath, __LINE__);
    ReportFailedCheck(metrics_delegate_, site, "result.mutate_response");
    Answer(done, ResponseWithStatus(GENERIC_ERROR));
    return;
  }
  answer = *response;
  if (answer.has_item()) FillItemUrls(answer.mutable_item());
  std::shared_ptr<bool> alive = alive_;
  Answer(done, answer);
  if (*alive && answer.status() == fenwel::ds::SUCCESS && !IsLocalOnlyUpdate(request)) {
    RunPushTaskSoon();
  }
}

void SyncEngineImpl::RunPessimisticTask(MutateItemRequest request, MutateCallback done,
                                        std::shared_ptr<RetryPolicy> policy) {
  // A create goes under a cloud id reserved for it, the same on every try: a try the cloud
  // carried out but answered as failed then meets its own file instead of making a second one.
  if (request.type() == MutateItemRequest::CREATE && !request.is_team_fenwel() &&
      request.existing_item_id().empty()) {
    ReserveIdThenRunPessimisticTask(std::move(request), std::move(done), std::move(policy));
    return;
  }
  auto task = std::make_unique<PessimisticTaskImpl>(SyncTaskName(kPessimisticTaskName), request,
                                                    cloud_store_.get());
  tasks_->AddTask(
      TaskManager::EXPEDITED, std::move(task),
      [this, request = std::move(request), done = std::move(done),
       policy = std::move(policy)](SyncTaskResult result) {
        ContinueOnRetryableTaskComplete(
            policy, [this, request, done, policy] { RunPessimisticTask(request, done, policy); },
            [this, done](SyncTaskResult final_result) {
              if (final_result.status != SUCCESS) {
                Answer(done, ResponseWithStatus(final_result.status));
                return;
              }
              OnPessimisticTaskComplete(done, std::move(final_result));
            },
            std::move(result));
      });
}

void SyncEngineImpl::ReserveIdThenRunPessimisticTask(MutateItemRequest request, MutateCallback done,
                                                     std::shared_ptr<RetryPolicy> policy) {
  std::shared_ptr<bool> alive = alive_;
  cloud_store_->FetchCloudIds([this, alive, request = std::move(request), done = std::move(done),
                               policy = std::move(policy)](
                                  Status status, const std::vector<std::string>& ids) mutable {
    if (!*alive) return;
    auto fresh = std::find_if(ids.begin(), ids.end(), [](const std::string& id) {
      return !id.empty() && id.rfind(kLocalIdPrefix, 0) != 0;
    });
    if (status == SUCCESS && fresh != ids.end()) {
      request.set_existing_item_id(*fresh);
      RunPessimisticTask(std::move(request), std::move(done), std::move(policy));
      return;
    }
    if (status == SUCCESS) status = TEMPORARILY_UNAVAILABLE;
    BRANNIC_LOG_SITE(ERROR, kLogPath, "ReserveIdThenRunPessimisticTask", __LINE__,
                     "Could not reserve a cloud id for a create: %s", Status_Name(status).c_str());
    SyncTaskResult failed(status);
    // As for the create itself: with the cloud out of reach the caller learns so now.
    failed.no_retry = status == UNAVAILABLE_WHILE_OFFLINE;
    RetryOrFinish(
        policy, [this, request, done, policy] { RunPessimisticTask(request, done, policy); },
        [done](SyncTaskResult final_result) {
          Answer(done, ResponseWithStatus(final_result.status));
        },
        std::move(failed));
  });
}

void SyncEngineImpl::OnPessimisticTaskComplete(MutateCallback done, SyncTaskResult result) {
  const fenwel::ds::MutateItemResponse* response = MutateResponseOf(result);
  if (response == nullptr) {
    static const Location site("OnPessimisticTaskComplete", kLogPath, __LINE__);
    ReportFailedCheck(metrics_delegate_, site, "result.mutate_response");
    Answer(done, ResponseWithStatus(GENERIC_ERROR));
    return;
  }
  auto kept = std::make_shared<fenwel::ds::MutateItemResponse>(*response);
  std::unordered_set<std::string> ids;
  if (kept->has_item()) ids.insert(kept->item().id());
  if (!kept->item_id().empty()) ids.insert(kept->item_id());
  MergeTaskParams params;
  params.changes = std::move(result.changes);
  auto collector = std::make_shared<ItemCollector>(delegate_, true, std::move(ids));
  std::shared_ptr<bool> alive = alive_;
  RunMerge(std::move(params), collector,
           [this, alive, collector, kept, done = std::move(done)](Status status) {
             if (!*alive) return;
             OnPessimisticResultsMerged(kept, collector->TakeItems(), done, status);
           });
}

void SyncEngineImpl::OnPessimisticResultsMerged(
    std::shared_ptr<fenwel::ds::MutateItemResponse> response, OwnedItemList items,
    MutateCallback done, Status status) {
  if (!response) {
    static const Location site("OnPessimisticResultsMerged", kLogPath, __LINE__);
    ReportFailedCheck(metrics_delegate_, site, "result.mutate_response");
    Answer(done, ResponseWithStatus(GENERIC_ERROR));
    return;
  }
  fenwel::ds::MutateItemResponse answer = *response;
  answer.set_status(static_cast<fenwel::ds::ResultStatus>(status));
  if (!items.empty()) {
    if (items.size() != 1) {
      static const Location site("OnPessimisticResultsMerged", kLogPath, __LINE__);
      ReportFailedCheck(metrics_delegate_, site, "items.size() == 1");
    }
    *answer.mutable_item() = *items[0];
    FillItemUrls(answer.mutable_item());
  }
  Answer(done, answer);
}

void SyncEngineImpl::RunPushTask() { AddPushTask(MakePushPolicy()); }

void SyncEngineImpl::AddPushTask(std::shared_ptr<RetryPolicy> policy) {
  auto task = std::make_unique<PushTaskImpl>(
      SyncTaskName(kPushTaskName), PushTaskImpl::OptionsFrom(options_), options_,
      options_.enable_file_dance() ? file_dance_manager_.upload_guard() : nullptr, task_context_);
  tasks_->AddTask(
      TaskManager::COALESCE, std::move(task),
      [this, policy = std::move(policy)](SyncTaskResult result) {
        ContinueOnRetryableTaskComplete(
            policy, [this, policy] { AddPushTask(policy); },
            [this](SyncTaskResult final_result) { OnPushTaskComplete(std::move(final_result)); },
            std::move(result));
      });
}

void SyncEngineImpl::OnPushTaskComplete(SyncTaskResult result) {
  if (result.next_retry_in_ms > 0) {
    static const Location site("OnPushTaskComplete", kLogPath, __LINE__);
    std::shared_ptr<bool> alive = alive_;
    retry_push_runner_.Schedule(result.next_retry_in_ms, site, [this, alive] {
      if (*alive) RunPushTask();
    });
  }
  if (result.item_ids_to_fetch.empty()) {
    if (result.push_progress == 1) {
      RunPushTask();
    } else if (result.push_progress == 2) {
      RunPushTaskSoon();
    }
    return;
  }
  std::shared_ptr<bool> alive = alive_;
  ScheduleFetch(fenwel::ds::PollForChangesOptions(), false, std::move(result.item_ids_to_fetch),
                kPollFetchTaskName, [this, alive](Status status, const PollResult& poll) {
                  if (*alive && status == SUCCESS && poll.fetched_change_count != 0) {
                    RunPushTask();
                  }
                });
}

void SyncEngineImpl::ContinueOnRetryableTaskComplete(std::shared_ptr<RetryPolicy> policy,
                                                     TaskFactory factory, SyncTask::Done done,
                                                     SyncTaskResult result) {
  if (result.status == CANCELLED) {
    done(std::move(result));
    return;
  }
  if (!policy->merge_before_continuing) {
    RetryOrFinish(std::move(policy), std::move(factory), std::move(done), std::move(result));
    return;
  }
  MergeTaskParams params = MergeTaskParams::FromResult(&result);
  auto held = std::make_shared<SyncTaskResult>(std::move(result));
  std::shared_ptr<bool> alive = alive_;
  MergeFetchedItems(
      std::move(params), [this, alive, policy = std::move(policy), factory = std::move(factory),
                          done = std::move(done), held](Status merge_status) mutable {
        if (!*alive) return;
        if (merge_status != SUCCESS) {
          held->status = merge_status;
          done(std::move(*held));
          return;
        }
        RetryOrFinish(std::move(policy), std::move(factory), std::move(done), std::move(*held));
      });
}

void SyncEngineImpl::RetryOrFinish(std::shared_ptr<RetryPolicy> policy, TaskFactory factory,
                                   SyncTask::Done done, SyncTaskResult result) {
  const Status status = result.status;
  const bool retryable = status == UNAVAILABLE_WHILE_OFFLINE || status == TEMPORARILY_UNAVAILABLE;
  if (status == SUCCESS || policy->retries >= policy->max_retries || result.no_retry ||
      !retryable) {
    done(std::move(result));
    return;
  }
  ++policy->retries;
  policy->backoff.Increase();
  std::shared_ptr<bool> alive = alive_;
  Closure next = [alive, factory = std::move(factory)] {
    if (*alive) factory();
  };
  if (policy->retry_when_online && status == UNAVAILABLE_WHILE_OFFLINE &&
      network_change_notifier_ != nullptr && !network_change_notifier_->IsOnline()) {
    policy->retries = 0;
    policy->backoff.Reset();
    network_change_notifier_->RunClosureWhenOnline(std::move(next));
    return;
  }
  static const Location site("ContinueOnRetryableTaskComplete", kLogPath, __LINE__);
  const int64_t delay =
      std::clamp<int64_t>(policy->backoff.current_delay(), 0, std::numeric_limits<uint32_t>::max());
  task_runner_->PostDelayedTask(static_cast<uint32_t>(delay),
                                task_runner_->WrapTask(site, std::move(next)));
}

}  // namespace brannic
