// The cloud store's one class, declared for the files that define it: fenwel_v2_cloud_store.cpp
// (life cycle, request gate, account and settings), _items.cpp (items, mutations and batches),
// _changes.cpp (change feeds and team spaces) and _content.cpp (downloads and uploads). Every
// member runs on the task thread unless its group says otherwise; the class takes no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <json/value.h>

#include "client/base/execution_context.h"
#include "client/base/trace.h"
#include "client/common/token_bucket.h"
#include "client/fenwel_api/async_http_request_batch.h"
#include "client/fenwel_api/cloud_data_source.h"
#include "client/fenwel_api/content_transfer.h"
#include "client/fenwel_api/fenwel_api.h"
#include "client/fenwel_api/fenwel_util.h"
#include "client/fenwel_api/fenwel_v2_cloud_store.h"

namespace brannic::fenwel_api {

inline constexpr char kLogPath[] = "apps/fenwel/brannic/client/fenwel_api/fenwel_v2_cloud_store";
inline constexpr char kTeamFenwelFields[] =
    "id,name,createdDate,colorRgb,backgroundImageLink,primaryDomainName,organizationDisplayName,"
    "capabilities,restrictions,trusted,permissionsSummary/memberCount";

using sparrin::client::ClientServiceRequest;
using sparrin::client::HttpRequest;
using sparrin::client::HttpResponse;
using sparrin::client::JsonCppData;

inline Location Here(const char* function) { return Location(function, kLogPath, 0); }

template <typename Request>
void ApplyDescriptor(const fenwel::ds::DataserviceRequestDescriptor& descriptor, Request* request) {
  if (descriptor.has_reason()) request->set_reason(std::to_string(descriptor.reason()));
  if (descriptor.has_sync_type()) request->set_sync_type(descriptor.sync_type());
  if (descriptor.has_open_fenwel()) request->set_open_fenwel(descriptor.open_fenwel());
  if (descriptor.has_error_recovery()) request->set_error_recovery(descriptor.error_recovery());
}

template <typename Request>
void ApplyDescriptor(const MutateItemRequest& mutation, Request* request) {
  if (mutation.has_request_descriptor()) ApplyDescriptor(mutation.request_descriptor(), request);
}

inline HttpResponse* ResponseOf(ClientServiceRequest* request) {
  HttpRequest* http = request != nullptr ? request->mutable_http_request() : nullptr;
  return http != nullptr ? http->response() : nullptr;
}

inline const std::string& UrlOf(ClientServiceRequest* request) {
  static const std::string kNone;
  HttpRequest* http = request != nullptr ? request->mutable_http_request() : nullptr;
  return http != nullptr ? http->url() : kNone;
}

class FenwelV2CloudStoreImpl : public std::enable_shared_from_this<FenwelV2CloudStoreImpl>,
                               public CloudDataSource,
                               public CloudRequestHost {
 public:
  using Handler = std::function<void(ClientServiceRequest*)>;

  // Life cycle. Construction and Initialize on the thread that becomes the task thread (Initialize
  // records it); Shutdown on any thread, finishing on the task thread.
  FenwelV2CloudStoreImpl(const FenwelOptions& options,
                         std::unique_ptr<sparrin::client::TransportConfig> config,
                         std::unique_ptr<sparrin::client::HttpTransport> transport,
                         std::unique_ptr<sparrin::client::AuthorizationCredential> credential,
                         std::shared_ptr<void> extra, TraceRecorder* tracer, Clock* clock);
  void Initialize(const options::InitializeOptions& options,
                  const std::set<fenwel::ds::ItemFieldSelector>& item_fields, bool space_flag,
                  std::shared_ptr<BlockingIoRunnerHolder> platform,
                  std::shared_ptr<TaskRunner> task_executor,
                  std::shared_ptr<TaskRunner> transport_executor, StatusCallback callback) override;
  void SetMetricsDelegate(MetricsDelegate* delegate) override;
  void Shutdown() override;
  void SetShutdownCallback(Closure closure) override;
  void AddShutdownCallback(Closure closure) override;

  // The data source, all on the task thread. Each callback runs once on the task thread, none
  // after Shutdown. Account and settings (fenwel_v2_cloud_store.cpp):
  void GetFeatureSwitches(SettingsCallback callback) override;
  void GetAccount(AccountCallback callback) override;

  // Items, mutations and batches (fenwel_v2_cloud_store_items.cpp):
  void Query(int32_t page_size, const ItemQuery& query,
             std::function<void(std::shared_ptr<LocalQueryPage>)> callback) override;
  void QueryByIds(const fenwel::ds::FindByIdsRequest& input, QueryCallback callback) override;
  void Create(const MutateItemRequest& mutation, MutateCallback callback) override;
  void Copy(const MutateItemRequest& mutation, MutateCallback callback) override;
  void Update(const MutateItemRequest& mutation, MutateCallback callback) override;
  void Delete(const MutateItemRequest& mutation, MutateCallback callback) override;
  void Remove(const MutateItemRequest& mutation, MutateCallback callback) override;
  void ListRevisions(const fenwel::ds::ListRevisionsRequest& input,
                     RevisionsCallback callback) override;
  void BatchMutate(std::vector<BatchContext> contexts, std::shared_ptr<ContentCache> content_cache,
                   BatchCallback callback) override;
  void GetRootId(TextCallback callback) override;
  void FetchCloudIds(IdsCallback callback) override;
  void GetDumpStats(StatsCallback callback) override;
  int64_t PauseLeftMs() override { return read_bucket_ ? read_bucket_->PauseLeftMs() : 0; }

  // Changes and team spaces (fenwel_v2_cloud_store_changes.cpp):
  void ListChanges(std::vector<fenwel::ds::ListChangesRequest> requests,
                   ChangesCallback callback) override;
  void ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& query,
                       QueryCallback callback) override;

