// Stand-ins for the client core's query, mutation and content operations until their own files
// join this branch: each answers UNSUPPORTED at once. Remove this file (and its CMake line) then.
#include "client/common/brannic_impl.h"
#include "client/common/sqlite_local_store.h"
#include "client/fenwel_api/cloud_data_source.h"

namespace brannic {

namespace {

// Shared by the queries that answer with a response object. Only the status is set, so there are
// no items and no error message.
fenwel::ds::ItemQueryResponse UnsupportedResponse() {
  fenwel::ds::ItemQueryResponse response;
  response.set_status(static_cast<fenwel::ds::ResultStatus>(UNSUPPORTED));
  return response;
}

// The same for mutations: the reason is in the status alone, with error_message left unset.
fenwel::ds::MutateItemResponse UnsupportedMutation() {
  fenwel::ds::MutateItemResponse response;
  response.set_status(static_cast<fenwel::ds::ResultStatus>(UNSUPPORTED));
  return response;
}

}  // namespace

// Does real work, unlike its neighbours: it reads the account from the cloud, saves it locally and
// then answers. A cloud failure is passed on at once and nothing is saved.
void BrannicImpl::FetchAccountFromCloud(AccountCallback done) {
  std::weak_ptr<BrannicImpl> weak = weak_self_;
  cloud_store_->GetAccount([weak, done](Status status, const fenwel::ds::Account& account) {
    std::shared_ptr<BrannicImpl> self = weak.lock();
    if (!self) return;
    if (status != SUCCESS) {
      done(status, account);
      return;
    }
    // `account` is a reference handed to the cloud callback, so the inner callback captures a copy
    // that lasts until the store answers. The status given to the caller is the store's, so a
    // failed save reports an error together with the fetched account.
    self->local_store_->SetAccount(account, [done, account](Status stored) {
      done(stored, account);
    });
  });
}

void BrannicImpl::GetAccount(AccountCallback done) { done(UNSUPPORTED, fenwel::ds::Account()); }
void BrannicImpl::GetFeatureSwitches(FeatureSwitchesCallback done) {
  done(UNSUPPORTED, fenwel::ds::UserPrefList());
}
void BrannicImpl::QueryPaged(const fenwel::ds::ItemQueryRequest&, const fenwel::ds::QueryOptions&,
                             QueryPage::PageCallback done) {
  // A page callback has no status, so a null page is the signal; HandlePageForQueryAll treats one
  // as GENERIC_ERROR.
  done(nullptr);
}
void BrannicImpl::QueryAll(const fenwel::ds::ItemQueryRequest&, QueryAllCallback done) {
  done(UnsupportedResponse());
}
void BrannicImpl::QueryAll(const fenwel::ds::ItemQueryRequest&, const fenwel::ds::QueryOptions&,
                           QueryAllCallback done) {
  done(UnsupportedResponse());
}
void BrannicImpl::QueryByIds(const fenwel::ds::FindByIdsRequest&, OwnedResponseCallback done) {
  // This callback takes ownership, so the response is moved into an allocation of its own.
  done(std::make_unique<fenwel::ds::ItemQueryResponse>(UnsupportedResponse()));
}
void BrannicImpl::ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest&,
                                  OwnedResponseCallback done) {
  done(std::make_unique<fenwel::ds::ItemQueryResponse>(UnsupportedResponse()));
}
// The callback has no status either. An empty string is what GetRootId also gives when the cloud
// knows no root id.
void BrannicImpl::GetRootId(TextCallback done) { done(std::string()); }
// The status decides; -1 is merely a filler that should not be taken for an id.
void BrannicImpl::GetStableId(const std::string&, NumberCallback done) { done(UNSUPPORTED, -1); }
void BrannicImpl::GetLocalCorpusSize(NumberCallback done) { done(UNSUPPORTED, 0); }
void BrannicImpl::ListRevisions(const fenwel::ds::ListRevisionsRequest&,
                                ListRevisionsCallback done) {
  // A default response, with no status set in it, so UNSUPPORTED is not visible to this caller.
  done(fenwel::ds::ListRevisionsResponse());
}
void BrannicImpl::Update(const fenwel::ds::UpdateItemRequest&, MutateCallback done) {
  done(UnsupportedMutation());
}
void BrannicImpl::UpdateTeamFenwel(const fenwel::ds::UpdateTeamFenwelRequest&,
                                   MutateCallback done) {
  done(UnsupportedMutation());
}
void BrannicImpl::UpdateRevision(const fenwel::ds::UpdateRevisionRequest&, MutateCallback done) {
  done(UnsupportedMutation());
}
void BrannicImpl::Create(const fenwel::ds::CreateItemRequest&, MutateCallback done) {
  done(UnsupportedMutation());
}
void BrannicImpl::CreateTeamFenwel(const fenwel::ds::CreateTeamFenwelRequest&,
                                   MutateCallback done) {
  done(UnsupportedMutation());
}
void BrannicImpl::DeleteTeamFenwel(const fenwel::ds::DeleteTeamFenwelRequest&,
                                   MutateCallback done) {
  done(UnsupportedMutation());
}
void BrannicImpl::Copy(const fenwel::ds::CopyItemRequest&, MutateCallback done) {
  done(UnsupportedMutation());
}
void BrannicImpl::Remove(const fenwel::ds::RemoveItemRequest&, MutateCallback done) {
  done(UnsupportedMutation());
}
void BrannicImpl::Delete(const fenwel::ds::DeleteItemRequest&, MutateCallback done) {
  done(UnsupportedMutation());
}
void BrannicImpl::EmptyTrash(const fenwel::ds::EmptyTrashRequest&, MutateCallback done) {
  done(UnsupportedMutation());
}
// The list is taken by value and destroyed on return, so the caller does not get its items back.
void BrannicImpl::MigrateItems(OwnedItemList, StatusCallback done) { done(UNSUPPORTED); }
void BrannicImpl::Open(int64_t, OpenCallback done) { done(UNSUPPORTED, nullptr); }
void BrannicImpl::GetThumbnail(int64_t, DataCallback done) { done(UNSUPPORTED, DataBuffer()); }
void BrannicImpl::Precache(int64_t, StatusCallback done) { done(UNSUPPORTED); }
void BrannicImpl::Read(std::shared_ptr<ContentContext>, int64_t, int64_t, DataCallback done) {
  done(UNSUPPORTED, DataBuffer());
}
void BrannicImpl::PrefetchForRead(std::shared_ptr<ContentContext>, int64_t, int64_t,
                                  StatusCallback done) {
  done(UNSUPPORTED);
}
// The buffer goes the same way: it is released unwritten when the call ends.
void BrannicImpl::Write(std::shared_ptr<ContentContext>, int64_t, DataBuffer, StatusCallback done) {
  done(UNSUPPORTED);
}
void BrannicImpl::Truncate(std::shared_ptr<ContentContext>, int64_t, StatusCallback done) {
  done(UNSUPPORTED);
}
void BrannicImpl::Flush(std::shared_ptr<ContentContext>, StatusCallback done) { done(UNSUPPORTED); }
void BrannicImpl::Close(std::shared_ptr<ContentContext>, StatusCallback done) { done(UNSUPPORTED); }
void BrannicImpl::GetState(StateCallback done) { done(UNSUPPORTED, SyncEngineActivityState()); }
// No callback here, so -1 reports that there is no size, the same value as when no sync engine
// exists.
int64_t BrannicImpl::GetContentSize(const fenwel::ds::Item&) { return -1; }

}  // namespace brannic
