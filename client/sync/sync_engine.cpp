#include "client/sync/sync_engine.h"

#include <utility>

#include "client/base/execution_context.h"
#include "client/base/logging.h"
#include "client/common/async_local_store/async_local_store.h"
#include "client/common/structured_logger.h"
#include "client/common/token_bucket.h"
#include "client/sync/cloud_store.h"
#include "client/sync/init_task.h"
#include "client/sync/merge_task.h"
#include "client/sync/swap_flow.h"
#include "client/sync/sync_engine_content.h"
#include "client/sync/sync_engine_internal.h"
#include "client/sync/task_conflict_table.h"
#include "client/sync/task_manager.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/sync_engine";
constexpr int64_t kDefaultPushIntervalMs = 30000;
constexpr int32_t kThumbnailRequestMaxAgeMs = 600000;

}  // namespace

RetryPolicy::RetryPolicy(int64_t max_retries, bool retry_when_online, bool merge_before_continuing,
                         const options::ExponentialBackoffOptions& backoff_options, Clock* clock)
    : max_retries(max_retries),
      retry_when_online(retry_when_online),
      merge_before_continuing(merge_before_continuing),
      backoff(backoff_options, clock) {}

SyncEngineImpl::SyncEngineImpl(
    std::shared_ptr<LocalStoreInterface> local_store_interface, CloudDataSource* cloud_data_source,
    NetworkChangeNotifier* network_change_notifier, std::shared_ptr<TaskRunner> task_runner,
    std::shared_ptr<ContentCache> content_cache, ContentCache* thumbnail_cache,
    MetricsDelegate* metrics_delegate, SyncEngineDelegate* delegate,
    std::shared_ptr<BlockingIoRunnerHolder> environment, PlatformDelegate* platform,
    StructuredLogger* structured_logger, TraceRecorder* trace_recorder, Clock* clock,
    CloudStoreFactory cloud_store_factory)
    : trace_recorder_(trace_recorder),
      structured_logger_(structured_logger),
      clock_(clock),
      local_store_interface_(std::move(local_store_interface)),
      platform_(platform),
      local_store_(platform, task_runner, local_store_interface_, trace_recorder, metrics_delegate),
      execution_context_pool_(std::make_unique<ExecutionContextPool>()),
      cloud_store_(cloud_store_factory
                       ? cloud_store_factory(cloud_data_source, &local_store_,
                                             execution_context_pool_.get(), metrics_delegate, clock)
                       : CloudStoreImpl::Create(cloud_data_source, &local_store_,
                                                execution_context_pool_.get(), metrics_delegate,
                                                clock)),
      network_change_notifier_(network_change_notifier),
      task_runner_(std::move(task_runner)),
      content_cache_(std::move(content_cache)),
      thumbnail_cache_(thumbnail_cache),
      metrics_delegate_(metrics_delegate),
      delegate_(delegate),
      environment_(std::move(environment)),
      task_manager_(std::make_unique<TaskManagerImpl>(MakeEngineTaskConflictTable(),
                                                      task_runner_.get(), trace_recorder,
                                                      metrics_delegate, clock)),
      tasks_(std::make_unique<TaskGate>(task_manager_.get(), &shut_down_)),
      content_contexts_(metrics_delegate),
      event_log_(delegate, content_cache_.get()),
      file_dance_manager_(this, &local_store_, &content_contexts_, content_cache_.get(),
                          thumbnail_cache, task_runner_.get(), metrics_delegate, trace_recorder,
                          clock),
      dance_card_manager_(
          &event_log_, content_cache_.get(), &local_store_,
          [this](int64_t stable_id, int64_t download_id, std::function<void(Status)> done) {
            if (content_) content_->PrefetchOpen(stable_id, download_id, std::move(done));
          },
          ThrottledRequestQueue::kDefaultMaxRunning, ThrottledRequestQueue::kDefaultMaxQueueAgeMs,
          clock),
      thumbnail_card_(ThrottledRequestQueue::kDefaultMaxRunning,
                      ThrottledRequestQueue::kDefaultMaxQueueAgeMs, clock),
      push_delay_runner_(task_runner_.get()),
      retry_push_runner_(task_runner_.get()),
      push_timer_(task_runner_.get(), clock) {
  task_context_.delegate = delegate_;
  task_context_.local_store = &local_store_;
  task_context_.async_store = local_store_interface_.get();
  task_context_.cloud_store = cloud_store_.get();
  task_context_.pool = execution_context_pool_.get();
  task_context_.tracer = trace_recorder_;
  task_context_.activity_reporter = &event_log_;
  task_context_.metrics = metrics_delegate_;
  task_context_.content_cache = content_cache_;
  task_context_.thumbnail_cache = thumbnail_cache_;
  task_context_.task_runner = task_runner_;
  task_context_.prefetcher = &dance_card_manager_;
  task_context_.content_contexts = &content_contexts_;
  task_context_.platform = platform_;
  task_context_.options = options_;
  task_context_.structured_logger = structured_logger_;
  task_context_.clock = clock_;
  task_context_.since_creation = ElapsedTimer(clock_);
  SyncEngineContent::EngineHooks hooks;
  hooks.run_push_task_soon = [this] { RunPushTaskSoon(); };
  hooks.continue_on_retryable_task_complete = [this](std::shared_ptr<RetryPolicy> policy,
                                                     TaskFactory factory, SyncTask::Done done,
                                                     SyncTaskResult result) {
    ContinueOnRetryableTaskComplete(std::move(policy), std::move(factory), std::move(done),
                                    std::move(result));
  };
  content_ = std::make_unique<SyncEngineContent>(tasks_.get(), task_context_, &thumbnail_card_,
                                                 std::move(hooks));
  static const Location site("SyncEngineImpl", kLogPath, __LINE__);
  if (metrics_delegate_ != nullptr) metrics_delegate_->Attach(site);
}

