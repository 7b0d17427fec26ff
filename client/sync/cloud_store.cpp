#include "client/sync/cloud_store.h"

#include <utility>

namespace brannic {

std::unique_ptr<CloudStoreImpl> CloudStoreImpl::Create(CloudDataSource* data_source,
                                                       LocalStore* local_store,
                                                       ExecutionContextPool* pool,
                                                       MetricsDelegate* metrics, Clock* clock) {
  return std::make_unique<CloudStoreImpl>(data_source, local_store, pool, metrics, clock);
}

CloudStoreImpl::CloudStoreImpl(CloudDataSource* data_source, LocalStore* local_store,
                               ExecutionContextPool* pool, MetricsDelegate* metrics, Clock* clock)
    : data_source_(data_source),
      local_store_(local_store),
      execution_context_pool_(pool),
      metrics_delegate_(metrics),
      clock_(clock),
      time_since_quota_exceeded_(clock) {}

CloudStoreImpl::~CloudStoreImpl() { *alive_ = false; }

void CloudStoreImpl::Initialize(const options::InitializeOptions&,
                                const std::set<fenwel::ds::ItemFieldSelector>&, bool,
                                BlockingIoRunnerHolder*, std::shared_ptr<TaskRunner>,
                                std::shared_ptr<TaskRunner>, StatusCallback done) {
  done(SUCCESS);
}
void CloudStoreImpl::SetMetricsDelegate(MetricsDelegate*) {}
void CloudStoreImpl::Shutdown() { is_shut_down_ = true; }
void CloudStoreImpl::GetFeatureSwitches(SettingsCallback) {}
void CloudStoreImpl::GetAccount(AccountCallback) {}
void CloudStoreImpl::Query(int32_t, ItemQuery, PageCallback) {}
void CloudStoreImpl::QueryByIds(const fenwel::ds::FindByIdsRequest&, QueryCallback) {}
void CloudStoreImpl::ListChanges(std::vector<fenwel::ds::ListChangesRequest>, ChangesCallback) {}
void CloudStoreImpl::Create(const MutateItemRequest&, MutateCallback) {}
void CloudStoreImpl::Copy(const MutateItemRequest&, MutateCallback) {}
void CloudStoreImpl::Update(const MutateItemRequest&, MutateCallback) {}
void CloudStoreImpl::Delete(const MutateItemRequest&, MutateCallback) {}
void CloudStoreImpl::Remove(const MutateItemRequest&, MutateCallback) {}
void CloudStoreImpl::BatchMutate(std::vector<BatchContext>, ContentCache*, BatchCallback) {}
void CloudStoreImpl::GetDumpStats(StatsCallback) {}
void CloudStoreImpl::ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest&, QueryCallback) {}
void CloudStoreImpl::FetchCloudIds(IdsCallback) {}
void CloudStoreImpl::ListRevisions(const fenwel::ds::ListRevisionsRequest&, RevisionsCallback) {}
void CloudStoreImpl::DownloadContent(const std::string&, const std::string&, int64_t, int64_t,
                                     bool, ChunkDispatcher*, ChunkCallback, StatusCallback) {}
void CloudStoreImpl::DownloadThumbnail(const std::string&, ChunkCallback, StatusCallback) {}
void CloudStoreImpl::GetRootId(TextCallback) {}
void CloudStoreImpl::GetResumableUploadUrl(const fenwel::ds::Item&, const MutateItemRequest&,
                                           UrlCallback) {}
void CloudStoreImpl::GetResumableUploadStatus(const std::string&, OffsetCallback) {}
void CloudStoreImpl::ResumableUpload(const std::string&, const fenwel::ds::Item&, int64_t,
                                     int64_t, ContentInputStream*, ContentCache*,
                                     MutateCallback) {}
int32_t CloudStoreImpl::GetMaxBatchSize() { return 0; }
bool CloudStoreImpl::MaybeIncreaseBatchSize(int32_t) { return false; }
bool CloudStoreImpl::MaybeDecreaseBatchSize() { return false; }
void CloudStoreImpl::BatchMutateWithListener(std::vector<BatchContext>, ContentCache*,
                                             UploadListener, BatchCallback) {}
Status CloudStoreImpl::FetchFromCloudAndLocalStoreSync(int32_t, bool, std::vector<std::string>*,
                                                       ExecutionContext*) {
  return UNSUPPORTED;
}
int64_t CloudStoreImpl::current_backoff_delay_ms() const {
  return backoff_ ? backoff_->current_delay() : 0;
}

}  // namespace brannic
