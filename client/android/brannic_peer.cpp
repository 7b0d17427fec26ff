#include "client/android/brannic_peer.h"

#include <mutex>

#include "client/android/cloud_store_peer.h"
#include "client/android/platform_delegate_jni.h"
#include "client/base/logging.h"
#include "client/common/brannic_impl.h"
#include "client/common/sqlite_local_store.h"
#include "client/sync/sync_engine.h"

namespace brannic::jni {
namespace {

constexpr char kLogPath[] = "client/android/brannic_peer";

std::mutex& FactoryMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}
BrannicPeer::FacadeFactory& TestFactory() {
  static BrannicPeer::FacadeFactory* factory = new BrannicPeer::FacadeFactory();
  return *factory;
}

class FailedQueryPage : public QueryPage {
 public:
  FailedQueryPage()
      : response_(std::make_unique<fenwel::ds::ItemQueryResponse>(InvalidQueryResponse())) {}
  void GetNextQueryPage(PageCallback done) override { done(nullptr); }
  const fenwel::ds::ItemQueryResponse* GetResponse() const override { return response_.get(); }
  std::unique_ptr<fenwel::ds::ItemQueryResponse> TakeResponse() override {
    return std::move(response_);
  }
  void SetPageSize(int32_t) override {}
  void SetFields(const std::vector<fenwel::ds::ItemFieldSelector>&) override {}
  QueryPageSource GetSource() const override { return kSourceNone; }
  void Cleanup() override {}

 private:
  std::unique_ptr<fenwel::ds::ItemQueryResponse> response_;
};

}  // namespace

fenwel::ds::ItemQueryResponse InvalidQueryResponse() {
  fenwel::ds::ItemQueryResponse response;
  response.set_status(fenwel::ds::INVALID_ARGUMENT);
  response.set_has_more(false);
  return response;
}

std::shared_ptr<QueryPage> InvalidQueryPage() { return std::make_shared<FailedQueryPage>(); }

fenwel::ds::MutateItemResponse InvalidMutateResponse() {
  fenwel::ds::MutateItemResponse response;
  response.set_status(fenwel::ds::INVALID_ARGUMENT);
  return response;
}

BrannicPeer::BrannicPeer(GlobalRef platform_delegate)
    : platform_delegate_(std::move(platform_delegate)),
      log_sink_(std::make_shared<AndroidLogSink>()) {
  Logger::SetSink(log_sink_);
  std::lock_guard<std::mutex> lock(FactoryMutex());
  facade_factory_ = TestFactory();
}

BrannicPeer::~BrannicPeer() {
  log_sink_.reset();
  platform_delegate_.reset();
  local_store_.reset();
  facade_.reset();
}

void BrannicPeer::SetFacadeFactoryForTesting(FacadeFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  TestFactory() = std::move(factory);
}

void BrannicPeer::Initialize(CloudStorePeer* cloud_store, const options::InitializeOptions& options,
                             StatusCallback done) {
  if (cloud_store == nullptr) {
    BRANNIC_LOG(ERROR, "Initialize without a cloud store");
    done(INVALID_ARGUMENT);
    return;
  }
  // The Java platform delegate went to the first client; a second has none to run on.
  if (!platform_delegate_ || facade_ != nullptr) {
    BRANNIC_LOG(ERROR, "Client initialized twice");
    done(INVALID_ARGUMENT);
    return;
  }
  std::shared_ptr<CloudDataSource> cloud_data_source = cloud_store->GetCloudDataSource();
  local_store_ = SqliteStoreImpl::Create(std::string(), nullptr, nullptr, nullptr);
  auto delegate = std::make_shared<JniPlatformDelegate>(std::move(platform_delegate_));
  BrannicComponents components;
  components.platform_delegate = delegate;
  components.local_store = local_store_;
  components.cloud_store = std::move(cloud_data_source);
  components.trace_recorder = nullptr;
  components.use_background_thread = false;
  components.post_observer_calls = true;
  facade_ = facade_factory_ ? facade_factory_(components) : BrannicImpl::Create(components);
  facade_->Initialize(options, std::move(done));
}

