// The client facade: every operation a host (the Java bridge, the background-thread facade, the
// scroll lists) asks of the document-sync client. Answers come back through callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/data_buffer.h"
#include "client/proto/account.pb.h"
#include "client/proto/activity.pb.h"
#include "client/proto/change_listing.pb.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/item.pb.h"
#include "client/proto/item_field_selector.pb.h"
#include "client/proto/item_query.pb.h"
#include "client/proto/mutation.pb.h"
#include "client/proto/query_response.pb.h"
#include "client/proto/status.pb.h"

namespace brannic {

class ContentContext;

// Where a page's results came from.
enum QueryPageSource : int32_t { kSourceNone = 0, kSourceLocal = 1, kSourceCloud = 2 };

// A paged query of the facade, read one page at a time.
class FILESYNC_EXPORT QueryPage {
 public:
  using PageCallback = std::function<void(std::shared_ptr<QueryPage>)>;
  virtual ~QueryPage() = default;
  // One page per call; a second call while one is served is refused.
  virtual void GetNextQueryPage(PageCallback done) = 0;
  // The current page, still owned by the page; null once taken.
  virtual const fenwel::ds::ItemQueryResponse* GetResponse() const = 0;
  virtual std::unique_ptr<fenwel::ds::ItemQueryResponse> TakeResponse() = 0;
  virtual void SetPageSize(int32_t page_size) = 0;
  virtual void SetFields(const std::vector<fenwel::ds::ItemFieldSelector>& fields) = 0;
  virtual QueryPageSource GetSource() const = 0;
  virtual void Cleanup() = 0;
};

using OwnedItemList = std::vector<std::unique_ptr<fenwel::ds::Item>>;

// The sync engine's poll result (client/sync/sync_engine.h); callers that read it include that.
struct PollResult;

class FILESYNC_EXPORT Brannic {
 public:
  using StatusCallback = std::function<void(Status)>;
  using StatusTextCallback = std::function<void(Status, const std::string&)>;
  using AccountCallback = std::function<void(Status, const fenwel::ds::Account&)>;
  using FeatureSwitchesCallback = std::function<void(Status, const fenwel::ds::UserPrefList&)>;
  using QueryAllCallback = std::function<void(const fenwel::ds::ItemQueryResponse&)>;
  using OwnedResponseCallback = std::function<void(std::unique_ptr<fenwel::ds::ItemQueryResponse>)>;
  using TextCallback = std::function<void(const std::string&)>;
  using NumberCallback = std::function<void(Status, int64_t)>;
  using ListRevisionsCallback = std::function<void(const fenwel::ds::ListRevisionsResponse&)>;
  using ChangeObserver = std::function<void(const fenwel::ds::ListChangesResponse&)>;
  using PollCallback = std::function<void(Status, const PollResult&)>;
  using MutateCallback = std::function<void(const fenwel::ds::MutateItemResponse&)>;
  using OpenCallback = std::function<void(Status, std::shared_ptr<ContentContext>)>;
  using DataCallback = std::function<void(Status, DataBuffer)>;
  using StateCallback = std::function<void(Status, const SyncEngineActivityState&)>;
  using ActivityObserver = std::function<void(const SyncEngineActivityNotification&)>;

  virtual ~Brannic() = default;

  // Start-up and lifetime. Initialize is called once, before anything that reaches the engine.
  virtual void Initialize(const options::InitializeOptions& options, StatusCallback done) = 0;
  // Empty before Initialize.
  virtual const options::InitializeOptions& GetInitializeOptions() const = 0;
  virtual void Shutdown() = 0;
  virtual bool HasShutdown() const = 0;
  // Drops the local cache and fetches everything again.
  virtual void ResetCache(StatusTextCallback done) = 0;

