// The client peer behind a leanbridge__Brannic handle: it makes the client core at
// initialization and forwards every client native to it. Its operations take parsed messages
// and native completions; the natives build those from Java bytes and callback objects.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/FileSyncExport.h"
#include "client/android/jni_support.h"
#include "client/base/android_log_sink.h"
#include "client/common/brannic.h"
#include "client/proto/initialize_options.pb.h"

namespace brannic {
struct BrannicComponents;
class LocalStoreInterface;
}  // namespace brannic

namespace brannic::jni {

class CloudStorePeer;

class FILESYNC_EXPORT BrannicPeer {
 public:
  using StatusCallback = Brannic::StatusCallback;
  using QueryAllCallback = Brannic::QueryAllCallback;
  using OwnedResponseCallback = Brannic::OwnedResponseCallback;
  using MutateCallback = Brannic::MutateCallback;
  using PollCallback = Brannic::PollCallback;
  using AccountCallback = Brannic::AccountCallback;
  using ChangeObserver = Brannic::ChangeObserver;
  using PageCallback = QueryPage::PageCallback;
  // Makes the facade from the components; the client core's Create unless a test replaces it.
  using FacadeFactory = std::function<std::shared_ptr<Brannic>(const BrannicComponents&)>;

  // Holds the Java platform delegate until initialization; installs a new Android log sink.
  explicit BrannicPeer(GlobalRef platform_delegate);
  // Releases the log sink, the platform delegate, the local store and the facade, in this order.
  virtual ~BrannicPeer();

  // INVALID_ARGUMENT without a cloud store, or when the peer was initialized before.
  virtual void Initialize(CloudStorePeer* cloud_store, const options::InitializeOptions& options,
                          StatusCallback done);
  virtual void Shutdown();
  virtual bool HasShutdown();
  virtual void QueryAll(const fenwel::ds::ItemQueryRequest& request,
                        const fenwel::ds::QueryOptions& options, QueryAllCallback done);
  virtual void QueryByIds(const fenwel::ds::FindByIdsRequest& request, OwnedResponseCallback done);
  virtual void QueryPaged(const fenwel::ds::ItemQueryRequest& request,
                          const fenwel::ds::QueryOptions& options, PageCallback done);
  virtual void QueryTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& request,
                                const fenwel::ds::QueryOptions& options,
                                OwnedResponseCallback done);
  virtual void PollForChanges(PollCallback done);
  virtual void Update(const fenwel::ds::UpdateItemRequest& request, MutateCallback done);
  virtual void Remove(const fenwel::ds::RemoveItemRequest& request, MutateCallback done);
  virtual void Delete(const fenwel::ds::DeleteItemRequest& request, MutateCallback done);
  virtual void EmptyTrash(const fenwel::ds::EmptyTrashRequest& request, MutateCallback done);
  virtual void Create(const fenwel::ds::CreateItemRequest& request, MutateCallback done);
  virtual void UpdateTeamFenwel(const fenwel::ds::UpdateTeamFenwelRequest& request,
                                MutateCallback done);
  virtual void DeleteTeamFenwel(const fenwel::ds::DeleteTeamFenwelRequest& request,
                                MutateCallback done);
  virtual void CreateTeamFenwel(const fenwel::ds::CreateTeamFenwelRequest& request,
                                MutateCallback done);
  virtual void Copy(const fenwel::ds::CopyItemRequest& request, MutateCallback done);
  virtual void GetAccount(AccountCallback done);
  // -1 when there is no client to observe.
  virtual int64_t RegisterChangeNotifyObserver(ChangeObserver observer);
  virtual void UnregisterChangeNotifyObserver(int64_t observer_id);
  virtual void MigrateItemsForTest(OwnedItemList items, StatusCallback done);
  virtual void SetFullCacheCorpusForTest(StatusCallback done);

  std::weak_ptr<Brannic> facade() const { return facade_; }

  // Every peer made after this call makes its facade with `factory` (empty: the client core).
  static void SetFacadeFactoryForTesting(FacadeFactory factory);

 private:
  std::shared_ptr<Brannic> facade_;
  std::shared_ptr<LocalStoreInterface> local_store_;
  GlobalRef platform_delegate_;
  std::shared_ptr<AndroidLogSink> log_sink_;
  FacadeFactory facade_factory_;
};

// The answers a request that cannot run gets, each carrying INVALID_ARGUMENT.
FILESYNC_EXPORT fenwel::ds::ItemQueryResponse InvalidQueryResponse();
FILESYNC_EXPORT fenwel::ds::MutateItemResponse InvalidMutateResponse();
// A paged query that cannot run: one page holding the failure, nothing after it.
FILESYNC_EXPORT std::shared_ptr<QueryPage> InvalidQueryPage();

}  // namespace brannic::jni