  // Content and uploads (fenwel_v2_cloud_store_content.cpp):
  void DownloadContent(const std::string& item_id, const std::string& revision_id, int64_t offset,
                       int64_t length, bool flag, ChunkDispatcher* dispatcher,
                       ChunkCallback chunk_callback, StatusCallback done) override;
  void DownloadThumbnail(const std::string& item_id, ChunkCallback chunk_callback,
                         StatusCallback done) override;
  void GetResumableUploadUrl(const fenwel::ds::Item& item, const MutateItemRequest& mutation,
                             UrlCallback callback) override;
  void FetchResumableUploadStatus(const std::string& url, OffsetCallback callback) override;
  void ResumableUpload(const std::string& url, const fenwel::ds::Item& item, int64_t offset,
                       int64_t length, std::shared_ptr<ContentInputStream> input,
                       std::shared_ptr<ContentCache> content_cache,
                       MutateCallback callback) override;

  // Plain requests for helpers, on the task thread.
  sparrin::client::AuthorizationCredential* credential() override { return host_credential_.get(); }
  void ExecuteRawRequest(std::string body, const std::string& url, const std::string& content_type,
                         int kind,
                         std::function<void(Status, const std::string&)> callback) override;

 private:
  // The request gate and classification (fenwel_v2_cloud_store.cpp). Task thread: token grants
  // and answers arrive there; a handler sees nothing once shutdown_flag_ is set.
  void Check(const Location& location, const char* message);
  void NotInitialized(const char* function);

  // Spans named by a field-event code: null tracer, or level 0 not traced and no force, give none.
  TraceSpanRef OpenSpan(const char* function, int32_t code, TraceArguments arguments = {});

  // Spans named by a text are made only when level 0 is traced, whatever the force flag.
  TraceSpanRef OpenNamedSpan(const char* function, const char* name, TraceArguments arguments = {});
  static void FinishSpan(TraceSpanRef* span, bool ok);