SyncEngineImpl::~SyncEngineImpl() {
  Shutdown();
  token_bucket_.reset();
  *alive_ = false;
  // Queued tasks hold the collaborators below; they go before anything they use.
  content_.reset();
  task_manager_.reset();
  tasks_.reset();
}

void SyncEngineImpl::Initialize(const options::InitializeOptions& options, StatusCallback done) {
  if (initialized_ || shut_down_) {
    // Tasks already queued hold the first start's token bucket and options.
    BRANNIC_LOG(ERROR, "Sync engine cannot be initialized again");
    if (done) done(PRECONDITION_FAILED);
    return;
  }
  StatusCallback finish = [logger = structured_logger_, done = std::move(done)](Status status) {
    if (logger != nullptr) {
      StructuredLogEntry entry;
      entry.set_type(StructuredLogEntry::TYPE_1);
      entry.set_value(status);
      logger->Log(entry);
    }
    if (done) done(status);
  };
  options_ = options;
  task_context_.options = options;
  dance_card_manager_.queue().set_max_running(options.opaque_value_45());
  thumbnail_card_.set_max_running(options.max_active_dance_cards());
  thumbnail_card_.set_max_queue_age_ms(kThumbnailRequestMaxAgeMs);
  std::shared_ptr<bool> alive = alive_;
  local_store_.Initialize(options, [this, alive](const fenwel::ds::Item& item, bool pinned) {
    if (*alive) OnPinChanged(item, pinned);
  });

  // The cloud store answers before returning; no answer counts as a failure.
  auto cloud_status = std::make_shared<Status>(INTERRUPTED);
  cloud_store_->Initialize(options, {}, false, environment_, task_runner_, nullptr,
                           [cloud_status](Status status) { *cloud_status = status; });
  if (*cloud_status != SUCCESS) {
    static const Location site("Initialize", kLogPath, __LINE__);
    ReportFailedCheck(metrics_delegate_, site, "false");
    finish(*cloud_status);
    return;
  }
  initialized_ = true;
  // Made only once the start cannot fail any more: fetches keep it for their whole life.
  token_bucket_ =
      TokenBucket::Create(task_runner_.get(), options.fetch_token_bucket_options(), clock_);
  LocalOperationOptions dance_options;
  dance_options.recent_create_window_ms = options.opaque_value_43();
  file_dance_manager_.SetLocalOperationOptions(dance_options);

  auto init_task = std::make_unique<InitTaskImpl>(
      SyncTaskName(kInitTaskName), &local_store_, local_store_interface_.get(),
      content_cache_.get(), &dance_card_manager_, delegate_, &event_log_, metrics_delegate_,
      execution_context_pool_.get(), task_runner_, options.backoff_options(), clock_);
  tasks_->AddTask(TaskManager::APPEND, std::move(init_task),
                  [this, finish = std::move(finish)](SyncTaskResult result) {
                    OnInitializeComplete(finish, result.status);
                  });
}

