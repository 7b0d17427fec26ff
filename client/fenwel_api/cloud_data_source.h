// The sync side's one door to the remote files API: metadata reads, mutations and the account's
// settings. Every operation answers through its callback once, unless the source was shut down.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/chunk_callback.h"
#include "client/base/data_buffer.h"
#include "client/base/task_runner.h"
#include "client/common/store_delegates.h"
#include "client/proto/account.pb.h"
#include "client/proto/change_listing.pb.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/item.pb.h"
#include "client/proto/item_field_selector.pb.h"
#include "client/proto/mutation.pb.h"
#include "client/proto/operation.pb.h"
#include "client/proto/query_requests.h"
#include "client/proto/query_response.pb.h"
#include "client/proto/status.pb.h"

namespace sparrin::client {
class AuthorizationCredential;
}

namespace brannic {

class BlockingIoRunnerHolder;
class ChunkDispatcher;
class ContentCache;
class ContentInputStream;
class LocalQueryPage;

class FILESYNC_EXPORT CloudDataSource {
 public:
  using StatusCallback = std::function<void(Status)>;
  using SettingsCallback = std::function<void(Status, const fenwel::ds::UserPrefList&)>;
  using AccountCallback = std::function<void(Status, const fenwel::ds::Account&)>;
  using MutateCallback = std::function<void(const fenwel::ds::MutateItemResponse&)>;
  using StatsCallback = std::function<void(Status, const fenwel::ds::VorskStats&)>;
  using IdsCallback = std::function<void(Status, const std::vector<std::string>&)>;
  using TextCallback = std::function<void(const std::string&)>;
  using UrlCallback = std::function<void(Status, const std::string&)>;
  using OffsetCallback = std::function<void(Status, int64_t)>;
  using QueryCallback = std::function<void(std::unique_ptr<fenwel::ds::ItemQueryResponse>)>;
  using RevisionsCallback = std::function<void(const fenwel::ds::ListRevisionsResponse&)>;
  using ChangesCallback =
      std::function<void(Status, std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>>)>;

  // One mutation of a BatchMutate call together with what its upload needs; it carries a
  // request, an item whose content is uploaded, or both (a create with content).
  struct BatchContext {
    std::unique_ptr<MutateItemRequest> request;
    std::unique_ptr<fenwel::ds::Item> item_for_content_upload;
    // Shared with the request bodies that read it, which may outlive the call.
    std::shared_ptr<ContentInputStream> content_stream;
    std::string resumable_upload_url;
    int64_t offset = 0;
    int64_t entry_size = 0;
    // The queued operation the entry belongs to; the cloud store hands it to its listener.
    int64_t operation_id = 0;
  };
  using BatchCallback = std::function<void(const std::vector<fenwel::ds::MutateItemResponse>&)>;

  virtual ~CloudDataSource() = default;

