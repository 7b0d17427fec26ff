/*
 * Carries calls from the sync code to a borrowed data source and lets the answers shape when later
 * calls go out. A forwarded call is posted with the back-off's current delay, runs against the
 * data source, and its answer passes FilterAnswer on the way back, which drops it after Shutdown
 * or else grows or resets the back-off. ListRevisions, DownloadThumbnail and PauseLeftMs skip that
 * path and go straight through. Initialize has to come first, since it creates the back-off, the
 * batch limiter and the executor link that the rest depends on. State is kept without locks, so
 * calls, answers and destruction belong on one thread.
 */
#include "client/sync/cloud_store.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "client/base/logging.h"
#include "client/common/sqlite_query_page.h"
#include "client/common/store_delegates.h"
#include "client/sync/mutation_util.h"
#include "client/sync/sync_task.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/sync/cloud_store";

// The back-off's delay as a posting delay; longer delays than a runner takes are capped.
uint32_t PostingDelay(int64_t delay_ms) {
  // Negative delays must be caught before the unsigned cast, which would turn -1 into 4294967295
  // ms, a wait of about 49 days.
  if (delay_ms <= 0) return 0;
  // The minimum is taken in 64 bits, before narrowing. Cast first, a delay of 4294967296 ms would
  // wrap to 0 and post at once instead of waiting as long as possible.
  return static_cast<uint32_t>(std::min<int64_t>(delay_ms, std::numeric_limits<uint32_t>::max()));
}

// Converts by numeric value between the two status enums, so their numbers have to stay aligned
// for comparisons such as the one with SUCCESS in Create to hold.
Status StatusOf(const fenwel::ds::MutateItemResponse& response) {
  return static_cast<Status>(response.status());
}

}  // namespace

// The configured size is both the starting limit and the ceiling that raises never pass. A raise
// adds a twentieth of it, at least 1: configured 100 gives steps of 5, while configured 10 divides
// to 0 and is lifted to 1, without which a lowered limit could never climb back.
CloudStoreImpl::BatchSizeLimiter::BatchSizeLimiter(int32_t configured, Clock* clock)
    : filler(5, 10000, 5000, clock),
      max_batch_size(configured),
      limit(configured),
      step(std::max(1, configured / 20)) {}

// Shares its name with the mutation Create further down; the argument list tells the two apart.
std::unique_ptr<CloudStoreImpl> CloudStoreImpl::Create(CloudDataSource* data_source,
                                                       LocalStore* local_store,
                                                       ExecutionContextPool* pool,
                                                       MetricsDelegate* metrics, Clock* clock) {
  return std::make_unique<CloudStoreImpl>(data_source, local_store, pool, metrics, clock);
}

// Keeps the pointers without owning them. The back-off, limiter and executor stay null until
// Initialize, which is why other methods test for them. The metrics delegate may be null.
CloudStoreImpl::CloudStoreImpl(CloudDataSource* data_source, LocalStore* local_store,
                               ExecutionContextPool* pool, MetricsDelegate* metrics, Clock* clock)
    : data_source_(data_source),
      local_store_(local_store),
      execution_context_pool_(pool),
      metrics_delegate_(metrics),
      clock_(clock),
      time_since_quota_exceeded_(clock) {
  time_since_quota_exceeded_.Reset();
  if (metrics_delegate_) metrics_delegate_->Attach(Location("CloudStoreImpl", kLogPath, __LINE__));
}

// Posted calls and answer callbacks hold their own share of the flag, so it outlives the store and
// they can read it after the members are gone. It is a plain bool, which relies on destruction
// happening on the thread where those callbacks run.
CloudStoreImpl::~CloudStoreImpl() { *alive_ = false; }

void CloudStoreImpl::Initialize(const options::InitializeOptions& options,
                                const std::set<fenwel::ds::ItemFieldSelector>& /*item_fields*/,
                                bool /*space_flag*/,
                                std::shared_ptr<BlockingIoRunnerHolder> /*platform*/,
                                std::shared_ptr<TaskRunner> task_executor,
                                std::shared_ptr<TaskRunner> /*transport_executor*/,
                                StatusCallback done) {
  // A repeated Initialize replaces both objects, so a lowered batch limit returns to the
  // configured size and a grown back-off starts again.
  batch_size_limiter_ = std::make_unique<BatchSizeLimiter>(options.max_batch_size(), clock_);
  backoff_ = std::make_unique<ExponentialBackoff>(options.backoff_options(), clock_);
  // Post needs both this executor and the back-off; with either one missing it runs calls inline.
  task_executor_ = std::move(task_executor);
  resumable_upload_minimum_size_bytes_ = options.resumable_upload_minimum_size_bytes();
  // The callback runs before Initialize returns, and an empty one is accepted.
  if (done) done(SUCCESS);
}