  // A batch's span fails when the outer exchange did not get through.
  static void FinishBatchSpan(HttpRequest* outer, TraceSpanRef* span);
  void FinishShutdown();
  std::shared_ptr<BlockingIoRunnerHolder> Platform();

  // Every API request leaves through here: after Shutdown nothing is sent and nothing answers.
  void ExecuteMethodWithToken(TokenBucket* bucket, std::unique_ptr<ClientServiceRequest> request,
                              Handler handler);
  // The same gate for plain HTTP requests (uploads, thumbnails).
  void ExecuteMethodWithToken(TokenBucket* bucket, std::unique_ptr<HttpRequest> request,
                              std::function<void(HttpRequest*)> handler);
  // The gate itself, which both forms and the content download share: a token from `bucket`,
  // then `send` with the shutdown flag its answer must be guarded by. With `check_shutdown`
  // nothing is asked for after Shutdown. `send` is dropped unrun when the store has gone.
  void SendWithToken(TokenBucket* bucket, bool check_shutdown,
                     std::function<void(const ShutdownFlag&)> send);

  // The account's token goes only where the API itself lives: a URL the server handed out (an
  // upload session kept between runs) may point anywhere.
  void AuthorizeForApi(HttpRequest* request);

  // Fills the answer's status and message from the response; SUCCESS lets the handler parse.
  Status Classify(ClientServiceRequest* request, TokenBucket* bucket,
                  fenwel::ds::MutateItemResponse* answer);
  StatusWithMessage ClassifyResponse(ClientServiceRequest* request, TokenBucket* bucket);
  StatusWithMessage ClassifyHttp(HttpRequest* request, TokenBucket* bucket);
  template <typename Request>
  void SetItemFields(Request* request) {
    if (!item_fields_.empty()) request->set_fields(GenerateVesperaFieldName(item_fields_, false));
  }
  void SendSettingsRequest(const std::string& space, SettingsCallback callback);
  void OnGetSettingsComplete(const std::string& space, const SettingsCallback& callback,
                             ClientServiceRequest* request);
  void OnGetAccountComplete(const AccountCallback& callback, ClientServiceRequest* request);

  // Items, mutations and batches (fenwel_v2_cloud_store_items.cpp). Task thread.

  // A write answered with the item: classified, then parsed into the answer.
  void SendItemWrite(TraceSpanRef span, std::unique_ptr<ClientServiceRequest> request,
                     MutateCallback callback);
  static std::string FormatMillis(int64_t millis);

  // The API's file object for a mutation.
  Json::Value FileFromMutateRequest(const MutateItemRequest& mutation);
  std::unique_ptr<ClientServiceRequest> MakeCreateRequest(const MutateItemRequest& mutation);
  std::unique_ptr<FilesInsertRequest> MakeCreateMethod(const MutateItemRequest& mutation);
  std::unique_ptr<FilesGetRequest> MakeGetMethod(
      const std::string& item_id, const fenwel::ds::DataserviceRequestDescriptor& descriptor);

  // One id of a QueryByIds batch; with several ids a failed one is just missing.
  void OnItemFetched(HttpRequest* request, TokenBucketSession* session, bool single,
                     const fenwel::ds::DataserviceRequestDescriptor& descriptor,
                     std::shared_ptr<fenwel::ds::ItemQueryResponse> answer,
                     const std::function<void()>& finish);
  void ReadFetchedItem(HttpRequest* request, TokenBucketSession* session, bool single,
                       const fenwel::ds::DataserviceRequestDescriptor& descriptor,
                       std::shared_ptr<fenwel::ds::ItemQueryResponse> answer,
                       const std::function<void()>& finish);
  void HandleCreateConflict(const MutateItemRequest& mutation, const MutateCallback& callback);
  std::unique_ptr<FilesCopyRequest> MakeCopyMethod(const MutateItemRequest& mutation);
  std::unique_ptr<ClientServiceRequest> MakeUpdateRequest(const MutateItemRequest& mutation);
  std::unique_ptr<ClientServiceRequest> MakeUpdateMethod(const MutateItemRequest& mutation);
  std::unique_ptr<FilesRemoveRequest> MakeRemoveMethod(const MutateItemRequest& mutation);
  void ParseMutateResponse(HttpResponse* response, fenwel::ds::MutateItemResponse* answer);
  void CheckBatchUpload(const BatchContext& context, const char* here);