  // Queries.
  virtual void GetAccount(AccountCallback done) = 0;
  virtual void GetFeatureSwitches(FeatureSwitchesCallback done) = 0;
  // Calls back once with the page whose first response is ready.
  virtual void QueryPaged(const fenwel::ds::ItemQueryRequest& request,
                          const fenwel::ds::QueryOptions& options, QueryPage::PageCallback done) = 0;
  virtual void QueryAll(const fenwel::ds::ItemQueryRequest& request, QueryAllCallback done) = 0;
  virtual void QueryAll(const fenwel::ds::ItemQueryRequest& request,
                        const fenwel::ds::QueryOptions& options, QueryAllCallback done) = 0;
  // The items found for the request's stable ids, in any order, with a status.
  virtual void QueryByIds(const fenwel::ds::FindByIdsRequest& request,
                          OwnedResponseCallback done) = 0;
  virtual void ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& request,
                               OwnedResponseCallback done) = 0;
  // The root folder's cloud id; empty when unknown.
  virtual void GetRootId(TextCallback done) = 0;
  virtual void GetStableId(const std::string& item_id, NumberCallback done) = 0;
  virtual void GetLocalCorpusSize(NumberCallback done) = 0;
  virtual void ListRevisions(const fenwel::ds::ListRevisionsRequest& request,
                             ListRevisionsCallback done) = 0;

  // Every change batch (kind 0) and every request to start over (kind 1) reach `observer`.
  virtual int64_t RegisterChangeNotifyObserver(ChangeObserver observer) = 0;
  virtual void UnregisterChangeNotifyObserver(int64_t observer_id) = 0;
  virtual void PollForChanges(PollCallback done) = 0;
  virtual void PollForChangesWithOptions(const fenwel::ds::PollForChangesOptions& options,
                                         PollCallback done) = 0;

  // Mutations.
  virtual void Update(const fenwel::ds::UpdateItemRequest& request, MutateCallback done) = 0;
  virtual void UpdateTeamFenwel(const fenwel::ds::UpdateTeamFenwelRequest& request,
                                MutateCallback done) = 0;
  virtual void UpdateRevision(const fenwel::ds::UpdateRevisionRequest& request,
                              MutateCallback done) = 0;
  virtual void Create(const fenwel::ds::CreateItemRequest& request, MutateCallback done) = 0;
  virtual void CreateTeamFenwel(const fenwel::ds::CreateTeamFenwelRequest& request,
                                MutateCallback done) = 0;
  virtual void DeleteTeamFenwel(const fenwel::ds::DeleteTeamFenwelRequest& request,
                                MutateCallback done) = 0;
  virtual void Copy(const fenwel::ds::CopyItemRequest& request, MutateCallback done) = 0;
  virtual void Remove(const fenwel::ds::RemoveItemRequest& request, MutateCallback done) = 0;
  virtual void Delete(const fenwel::ds::DeleteItemRequest& request, MutateCallback done) = 0;
  virtual void EmptyTrash(const fenwel::ds::EmptyTrashRequest& request, MutateCallback done) = 0;
  virtual void MigrateItems(OwnedItemList items, StatusCallback done) = 0;

  // File content.
  virtual void Open(int64_t stable_id, OpenCallback done) = 0;
  virtual void GetThumbnail(int64_t stable_id, DataCallback done) = 0;
  virtual void Precache(int64_t stable_id, StatusCallback done) = 0;
  virtual void Read(std::shared_ptr<ContentContext> context, int64_t offset, int64_t size,
                    DataCallback done) = 0;
  virtual void PrefetchForRead(std::shared_ptr<ContentContext> context, int64_t offset,
                               int64_t size, StatusCallback done) = 0;
  virtual void Write(std::shared_ptr<ContentContext> context, int64_t offset, DataBuffer data,
                     StatusCallback done) = 0;
  virtual void Truncate(std::shared_ptr<ContentContext> context, int64_t size,
                        StatusCallback done) = 0;
  virtual void Flush(std::shared_ptr<ContentContext> context, StatusCallback done) = 0;
  virtual void Close(std::shared_ptr<ContentContext> context, StatusCallback done) = 0;

  // Engine activity. Activity observers live until Shutdown.
  virtual void GetState(StateCallback done) = 0;
  virtual int64_t RegisterActivityObserver(ActivityObserver observer) = 0;
  // The locally cached content size of `item`; -1 when unknown.
  virtual int64_t GetContentSize(const fenwel::ds::Item& item) = 0;
};

}  // namespace brannic