  // Answers SUCCESS on the calling thread before returning. `transport_executor` may be null;
  // otherwise HTTP runs there and answers come back on `task_executor`.
  virtual void Initialize(const options::InitializeOptions& options,
                          const std::set<fenwel::ds::ItemFieldSelector>& item_fields,
                          bool space_flag, std::shared_ptr<BlockingIoRunnerHolder> platform,
                          std::shared_ptr<TaskRunner> task_executor,
                          std::shared_ptr<TaskRunner> transport_executor,
                          StatusCallback callback) = 0;
  // Not owned; must outlive the source.
  virtual void SetMetricsDelegate(MetricsDelegate* delegate) = 0;
  virtual void Shutdown() = 0;
  virtual void GetFeatureSwitches(SettingsCallback callback) = 0;
  virtual void GetAccount(AccountCallback callback) = 0;
  // The items of the cloud ids; local ids are skipped. With several ids a failed one is just
  // missing from the answer.
  // A query for one id alone goes by id; any other runs against the cloud page by page.
  virtual void Query(int32_t page_size, const ItemQuery& query,
                     std::function<void(std::shared_ptr<LocalQueryPage>)> callback) = 0;
  virtual void QueryByIds(const fenwel::ds::FindByIdsRequest& request, QueryCallback callback) = 0;
  // One response per request, in request order; the status is SUCCESS unless the wait was
  // interrupted. Must be called on the task executor's thread.
  virtual void ListChanges(std::vector<fenwel::ds::ListChangesRequest> requests,
                           ChangesCallback callback) = 0;
  virtual void Create(const MutateItemRequest& request, MutateCallback callback) = 0;
  virtual void Copy(const MutateItemRequest& request, MutateCallback callback) = 0;
  virtual void Update(const MutateItemRequest& request, MutateCallback callback) = 0;
  virtual void Delete(const MutateItemRequest& request, MutateCallback callback) = 0;
  virtual void Remove(const MutateItemRequest& request, MutateCallback callback) = 0;
  // One answer per element, in element order; the cache reads the uploads' content, and the
  // request bodies keep a share of it while the transport holds them.
  virtual void BatchMutate(std::vector<BatchContext> contexts,
                           std::shared_ptr<ContentCache> content_cache, BatchCallback callback) = 0;
  virtual void GetDumpStats(StatsCallback callback) = 0;
  // Every team space, one item each, in one answer after the last page.
  virtual void ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& request,
                               QueryCallback callback) = 0;
  virtual void FetchCloudIds(IdsCallback callback) = 0;
  virtual void ListRevisions(const fenwel::ds::ListRevisionsRequest& request,
                             RevisionsCallback callback) = 0;
  // Bytes `offset` to `offset + length - 1` of the item (or of one revision), chunk by chunk;
  // `dispatcher` may be null. `done` runs once after the last chunk.
  virtual void DownloadContent(const std::string& item_id, const std::string& revision_id,
                               int64_t offset, int64_t length, bool flag,
                               ChunkDispatcher* dispatcher, ChunkCallback chunk_callback,
                               StatusCallback done) = 0;
  virtual void DownloadThumbnail(const std::string& item_id, ChunkCallback chunk_callback,
                                 StatusCallback done) = 0;
  // The empty text when no root id was obtained.
  virtual void GetRootId(TextCallback callback) = 0;
  // Opens a resumable upload of the item's content and answers its URL.
  virtual void GetResumableUploadUrl(const fenwel::ds::Item& item, const MutateItemRequest& request,
                                     UrlCallback callback) = 0;
  // Where to resume: -1 when the upload is complete, else the count of bytes the server holds.
  virtual void FetchResumableUploadStatus(const std::string& url, OffsetCallback callback) = 0;
  // Sends bytes `offset` to `offset + length - 1`, the rest of the content, read through the
  // cache. The request's body keeps `input` and a share of the cache as long as the transport
  // holds the request.
  virtual void ResumableUpload(const std::string& url, const fenwel::ds::Item& item, int64_t offset,
                               int64_t length, std::shared_ptr<ContentInputStream> input,
                               std::shared_ptr<ContentCache> content_cache,
                               MutateCallback callback) = 0;
  // What is left of the pause the service last asked for before any further request (a
  // Retry-After), in milliseconds; 0 when none is in force.
  virtual int64_t PauseLeftMs() = 0;
  // Still owned by the source.
  virtual sparrin::client::AuthorizationCredential* credential() = 0;
  // Replaces the closure that Shutdown runs last.
  virtual void SetShutdownCallback(Closure closure) = 0;
};

// Plain requests outside the token buckets, for helpers that share the source's credential.
class FILESYNC_EXPORT CloudRequestHost {
 public:
  virtual ~CloudRequestHost() = default;
  // Kind 2 posts `body`; any other kind is a GET. The bearer token goes only to the API's own
  // scheme and host.
  virtual void ExecuteRawRequest(std::string body, const std::string& url,
                                 const std::string& content_type, int kind,
                                 std::function<void(Status, const std::string&)> callback) = 0;
  virtual void AddShutdownCallback(Closure closure) = 0;
};

}  // namespace brannic