// Does nothing: the delegate given to the constructor stays in use.
void CloudStoreImpl::SetMetricsDelegate(MetricsDelegate* /*delegate*/) {}

void CloudStoreImpl::Shutdown() {
  // Set before the data source is told, so that answers it may give while shutting down already
  // meet the flag in FilterAnswer and are dropped. The flag is never cleared again.
  is_shut_down_ = true;
  data_source_->Shutdown();
}

int64_t CloudStoreImpl::current_backoff_delay_ms() const {
  return backoff_ ? backoff_->current_delay() : 0;
}

// The delay is read once, at posting: a back-off that grows or resets afterwards moves later
// calls, not those already waiting. A delay of 0 still goes through the executor.
void CloudStoreImpl::Post(const Location& location, Closure call) {
  if (!task_executor_ || !backoff_) {
    // Forwarding before Initialize has no executor to wait on; the call goes at once.
    ReportFailedCheck(metrics_delegate_, location, "task_executor_");
    call();
    return;
  }
  // The task checks the flag itself because the closures it runs use the store's members straight
  // away. Shutdown does not clear this flag, so a call already waiting still reaches the data
  // source, and its answer is what gets dropped.
  std::shared_ptr<bool> alive = alive_;
  task_executor_->PostDelayedTask(
      PostingDelay(backoff_->current_delay()),
      task_executor_->WrapTask(location, [alive, call = std::move(call)] {
        if (*alive) call();
      }));
}

// Only TEMPORARILY_UNAVAILABLE grows the delay. Any other status, errors included, resets it: two
// unavailable answers followed by QUOTA_EXCEEDED mean two increases and then a reset. The shutdown
// test comes first so that late answers leave the back-off alone.
bool CloudStoreImpl::FilterAnswer(Status status) {
  if (is_shut_down_) return false;
  if (backoff_) {
    if (status == TEMPORARILY_UNAVAILABLE) {
      backoff_->Increase();
    } else {
      backoff_->Reset();
    }
  }
  return true;
}

// The window closes lazily, here, so quota_exceeded() can stay true past its end until this is
// next called.
bool CloudStoreImpl::InQuotaWindow() {
  if (!quota_exceeded_) return false;
  int64_t elapsed_ms = time_since_quota_exceeded_.GetElapsedUsecTimeSinceReset() / 1000;
  // Elapsed time is cut to whole milliseconds and compared strictly: with a window of 120000 ms,
  // an elapsed 120000 is still inside and 120001 closes it.
  if (elapsed_ms > quota_backoff_ms_) {
    quota_exceeded_ = false;
    return false;
  }
  return true;
}

// Opening a window that is already open restarts its full length from now.
void CloudStoreImpl::OpenQuotaWindow() {
  quota_exceeded_ = true;
  quota_backoff_ms_ = kQuotaBackoffMs;
  time_since_quota_exceeded_.Reset();
}

// Each forwarded answer is held by the alive flag: one that comes after the store is gone is
// dropped with its callback.
#define BRANNIC_FORWARD_SITE(name) static const Location site(name, kLogPath, __LINE__)

void CloudStoreImpl::GetFeatureSwitches(SettingsCallback done) {
  // The site is a function-local static, built on the first call and reused, with the line number
  // of this use of the macro.
  BRANNIC_FORWARD_SITE("GetFeatureSwitches");
  std::shared_ptr<bool> alive = alive_;
  // The closure is mutable so that it can move the callback on into the answer handler. It is
  // therefore good for one run; a second would pass on a moved-from callback.
  Post(site, [this, alive, done = std::move(done)]() mutable {
    data_source_->GetFeatureSwitches(
        [this, alive, done = std::move(done)](Status status, const fenwel::ds::UserPrefList& list) {
          // The flag must be tested first: FilterAnswer reads members, which are gone once the
          // flag is false.
          if (*alive && FilterAnswer(status)) done(status, list);
        });
  });
}

void CloudStoreImpl::GetAccount(AccountCallback done) {
  BRANNIC_FORWARD_SITE("GetAccount");
  std::shared_ptr<bool> alive = alive_;
  Post(site, [this, alive, done = std::move(done)]() mutable {
    data_source_->GetAccount(
        [this, alive, done = std::move(done)](Status status, const fenwel::ds::Account& account) {
          if (*alive && FilterAnswer(status)) done(status, account);
        });
  });
}