void BrannicPeer::Shutdown() {
  if (facade_) facade_->Shutdown();
}

bool BrannicPeer::HasShutdown() { return facade_ != nullptr && facade_->HasShutdown(); }

void BrannicPeer::QueryAll(const fenwel::ds::ItemQueryRequest& request,
                           const fenwel::ds::QueryOptions& options, QueryAllCallback done) {
  if (!facade_) return done(InvalidQueryResponse());
  facade_->QueryAll(request, options, std::move(done));
}

void BrannicPeer::QueryByIds(const fenwel::ds::FindByIdsRequest& request,
                             OwnedResponseCallback done) {
  if (!facade_)
    return done(std::make_unique<fenwel::ds::ItemQueryResponse>(InvalidQueryResponse()));
  facade_->QueryByIds(request, std::move(done));
}

void BrannicPeer::QueryPaged(const fenwel::ds::ItemQueryRequest& request,
                             const fenwel::ds::QueryOptions& options, PageCallback done) {
  if (!facade_) return done(InvalidQueryPage());
  facade_->QueryPaged(request, options, std::move(done));
}

void BrannicPeer::QueryTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& request,
                                   const fenwel::ds::QueryOptions& /*options*/,
                                   OwnedResponseCallback done) {
  if (!facade_)
    return done(std::make_unique<fenwel::ds::ItemQueryResponse>(InvalidQueryResponse()));
  facade_->ListTeamFenwels(request, std::move(done));
}

void BrannicPeer::PollForChanges(PollCallback done) {
  if (!facade_) return done(INVALID_ARGUMENT, PollResult());
  facade_->PollForChanges(std::move(done));
}

#define BRANNIC_PEER_MUTATION(Operation, Request)                                        \
  void BrannicPeer::Operation(const fenwel::ds::Request& request, MutateCallback done) { \
    if (!facade_) return done(InvalidMutateResponse());                                  \
    facade_->Operation(request, std::move(done));                                        \
  }
BRANNIC_PEER_MUTATION(Update, UpdateItemRequest)
BRANNIC_PEER_MUTATION(Remove, RemoveItemRequest)
BRANNIC_PEER_MUTATION(Delete, DeleteItemRequest)
BRANNIC_PEER_MUTATION(EmptyTrash, EmptyTrashRequest)
BRANNIC_PEER_MUTATION(Create, CreateItemRequest)
BRANNIC_PEER_MUTATION(UpdateTeamFenwel, UpdateTeamFenwelRequest)
BRANNIC_PEER_MUTATION(DeleteTeamFenwel, DeleteTeamFenwelRequest)
BRANNIC_PEER_MUTATION(CreateTeamFenwel, CreateTeamFenwelRequest)
BRANNIC_PEER_MUTATION(Copy, CopyItemRequest)
#undef BRANNIC_PEER_MUTATION

void BrannicPeer::GetAccount(AccountCallback done) {
  if (!facade_) return done(INVALID_ARGUMENT, fenwel::ds::Account());
  facade_->GetAccount(std::move(done));
}

int64_t BrannicPeer::RegisterChangeNotifyObserver(ChangeObserver observer) {
  if (!facade_) return -1;
  return facade_->RegisterChangeNotifyObserver(std::move(observer));
}

void BrannicPeer::UnregisterChangeNotifyObserver(int64_t observer_id) {
  if (facade_) facade_->UnregisterChangeNotifyObserver(observer_id);
}

void BrannicPeer::MigrateItemsForTest(OwnedItemList items, StatusCallback done) {
  if (!facade_) return done(INVALID_ARGUMENT);
  facade_->MigrateItems(std::move(items), std::move(done));
}

void BrannicPeer::SetFullCacheCorpusForTest(StatusCallback done) {
  if (!local_store_) return done(INVALID_ARGUMENT);
  local_store_->SetCacheType(FULL, std::move(done));
}

}  // namespace brannic::jni