void SyncEngineImpl::OnInitializeComplete(StatusCallback done, Status status) {
  std::shared_ptr<bool> alive = alive_;
  done(status);
  if (!*alive || status != SUCCESS) return;
  if (!options_.disable_repeating_push()) {
    const int64_t interval =
        options_.has_push_interval_ms() ? options_.push_interval_ms() : kDefaultPushIntervalMs;
    BRANNIC_LOG(INFO, "Starting repeating push task timer with interval %lldms",
                static_cast<long long>(interval));
    static const Location site("OnInitializeComplete", kLogPath, __LINE__);
    push_timer_.Start(interval, site, [this] { RunPushTaskSoon(); });
  }
  ScheduleFetch(
      fenwel::ds::PollForChangesOptions(), true, {}, kStartupFetchTaskName,
      [this](Status fetch_status, const PollResult&) { OnStartupFetchComplete(fetch_status); });
}

void SyncEngineImpl::RunPushTaskSoon() {
  static const Location site("RunPushTaskSoon", kLogPath, __LINE__);
  std::shared_ptr<bool> alive = alive_;
  push_delay_runner_.Schedule(options_.push_task_delay_ms(), site, [this, alive] {
    if (*alive) RunPushTask();
  });
}

void SyncEngineImpl::GetState(StateCallback done) {
  if (done) done(SUCCESS, event_log_.GetState());
}

void SyncEngineImpl::Shutdown() {
  shut_down_ = true;
  local_store_.SetShuttingDown();
  execution_context_pool_->Clear();
}

// Content operations go to the content side.
void SyncEngineImpl::GetThumbnail(int64_t stable_id, DataCallback done) {
  content_->GetThumbnail(stable_id, std::move(done));
}

void SyncEngineImpl::Precache(int64_t stable_id, StatusCallback done) {
  content_->Precache(stable_id, std::move(done));
}

void SyncEngineImpl::Open(int64_t stable_id, OpenCallback done) {
  content_->Open(stable_id, std::move(done));
}

void SyncEngineImpl::Read(const std::shared_ptr<ContentContext>& context, int64_t offset,
                          int64_t size, DataCallback done) {
  content_->Read(context, offset, size, std::move(done));
}

void SyncEngineImpl::PrefetchForRead(const std::shared_ptr<ContentContext>& context, int64_t offset,
                                     int64_t size, StatusCallback done) {
  content_->PrefetchForRead(context, offset, size, std::move(done));
}

void SyncEngineImpl::Write(const std::shared_ptr<ContentContext>& context, int64_t offset,
                           DataBuffer data, StatusCallback done) {
  content_->Write(context, offset, std::move(data), std::move(done));
}

void SyncEngineImpl::Truncate(const std::shared_ptr<ContentContext>& context, int64_t size,
                              StatusCallback done) {
  content_->Truncate(context, size, std::move(done));
}

void SyncEngineImpl::Flush(const std::shared_ptr<ContentContext>& context, StatusCallback done) {
  content_->Flush(context, std::move(done));
}

void SyncEngineImpl::Close(const std::shared_ptr<ContentContext>& context, StatusCallback done) {
  content_->Close(context, std::move(done));
}

int64_t SyncEngineImpl::GetContentSize(const fenwel::ds::Item& item) {
  return content_->GetContentSize(item);
}

void SyncEngineImpl::OpenForSwap(int64_t stable_id, const LocalContentEntry& entry,
                                 StatusCallback done) {
  content_->OpenForSwap(stable_id, entry, std::move(done));
}

}  // namespace brannic