void CloudStoreImpl::Query(int32_t page_size, ItemQuery query, PageCallback done) {
  BRANNIC_FORWARD_SITE("Query");
  std::shared_ptr<bool> alive = alive_;
  Post(site, [this, alive, page_size, query = std::move(query), done = std::move(done)]() mutable {
    data_source_->Query(
        page_size, query,
        [this, alive, done = std::move(done)](std::shared_ptr<LocalQueryPage> page) {
          // The response is only borrowed from the page, so its status is read before the page is
          // moved to the caller.
          const fenwel::ds::ItemQueryResponse* response = page ? page->QueryResponse() : nullptr;
          // A null page, or one without a response, counts as SUCCESS: it resets the back-off and
          // is still delivered, so callers have to be ready for null.
          Status status = response ? static_cast<Status>(response->status()) : SUCCESS;
          if (*alive && FilterAnswer(status)) done(std::move(page));
        });
  });
}

void CloudStoreImpl::QueryByIds(const fenwel::ds::FindByIdsRequest& request, QueryCallback done) {
  BRANNIC_FORWARD_SITE("QueryByIds");
  std::shared_ptr<bool> alive = alive_;
  // The request is copied into the closure because the caller's reference may be gone by the time
  // the posted call runs.
  Post(site, [this, alive, request, done = std::move(done)]() mutable {
    data_source_->QueryByIds(request, [this, alive, done = std::move(done)](
                                          std::unique_ptr<fenwel::ds::ItemQueryResponse> response) {
      // As in Query, a null response counts as SUCCESS and is passed on to the caller.
      Status status = response ? static_cast<Status>(response->status()) : SUCCESS;
      if (*alive && FilterAnswer(status)) done(std::move(response));
    });
  });
}

void CloudStoreImpl::ListChanges(std::vector<fenwel::ds::ListChangesRequest> requests,
                                 ChangesCallback done) {
  BRANNIC_FORWARD_SITE("ListChanges");
  std::shared_ptr<bool> alive = alive_;
  Post(site, [this, alive, requests = std::move(requests), done = std::move(done)]() mutable {
    data_source_->ListChanges(
        requests,
        [this, alive, done = std::move(done)](
            Status status, std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>> pages) {
          if (*alive && FilterAnswer(status)) done(status, std::move(pages));
        });
  });
}

// Shared path of the five single mutations. The member pointer picks the data source method, and
// the status inside the response feeds FilterAnswer.
void CloudStoreImpl::ForwardMutation(const char* function, const MutateItemRequest& request,
                                     void (CloudDataSource::*call)(const MutateItemRequest&,
                                                                   MutateCallback),
                                     MutateCallback done) {
  std::shared_ptr<bool> alive = alive_;
  // Built afresh on each call, unlike the static sites elsewhere: a static would keep the name of
  // whichever mutation came first. The line is the same for all five, so the name is what tells
  // them apart.
  Post(Location(function, kLogPath, __LINE__),
       [this, alive, call, request, done = std::move(done)]() mutable {
         (data_source_->*call)(request, [this, alive, done = std::move(done)](
                                            const fenwel::ds::MutateItemResponse& response) {
           if (*alive && FilterAnswer(StatusOf(response))) done(response);
         });
       });
}

void CloudStoreImpl::Create(const MutateItemRequest& request, MutateCallback done) {
  // Of the single mutations, this is the one checked locally. A refusal reaches the callback
  // before Create returns and leaves the back-off untouched, since nothing was sent.
  fenwel::ds::MutateItemResponse checked = ValidateMutateItemRequest(request);
  if (StatusOf(checked) != SUCCESS) {
    BRANNIC_LOG(ERROR, "%s", checked.error_message().c_str());
    done(checked);
    return;
  }
  ForwardMutation("Create", request, &CloudDataSource::Create, std::move(done));
}

void CloudStoreImpl::Copy(const MutateItemRequest& request, MutateCallback done) {
  ForwardMutation("Copy", request, &CloudDataSource::Copy, std::move(done));
}

void CloudStoreImpl::Update(const MutateItemRequest& request, MutateCallback done) {
  ForwardMutation("Update", request, &CloudDataSource::Update, std::move(done));
}

void CloudStoreImpl::Delete(const MutateItemRequest& request, MutateCallback done) {
  ForwardMutation("Delete", request, &CloudDataSource::Delete, std::move(done));
}

