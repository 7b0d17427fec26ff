// A sync engine for the client core's tests: every call is recorded and answered at once on the
// caller's thread. Merges hand back the items they were given; mutations answer what the test
// scripted for their kind (SUCCESS when nothing is), so a test sees exactly what the client
// core asked of its engine.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/sync/merge_task.h"
#include "client/sync/sync_engine.h"

namespace brannic::testing {

// Callbacks run before the call that received them returns, so the caller must be ready to be
// re-entered. Nothing is locked, so calls and inspection belong on one thread. Content calls such
// as Open, Read and Write answer UNSUPPORTED.
class RecordingSyncEngine : public SyncEngine {
 public:
  // Keeps copies of what MigrateItems received, so it stays valid after the items have been handed
  // back. A null query is recorded as nullopt, which differs from an empty one.
  struct Migration {
    std::optional<fenwel::ds::ItemQueryRequest> query;
    bool exhausted;
    int32_t id_count;
    std::vector<std::string> ids;
  };

  // The answers of the next mutations named `kind` ("Update", "Delete", ...), in order.
  void ScriptMutation(const std::string& kind, Status status, const std::string& message = "") {
    // The status is converted by number, so both enums must agree on their values. The kind must
    // match the string a method passes to Answer exactly; otherwise the entry stays queued and the
    // mutation gets the default response.
    fenwel::ds::MutateItemResponse response;
    response.set_status(static_cast<fenwel::ds::ResultStatus>(status));
    if (!message.empty()) response.set_error_message(message);
    scripted_[kind].push_back(response);
  }

  void Initialize(const options::InitializeOptions&, StatusCallback done) override {
    ++initializations;
    done(SUCCESS);
  }
  void PollForChanges(const fenwel::ds::PollForChangesOptions&, PollCallback done) override {
    done(SUCCESS, PollResult());
  }
  void ResetCache(StatusCallback done) override { done(SUCCESS); }
  void UpdateTeamFenwel(const fenwel::ds::UpdateTeamFenwelRequest&, MutateCallback done) override {
    Answer("UpdateTeamFenwel", done);
  }
  void Update(const fenwel::ds::UpdateItemRequest& request, MutateCallback done) override {
    // Recorded before answering, because the callback runs inside Answer and may already look at
    // the list or send another update.
    updates.push_back(request);
    Answer("Update", done);
  }
  void CreateTeamFenwel(const fenwel::ds::CreateTeamFenwelRequest&, MutateCallback done) override {
    Answer("CreateTeamFenwel", done);
  }
  void DeleteTeamFenwel(const fenwel::ds::DeleteTeamFenwelRequest& request,
                        MutateCallback done) override {
    team_fenwel_deletes.push_back(request);
    Answer("DeleteTeamFenwel", done);
  }
  // Answered from the script but not recorded, as with Copy and the team calls for creating and
  // updating.
  void Create(const fenwel::ds::CreateItemRequest&, MutateCallback done) override {
    Answer("Create", done);
  }
  void Delete(const fenwel::ds::DeleteItemRequest& request, MutateCallback done) override {
    deletes.push_back(request);
    Answer("Delete", done);
  }
  void Copy(const fenwel::ds::CopyItemRequest&, MutateCallback done) override {
    Answer("Copy", done);
  }
  void GetThumbnail(int64_t, DataCallback done) override { done(UNSUPPORTED, DataBuffer()); }
  void MigrateItems(const fenwel::ds::ItemQueryRequest* query, bool exhausted, int32_t id_count,
                    OwnedItemList items, ItemsCallback done) override {
    // The query is copied because the engine gets just a pointer to the caller's message.
    Migration migration{query ? std::optional<fenwel::ds::ItemQueryRequest>(*query)
                              : std::nullopt,
                        exhausted, id_count, {}};
    // The ids must be read here, since the list is moved into the callback below.
    for (const auto& item : items) migration.ids.push_back(item->id());
    migrations.push_back(migration);
    // The items go back even when the scripted status is a failure.
    done(migrate_status, std::move(items));
  }
  void MergeCloudItems(OwnedItemList items, QueryResponseCallback done) override {
    auto response = std::make_unique<fenwel::ds::ItemQueryResponse>();
    response->set_status(static_cast<fenwel::ds::ResultStatus>(migrate_status));
    // Swap takes each item's contents without copying them and leaves the owned item empty.
    for (auto& item : items) response->add_item()->Swap(item.get());
    ++cloud_merges;
    done(std::move(response));
  }
  void Precache(int64_t, StatusCallback done) override { done(UNSUPPORTED); }
  void Open(int64_t, OpenCallback done) override { done(UNSUPPORTED, nullptr); }
  void Read(const std::shared_ptr<ContentContext>&, int64_t, int64_t, DataCallback done) override {
    done(UNSUPPORTED, DataBuffer());
  }
  void PrefetchForRead(const std::shared_ptr<ContentContext>&, int64_t, int64_t,
                       StatusCallback done) override {
    done(UNSUPPORTED);
  }
  void Write(const std::shared_ptr<ContentContext>&, int64_t, DataBuffer,
             StatusCallback done) override {
    done(UNSUPPORTED);
  }
  void Truncate(const std::shared_ptr<ContentContext>&, int64_t, StatusCallback done) override {
    done(UNSUPPORTED);
  }
  void Flush(const std::shared_ptr<ContentContext>&, StatusCallback done) override {
    done(UNSUPPORTED);
  }
  void Close(const std::shared_ptr<ContentContext>&, StatusCallback done) override {
    done(UNSUPPORTED);
  }
  void GetState(StateCallback done) override { done(SUCCESS, SyncEngineActivityState()); }
  // One value serves any item, and it is -1 until a test sets it.
  int64_t GetContentSize(const fenwel::ds::Item&) override { return content_size; }
  void Shutdown() override { ++shutdowns; }
  void MergeFetchedItems(MergeTaskParams, StatusCallback done) override { done(UNSUPPORTED); }
  // Does nothing and leaves no record; RunPushTask below behaves the same way.
  void FetchDivergentItems(std::vector<std::string>) override {}
  void OpenForSwap(int64_t, const LocalContentEntry&, StatusCallback done) override {
    done(UNSUPPORTED);
  }
  void RunPushTask() override {}

  // Shared by MigrateItems and MergeCloudItems, so setting it changes the answer of both.
  Status migrate_status = SUCCESS;
  int64_t content_size = -1;
  std::vector<Migration> migrations;
  int cloud_merges = 0;
  std::vector<fenwel::ds::UpdateItemRequest> updates;
  std::vector<fenwel::ds::DeleteItemRequest> deletes;
  std::vector<fenwel::ds::DeleteTeamFenwelRequest> team_fenwel_deletes;
  int initializations = 0;
  int shutdowns = 0;

 private:
  // Takes the oldest scripted response for the kind, or a default-constructed one when none is
  // left. With two responses scripted for "Update", the third update gets the default.
  void Answer(const std::string& kind, const MutateCallback& done) {
    fenwel::ds::MutateItemResponse response;
    auto found = scripted_.find(kind);
    if (found != scripted_.end() && !found->second.empty()) {
      response = found->second.front();
      // The response was copied out first, so removing the entry is harmless to it. Removal comes
      // before the callback so that a mutation sent from inside it gets the next response, not
      // this one again.
      found->second.pop_front();
    }
    done(response);
  }

  // Used-up queues stay in the map, which is why Answer checks for an empty queue as well as a
  // missing kind.
  std::map<std::string, std::deque<fenwel::ds::MutateItemResponse>> scripted_;
};

}  // namespace brannic::testing