  // Answers that do not carry the ids their requests expect make the whole batch retriable.
  void MatchBatchResponses(const std::vector<fenwel::ds::MutateItemResponse>& responses,
                           const std::vector<std::string>& expected, const BatchCallback& callback);
  void OnFetchCloudIdsComplete(const IdsCallback& callback, TraceSpanRef* span,
                               ClientServiceRequest* request);

  // Changes and team spaces (fenwel_v2_cloud_store_changes.cpp). Task thread; ListChangesSync
  // suspends its execution context there between passes.
  void GetTeamFenwel(const std::string& id,
                     const fenwel::ds::DataserviceRequestDescriptor& descriptor,
                     std::function<void(StatusWithMessage, const fenwel::ds::Item&)> callback);
  std::unique_ptr<TeamFenwelsListRequest> MakeTeamFenwelListRequest(
      const fenwel::ds::TeamFenwelQueryRequest& query, const std::string& page_token);

  // Pages accumulate in one response; the callback runs once, after the last page.
  void OnListTeamFenwelsComplete(const fenwel::ds::TeamFenwelQueryRequest& query,
                                 ClientServiceRequest* request, TraceSpanRef* span,
                                 const std::shared_ptr<fenwel::ds::ItemQueryResponse>& response,
                                 const std::shared_ptr<QueryCallback>& callback);

  // Reports a team space without an id, then converts it.
  void ReadTeamFenwel(const Json::Value& team, fenwel::ds::Item* item);
  void ParseTeamFenwelMutateResponse(HttpResponse* response,
                                     fenwel::ds::MutateItemResponse* answer);
  static Json::Value TeamFenwelFromMutateRequest(const MutateItemRequest& mutation);

  // Suspends `context` until `start`'s resume closure runs (on the task thread), or the context
  // is cancelled (INTERRUPTED).
  static Status Wait(ExecutionContext* context,
                     const std::function<void(std::function<void()>)>& start);
  std::unique_ptr<ChangesListRequest> MakeChangesRequest(
      const fenwel::ds::ListChangesRequest& input, const std::string& page_token);
  void ListChangesSync(ExecutionContext* context,
                       const std::vector<fenwel::ds::ListChangesRequest>& requests,
                       ChangesCallback callback);

  // One page of one change feed.
  // Reads one entry of a change page into `change`; the reason it is refused, or null.
  const char* ReadChange(const Json::Value& entry, const std::string& team,
                         fenwel::ds::ItemChange* change);
  void TrovelChangelogToBrannicChangelog(HttpRequest* request, TokenBucketSession* session,
                                         const std::string& team,
                                         fenwel::ds::ListChangesResponse* response,
                                         std::string* token);

  // Content and uploads (fenwel_v2_cloud_store_content.cpp). Task thread.
  enum class UploadKind { kResumable, kMultipart };
  std::string MakeUploadUrl(const std::string& id, UploadKind kind);
  std::unique_ptr<HttpRequest> MakeHttpRequestForUpload(
      const std::string& url, const fenwel::ds::Item& item, int64_t offset, int64_t length,
      bool length_headers, std::unique_ptr<sparrin::client::AsyncDataReader> reader);
  void OnContentChunkDownloaded(HttpRequest* request, ContentChunkWriter* chunks,
                                TokenBucket* bucket, const StatusCallback& done);
  // `on_conflict`, when given, answers a refusal as a taken id (HTTP 409) instead.
  void OnResumableUploadUrlFetched(HttpRequest* request, const UrlCallback& callback,
                                   const std::function<void()>& on_conflict = nullptr);
  // A resumable create refused because its reserved id is taken: an earlier send whose answer
  // was lost made the file. Resolved as a small create's conflict; the bytes then go to that
  // file's own resumable upload.
  void OpenUploadOfConflictingCreate(const fenwel::ds::Item& item,
                                     const MutateItemRequest& mutation, UrlCallback callback);
  void OnResumableUploadStatusFetched(HttpRequest* request, const OffsetCallback& callback);