void CloudStoreImpl::Remove(const MutateItemRequest& request, MutateCallback done) {
  ForwardMutation("Remove", request, &CloudDataSource::Remove, std::move(done));
}

void CloudStoreImpl::BatchMutate(std::vector<BatchContext> requests,
                                 std::shared_ptr<ContentCache> content_cache, BatchCallback done) {
  BRANNIC_SYNC_CHECK(metrics_delegate_, "BatchMutate", false);
  BatchMutateWithListener(std::move(requests), content_cache, UploadListener(), std::move(done));
}

void CloudStoreImpl::GetDumpStats(StatsCallback done) {
  BRANNIC_FORWARD_SITE("GetDumpStats");
  std::shared_ptr<bool> alive = alive_;
  Post(site, [this, alive, done = std::move(done)]() mutable {
    data_source_->GetDumpStats(
        [this, alive, done = std::move(done)](Status status, const fenwel::ds::VorskStats& stats) {
          if (*alive && FilterAnswer(status)) done(status, stats);
        });
  });
}

void CloudStoreImpl::ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& request,
                                     QueryCallback done) {
  BRANNIC_FORWARD_SITE("ListTeamFenwels");
  std::shared_ptr<bool> alive = alive_;
  Post(site, [this, alive, request, done = std::move(done)]() mutable {
    data_source_->ListTeamFenwels(
        request, [this, alive,
                  done = std::move(done)](std::unique_ptr<fenwel::ds::ItemQueryResponse> response) {
          Status status = response ? static_cast<Status>(response->status()) : SUCCESS;
          if (*alive && FilterAnswer(status)) done(std::move(response));
        });
  });
}

void CloudStoreImpl::FetchCloudIds(IdsCallback done) {
  BRANNIC_FORWARD_SITE("FetchCloudIds");
  std::shared_ptr<bool> alive = alive_;
  Post(site, [this, alive, done = std::move(done)]() mutable {
    data_source_->FetchCloudIds(
        [this, alive, done = std::move(done)](Status status, const std::vector<std::string>& ids) {
          if (*alive && FilterAnswer(status)) done(status, ids);
        });
  });
}

void CloudStoreImpl::ListRevisions(const fenwel::ds::ListRevisionsRequest& request,
                                   RevisionsCallback done) {
  BRANNIC_SYNC_CHECK(metrics_delegate_, "ListRevisions", false);
  // The callback is handed over unwrapped, so neither the alive flag nor FilterAnswer stands
  // between the answer and the caller.
  data_source_->ListRevisions(request, std::move(done));
}

void CloudStoreImpl::DownloadContent(const std::string& item_id, const std::string& revision_id,
                                     int64_t offset, int64_t length, bool flag,
                                     ChunkDispatcher* dispatcher, ChunkCallback chunk_callback,
                                     StatusCallback done) {
  BRANNIC_FORWARD_SITE("DownloadContent");
  std::shared_ptr<bool> alive = alive_;
  Post(site, [this, alive, item_id, revision_id, offset, length, flag, dispatcher,
              chunk_callback = std::move(chunk_callback), done = std::move(done)]() mutable {
    // Only the final status is filtered. Chunks go directly from the data source to the caller's
    // callback, and the dispatcher is a raw pointer that has to stay valid through the back-off
    // wait and the download.
    data_source_->DownloadContent(item_id, revision_id, offset, length, flag, dispatcher,
                                  std::move(chunk_callback),
                                  [this, alive, done = std::move(done)](Status status) {
                                    if (*alive && FilterAnswer(status)) done(status);
                                  });
  });
}

void CloudStoreImpl::DownloadThumbnail(const std::string& item_id, ChunkCallback chunk_callback,
                                       StatusCallback done) {
  // Both callbacks are passed on as they are, so a failing thumbnail never slows other calls.
  data_source_->DownloadThumbnail(item_id, std::move(chunk_callback), std::move(done));
}

void CloudStoreImpl::GetRootId(TextCallback done) {
  BRANNIC_FORWARD_SITE("GetRootId");
  std::shared_ptr<bool> alive = alive_;
  Post(site, [this, alive, done = std::move(done)]() mutable {
    data_source_->GetRootId([this, alive, done = std::move(done)](const std::string& root_id) {
      // A root id answer carries no status; it always counts as one that resets.
      if (*alive && FilterAnswer(SUCCESS)) done(root_id);
    });
  });
}

