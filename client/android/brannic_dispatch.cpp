#include "client/android/brannic_dispatch.h"

#include "client/android/message_parsing.h"
#include "client/base/logging.h"
#include "client/sync/sync_engine.h"

namespace brannic::jni {
namespace {

constexpr char kLogPath[] = "client/android/brannic_dispatch";

std::unique_ptr<fenwel::ds::ItemQueryResponse> OwnedInvalidResponse() {
  return std::make_unique<fenwel::ds::ItemQueryResponse>(InvalidQueryResponse());
}

template <typename Request>
void RunMutation(BrannicPeer* peer,
                 void (BrannicPeer::*operation)(const Request&, BrannicPeer::MutateCallback),
                 std::string_view bytes, BrannicPeer::MutateCallback done) {
  Request request;
  if (peer == nullptr || !ParseRequest(bytes, &request)) {
    BRANNIC_LOG(ERROR, "Mutation request refused: no client or bytes that do not parse");
    done(InvalidMutateResponse());
    return;
  }
  (peer->*operation)(request, std::move(done));
}

}  // namespace

void DispatchInitialize(BrannicPeer* peer, CloudStorePeer* cloud_store, std::string_view bytes,
                        BrannicPeer::StatusCallback done) {
  options::InitializeOptions options;
  if (peer == nullptr || !ParseRequest(bytes, &options)) {
    BRANNIC_LOG(ERROR, "Initialize refused: no client or options that do not parse");
    done(INVALID_ARGUMENT);
    return;
  }
  peer->Initialize(cloud_store, options, std::move(done));
}

void DispatchQueryAll(BrannicPeer* peer, std::string_view request_bytes,
                      std::string_view options_bytes, BrannicPeer::QueryAllCallback done) {
  fenwel::ds::ItemQueryRequest request;
  fenwel::ds::QueryOptions options;
  if (peer == nullptr || !ParseRequest(request_bytes, &request) ||
      !ParseRequest(options_bytes, &options)) {
    done(InvalidQueryResponse());
    return;
  }
  peer->QueryAll(request, options, std::move(done));
}

void DispatchQueryByIds(BrannicPeer* peer, std::string_view request_bytes,
                        BrannicPeer::OwnedResponseCallback done) {
  fenwel::ds::FindByIdsRequest request;
  if (peer == nullptr || !ParseRequest(request_bytes, &request)) {
    done(OwnedInvalidResponse());
    return;
  }
  peer->QueryByIds(request, std::move(done));
}

void DispatchQueryPaged(BrannicPeer* peer, std::string_view request_bytes,
                        std::string_view options_bytes, BrannicPeer::PageCallback done) {
  fenwel::ds::ItemQueryRequest request;
  fenwel::ds::QueryOptions options;
  if (peer == nullptr || !ParseRequest(request_bytes, &request) ||
      !ParseRequest(options_bytes, &options)) {
    done(InvalidQueryPage());
    return;
  }
  peer->QueryPaged(request, options, std::move(done));
}

void DispatchQueryTeamFenwels(BrannicPeer* peer, std::string_view request_bytes,
                              std::string_view options_bytes,
                              BrannicPeer::OwnedResponseCallback done) {
  fenwel::ds::TeamFenwelQueryRequest request;
  fenwel::ds::QueryOptions options;
  if (peer == nullptr || !ParseRequest(request_bytes, &request) ||
      !ParseRequest(options_bytes, &options)) {
    done(OwnedInvalidResponse());
    return;
  }
  peer->QueryTeamFenwels(request, options, std::move(done));
}

void DispatchPollForChanges(BrannicPeer* peer, BrannicPeer::PollCallback done) {
  if (peer == nullptr) return done(INVALID_ARGUMENT, PollResult());
  peer->PollForChanges(std::move(done));
}

void DispatchGetAccount(BrannicPeer* peer, BrannicPeer::AccountCallback done) {
  if (peer == nullptr) return done(INVALID_ARGUMENT, fenwel::ds::Account());
  peer->GetAccount(std::move(done));
}

void DispatchMutation(BrannicPeer* peer, Mutation mutation, std::string_view bytes,
                      BrannicPeer::MutateCallback done) {
  switch (mutation) {
    case Mutation::kUpdate:
      return RunMutation(peer, &BrannicPeer::Update, bytes, std::move(done));
    case Mutation::kRemove:
      return RunMutation(peer, &BrannicPeer::Remove, bytes, std::move(done));
    case Mutation::kDelete:
      return RunMutation(peer, &BrannicPeer::Delete, bytes, std::move(done));
    case Mutation::kEmptyTrash:
      return RunMutation(peer, &BrannicPeer::EmptyTrash, bytes, std::move(done));
    case Mutation::kCreate:
      return RunMutation(peer, &BrannicPeer::Create, bytes, std::move(done));
    case Mutation::kUpdateTeamFenwel:
      return RunMutation(peer, &BrannicPeer::UpdateTeamFenwel, bytes, std::move(done));
    case Mutation::kDeleteTeamFenwel:
      return RunMutation(peer, &BrannicPeer::DeleteTeamFenwel, bytes, std::move(done));
    case Mutation::kCreateTeamFenwel:
      return RunMutation(peer, &BrannicPeer::CreateTeamFenwel, bytes, std::move(done));
    case Mutation::kCopy:
      return RunMutation(peer, &BrannicPeer::Copy, bytes, std::move(done));
  }
}

void DispatchMigrateItems(BrannicPeer* peer,
                          const std::function<std::optional<std::string>()>& next,
                          BrannicPeer::StatusCallback done) {
  if (peer == nullptr) return done(INVALID_ARGUMENT);
  OwnedItemList items;
  while (true) {
    std::optional<std::string> bytes = next();
    if (!bytes) {
      BRANNIC_LOG(ERROR, "Migration iterator failed: nothing migrated");
      return done(GENERIC_ERROR);
    }
    auto item = std::make_unique<fenwel::ds::Item>();
    if (!ParseRequest(*bytes, item.get())) {
      BRANNIC_LOG(ERROR, "Migration item does not parse: nothing migrated");
      return done(INVALID_ARGUMENT);
    }
    if (!item->has_id()) break;
    items.push_back(std::move(item));
  }
  peer->MigrateItemsForTest(std::move(items), std::move(done));
}

}  // namespace brannic::jni
