// A client facade for tests that override only what they exercise: every other operation
// answers at once with UNSUPPORTED (or an empty answer where the callback carries no status).
#pragma once

#include <memory>
#include <string>

#include "client/common/brannic.h"
#include "client/sync/sync_engine.h"

namespace brannic {

// Each callback runs on the calling thread before the method returns, so a caller must not hold a
// lock that its callback takes. Nothing is queued or kept except the options. A test derives from
// this and overrides what it needs; overriding one QueryAll hides the other overload from calls
// made through the derived type, unless a using-declaration brings it back.
class UnsupportedBrannic : public Brannic {
 public:
  // The options are stored before the callback runs, so it can already read them through
  // GetInitializeOptions(), even though the answer is UNSUPPORTED.
  void Initialize(const options::InitializeOptions& options, StatusCallback done) override {
    options_ = options;
    done(UNSUPPORTED);
  }
  const options::InitializeOptions& GetInitializeOptions() const override { return options_; }
  void Shutdown() override {}
  // Stays false even after Shutdown(), which does nothing; a test that watches for shutdown has to
  // override both.
  bool HasShutdown() const override { return false; }
  void ResetCache(StatusTextCallback done) override { done(UNSUPPORTED, std::string()); }
  void GetAccount(AccountCallback done) override { done(UNSUPPORTED, fenwel::ds::Account()); }
  void GetFeatureSwitches(FeatureSwitchesCallback done) override {
    done(UNSUPPORTED, fenwel::ds::UserPrefList());
  }
  void QueryPaged(const fenwel::ds::ItemQueryRequest&, const fenwel::ds::QueryOptions&,
                  QueryPage::PageCallback done) override {
    // A null page stands for the refusal, since no status is passed here; the callback has to
    // check it before use.
    done(nullptr);
  }
  // The status travels inside the response here, not as a separate argument.
  void QueryAll(const fenwel::ds::ItemQueryRequest&, QueryAllCallback done) override {
    done(Unsupported());
  }
  void QueryAll(const fenwel::ds::ItemQueryRequest&, const fenwel::ds::QueryOptions&,
                QueryAllCallback done) override {
    done(Unsupported());
  }
  void QueryByIds(const fenwel::ds::FindByIdsRequest&, OwnedResponseCallback done) override {
    done(std::make_unique<fenwel::ds::ItemQueryResponse>(Unsupported()));
  }
  void ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest&,
                       OwnedResponseCallback done) override {
    done(std::make_unique<fenwel::ds::ItemQueryResponse>(Unsupported()));
  }
  // Empty text is the only sign of failure this callback gets.
  void GetRootId(TextCallback done) override { done(std::string()); }
  // The id comes as -1, while the corpus size below comes as 0; the status, not the number, tells
  // the failure.
  void GetStableId(const std::string&, NumberCallback done) override { done(UNSUPPORTED, -1); }
  void GetLocalCorpusSize(NumberCallback done) override { done(UNSUPPORTED, 0); }
  void ListRevisions(const fenwel::ds::ListRevisionsRequest&,
                     ListRevisionsCallback done) override {
    // Default-constructed, with no status set: the callback gets an empty response, not
    // UNSUPPORTED.
    done(fenwel::ds::ListRevisionsResponse());
  }
  // The observer is dropped and never called. Every registration gets the same 0, so the value
  // can't tell two observers apart.
  int64_t RegisterChangeNotifyObserver(ChangeObserver) override { return 0; }
  void UnregisterChangeNotifyObserver(int64_t) override {}
  void PollForChanges(PollCallback done) override { done(UNSUPPORTED, PollResult()); }
  void PollForChangesWithOptions(const fenwel::ds::PollForChangesOptions&,
                                 PollCallback done) override {
    done(UNSUPPORTED, PollResult());
  }
  // The request is ignored and nothing changes; the same holds for the mutations below, through
  // EmptyTrash().
  void Update(const fenwel::ds::UpdateItemRequest&, MutateCallback done) override {
    done(Refused());
  }
  void UpdateTeamFenwel(const fenwel::ds::UpdateTeamFenwelRequest&,
                        MutateCallback done) override {
    done(Refused());
  }
  void UpdateRevision(const fenwel::ds::UpdateRevisionRequest&, MutateCallback done) override {
    done(Refused());
  }
  void Create(const fenwel::ds::CreateItemRequest&, MutateCallback done) override {
    done(Refused());
  }
  void CreateTeamFenwel(const fenwel::ds::CreateTeamFenwelRequest&,
                        MutateCallback done) override {
    done(Refused());
  }
  void DeleteTeamFenwel(const fenwel::ds::DeleteTeamFenwelRequest&,
                        MutateCallback done) override {
    done(Refused());
  }
  void Copy(const fenwel::ds::CopyItemRequest&, MutateCallback done) override { done(Refused()); }
  void Remove(const fenwel::ds::RemoveItemRequest&, MutateCallback done) override {
    done(Refused());
  }
  void Delete(const fenwel::ds::DeleteItemRequest&, MutateCallback done) override {
    done(Refused());
  }
  void EmptyTrash(const fenwel::ds::EmptyTrashRequest&, MutateCallback done) override {
    done(Refused());
  }
  void MigrateItems(OwnedItemList, StatusCallback done) override { done(UNSUPPORTED); }
  // A null second argument goes with the status, so the callback must check the status before
  // using it.
  void Open(int64_t, OpenCallback done) override { done(UNSUPPORTED, nullptr); }
  void GetThumbnail(int64_t, DataCallback done) override { done(UNSUPPORTED, DataBuffer()); }
  void Precache(int64_t, StatusCallback done) override { done(UNSUPPORTED); }
  void Read(std::shared_ptr<ContentContext>, int64_t, int64_t, DataCallback done) override {
    done(UNSUPPORTED, DataBuffer());
  }
  void PrefetchForRead(std::shared_ptr<ContentContext>, int64_t, int64_t,
                       StatusCallback done) override {
    done(UNSUPPORTED);
  }
  // The buffer is taken by value and dropped unwritten when the call ends.
  void Write(std::shared_ptr<ContentContext>, int64_t, DataBuffer, StatusCallback done) override {
    done(UNSUPPORTED);
  }
  void Truncate(std::shared_ptr<ContentContext>, int64_t, StatusCallback done) override {
    done(UNSUPPORTED);
  }
  void Flush(std::shared_ptr<ContentContext>, StatusCallback done) override { done(UNSUPPORTED); }
  void Close(std::shared_ptr<ContentContext>, StatusCallback done) override { done(UNSUPPORTED); }
  void GetState(StateCallback done) override { done(UNSUPPORTED, SyncEngineActivityState()); }
  int64_t RegisterActivityObserver(ActivityObserver) override { return 0; }
  // Negative, so it can't be mistaken for the size of an empty file.
  int64_t GetContentSize(const fenwel::ds::Item&) override { return -1; }

 protected:
  // Protected so that overrides in a test can return the same refusal. The cast carries the
  // UNSUPPORTED number over into the response's own status type.
  static fenwel::ds::ItemQueryResponse Unsupported() {
    fenwel::ds::ItemQueryResponse response;
    response.set_status(static_cast<fenwel::ds::ResultStatus>(UNSUPPORTED));
    return response;
  }
  static fenwel::ds::MutateItemResponse Refused() {
    fenwel::ds::MutateItemResponse response;
    response.set_status(static_cast<fenwel::ds::ResultStatus>(UNSUPPORTED));
    return response;
  }

 private:
  // Default values until Initialize() is called.
  options::InitializeOptions options_;
};

}  // namespace brannic