void CloudStoreImpl::GetResumableUploadUrl(const fenwel::ds::Item& item,
                                           const MutateItemRequest& request, UrlCallback done) {
  BRANNIC_FORWARD_SITE("GetResumableUploadUrl");
  std::shared_ptr<bool> alive = alive_;
  Post(site, [this, alive, item, request, done = std::move(done)]() mutable {
    data_source_->GetResumableUploadUrl(
        item, request,
        [this, alive, done = std::move(done)](Status status, const std::string& url) {
          if (*alive && FilterAnswer(status)) done(status, url);
        });
  });
}

void CloudStoreImpl::GetResumableUploadStatus(const std::string& url, OffsetCallback done) {
  BRANNIC_FORWARD_SITE("GetResumableUploadStatus");
  std::shared_ptr<bool> alive = alive_;
  Post(site, [this, alive, url, done = std::move(done)]() mutable {
    data_source_->FetchResumableUploadStatus(
        url, [this, alive, done = std::move(done)](Status status, int64_t offset) {
          if (*alive && FilterAnswer(status)) done(status, offset);
        });
  });
}

void CloudStoreImpl::ResumableUpload(const std::string& url, const fenwel::ds::Item& item,
                                     int64_t offset, int64_t length,
                                     std::shared_ptr<ContentInputStream> input,
                                     std::shared_ptr<ContentCache> content_cache,
                                     MutateCallback done) {
  // Tested before posting, so a refusal is answered inside the call and does not count as a cloud
  // answer for the back-off. An upload already posted is not tested again if the window opens
  // while it waits.
  if (InQuotaWindow()) {
    BRANNIC_LOG(INFO, "Quota was exceeded recently, skipping resumable upload.");
    fenwel::ds::MutateItemResponse refused;
    refused.set_status(fenwel::ds::QUOTA_EXCEEDED);
    done(refused);
    return;
  }
  BRANNIC_FORWARD_SITE("ResumableUpload");
  std::shared_ptr<bool> alive = alive_;
  // The closure's shares of the stream and the cache keep both alive while the call waits out the
  // back-off.
  Post(site, [this, alive, url, item, offset, length, input, content_cache,
              done = std::move(done)]() mutable {
    data_source_->ResumableUpload(
        url, item, offset, length, input, content_cache,
        [this, alive, done = std::move(done)](const fenwel::ds::MutateItemResponse& response) {
          if (*alive && FilterAnswer(StatusOf(response))) done(response);
        });
  });
}

// This pause comes from the data source and is separate from the local back-off delay.
int64_t CloudStoreImpl::PauseLeftMs() { return data_source_ ? data_source_->PauseLeftMs() : 0; }

int32_t CloudStoreImpl::GetMaxBatchSize() {
  // 0 means that Initialize has not run yet, not that batches of size zero are wanted.
  return batch_size_limiter_ ? batch_size_limiter_->max_batch_size : 0;
}

// Raises are small where cuts are halvings. With 100 configured, a limit cut to 50 needs ten
// raises of 5 to get back. At a limit of 50, a successful batch of 50 counts and one of 30 does
// not, though the filler is still asked with the count so far.
bool CloudStoreImpl::MaybeIncreaseBatchSize(int32_t batch_size) {
  if (!batch_size_limiter_) return false;
  BatchSizeLimiter& limiter = *batch_size_limiter_;
  // A batch smaller than the limit says nothing about whether a larger one would pass.
  if (batch_size >= limiter.max_batch_size) ++limiter.success_count;
  if (!limiter.filler.ShouldIncrease(limiter.success_count)) return false;
  limiter.success_count = 0;
  // Added in 64 bits so a very large limit cannot overflow, then held to the ceiling: with 100
  // configured, 98 plus 5 becomes 100.
  limiter.max_batch_size = static_cast<int32_t>(std::min<int64_t>(
      static_cast<int64_t>(limiter.max_batch_size) + limiter.step, limiter.limit));
  limiter.filler.Reset();
  return true;
}

// Halves the limit, rounding down: 100, 50, 25, 12, 6, 3, 1. At 1 it returns false without asking
// the filler, as there is nothing smaller to try.
bool CloudStoreImpl::MaybeDecreaseBatchSize() {
  if (!batch_size_limiter_) return false;
  BatchSizeLimiter& limiter = *batch_size_limiter_;
  if (limiter.max_batch_size == 1) return false;
  if (!limiter.filler.ShouldDecrease()) return false;
  // Successes gathered at the old, larger limit must not count towards the next raise.
  limiter.success_count = 0;
  limiter.max_batch_size = std::max(1, limiter.max_batch_size / 2);
  limiter.filler.Reset();
  return true;
}

}  // namespace brannic