  // State, in declaration order, which is also the order of destruction. Each member says
  // who sets it; after that it is read on the task thread.
  std::optional<std::string> alt_host_;                                        // construction
  std::optional<std::string> alt_path_;                                        // construction
  std::unique_ptr<sparrin::client::TransportConfig> transport_config_;         // construction
  std::shared_ptr<sparrin::client::AuthorizationCredential> host_credential_;  // construction
  // What every request carries: the host's credential, from Initialize on wrapped so that its
  // refreshes answer on the task thread. Earlier Initialize calls' wrappers stay with requests
  // that may still run.
  std::shared_ptr<sparrin::client::AuthorizationCredential> credential_;  // Initialize
  std::vector<std::shared_ptr<sparrin::client::AuthorizationCredential>>
      retired_credentials_;  // Initialize
  std::unique_ptr<sparrin::client::HttpTransport>
      transport_;  // construction; Initialize hands it to the service
  // Decorators of earlier Initialize calls: requests they made may still run, so they outlive
  // the service.
  std::vector<std::unique_ptr<sparrin::client::HttpTransport>> retired_transports_;  // Initialize
  std::shared_ptr<FenwelApiService> service_;                                        // Initialize
  std::shared_ptr<void> extra_;                          // construction; only kept alive
  bool space_flag_ = false;                              // Initialize
  FenwelOptions options_;                                // construction
  std::set<fenwel::ds::ItemFieldSelector> item_fields_;  // Initialize
  ShutdownFlag shutdown_flag_ =
      std::make_shared<std::atomic<bool>>(false);           // shared with every handler in flight
  options::InitializeOptions init_options_;                 // Initialize
  Closure final_shutdown_callback_;                         // task thread
  std::vector<Closure> shutdown_callbacks_;                 // task thread
  std::unique_ptr<TokenBucket> read_bucket_;                // Initialize
  std::unique_ptr<TokenBucket> write_bucket_;               // Initialize
  std::unique_ptr<TokenBucket> thumbnail_bucket_;           // Initialize
  std::unordered_map<uint64_t, int32_t> create_conflicts_;  // task thread
  std::shared_ptr<TaskRunner> task_executor_;               // Initialize
  TraceRecorder* tracer_;                                   // construction; may be null
  Clock* clock_;                                            // construction; times the buckets
  uint64_t owner_thread_ = 0;       // Initialize; read by Shutdown on any thread
  int32_t change_page_cap_ = 1000;  // Initialize
  std::unique_ptr<ExecutionContextPool> context_pool_;              // Initialize; task thread
  MetricsDelegate default_metrics_delegate_;                        // construction
  MetricsDelegate* metrics_delegate_ = &default_metrics_delegate_;  // task thread
  // Initialize to Shutdown, which may run on any thread: the holder keeps the host's platform
  // delegate, whose queued closures may hold this source, so the source lets go of it at once;
  // the upload bodies still out read it through their leases.
  std::mutex platform_mutex_;
  std::shared_ptr<BlockingIoRunnerHolder> platform_;
  // The shares of every upload body still out; Shutdown empties them at once, on whichever
  // thread, so a body the transport still holds keeps none of the client's stream, cache and
  // platform alive: a client started at once on the same cache folder finds it let go.
  UploadBodyLeases upload_leases_;
};

}  // namespace brannic::fenwel_api
