// The client core's write and file-content side. Most operations go unchanged to the sync
// engine; removing, deleting team spaces and emptying the trash first look at what is stored,
// and query pages store their cloud results through StoreQueryResults.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "client/common/brannic_impl.h"
#include "client/fenwel_api/cloud_data_source.h"
#include "client/sync/sync_engine.h"

namespace brannic {
namespace {

// Goes to the log for each refused call, and also into the answer when the callback takes a
// MutateItemResponse. Callbacks that carry just a Status have no room for it.
constexpr char kNotInitialized[] = "The client is not initialized.";

using fenwel::ds::ItemQueryRequest;
using fenwel::ds::ItemQueryResponse;
using fenwel::ds::MutateItemResponse;

// An empty message leaves error_message unset rather than present and blank, so RunEmptyTrashPass
// can hand over a lookup's message without checking whether there was one.
MutateItemResponse MakeMutateResponse(Status status, const std::string& message = "") {
  MutateItemResponse response;
  // The cast carries the number across unchanged, so Status and ResultStatus must agree value for
  // value.
  response.set_status(static_cast<fenwel::ds::ResultStatus>(status));
  if (!message.empty()) response.set_error_message(message);
  return response;
}

bool IsSuccess(Status status) { return status == SUCCESS || status == PARTIAL_RESULTS; }

}  // namespace

// The steps of the operations with logic of their own.
struct BrannicImpl::MutationFlows {
  // One pass of EmptyTrash: the deletes it issued and their answers, in item order.
  struct EmptyTrashPass {
    // Becomes the answer of the pass when no delete fails, so a PARTIAL_RESULTS lookup is still
    // reported as such after successful deletes.
    Status query_status = SUCCESS;
    // One slot for each trashed item, filled by index, so the order in which answers arrive does
    // not matter.
    std::vector<std::optional<MutateItemResponse>> answers;
    size_t issued = 0;
    size_t answered = 0;
    // Set once the loop has issued all its deletes. Delete can answer before it returns, as
    // EngineOr does without an engine: with three items, the first such answer gives issued 1 and
    // answered 1, and without this flag the pass would end with two deletes still to come.
    bool armed = false;
    // Emptied when the pass ends, which is how MaybeFinishPass keeps to one answer.
    MutateCallback done;
  };

  static void OnItemToRemove(BrannicImpl* self, const fenwel::ds::RemoveItemRequest& request,
                             const ItemQueryResponse& found, MutateCallback done);
  static void RunEmptyTrashPass(BrannicImpl* self, const fenwel::ds::EmptyTrashRequest& request,
                                const fenwel::ds::QueryOptions& options, MutateCallback done);
  static void MaybeFinishPass(const std::shared_ptr<EmptyTrashPass>& pass);
  // The engine, or null after answering `done` that the client was never initialized.
  template <typename Callback, typename... Answer>
  static SyncEngine* EngineOr(BrannicImpl* self, const Callback& done, Answer&&... answer) {
    // The pointer is borrowed from sync_engine_ and meant for the immediate call. `done` is taken
    // by reference and not consumed here, so the caller may move it into the engine call after a
    // non-null result. After a null result it has already been answered and must not be called
    // again.
    if (self->sync_engine_) return self->sync_engine_.get();
    BRANNIC_LOG_SITE(ERROR, "client/common/brannic_impl_mutations", "EngineOr", __LINE__, "%s",
                     kNotInitialized);
    done(std::forward<Answer>(answer)...);
    return nullptr;
  }
  static SyncEngine* EngineOrMutate(BrannicImpl* self, const MutateCallback& done) {
    return EngineOr(self, done, MakeMutateResponse(GENERIC_ERROR, kNotInitialized));
  }
};

// Forwarded operations.

void BrannicImpl::Update(const fenwel::ds::UpdateItemRequest& request, MutateCallback done) {
  // The pattern of the forwarded operations: without an engine the refusal reaches `done` before
  // this method returns, otherwise the engine takes over both the work and the duty to answer.
  // OnItemToRemove sends its changes through here too.
  if (SyncEngine* engine = MutationFlows::EngineOrMutate(this, done)) {
    engine->Update(request, std::move(done));
  }
}

void BrannicImpl::UpdateTeamFenwel(const fenwel::ds::UpdateTeamFenwelRequest& request,
                                   MutateCallback done) {
  if (SyncEngine* engine = MutationFlows::EngineOrMutate(this, done)) {
    engine->UpdateTeamFenwel(request, std::move(done));
  }
}

void BrannicImpl::Create(const fenwel::ds::CreateItemRequest& request, MutateCallback done) {
  if (SyncEngine* engine = MutationFlows::EngineOrMutate(this, done)) {
    engine->Create(request, std::move(done));
  }
}

void BrannicImpl::CreateTeamFenwel(const fenwel::ds::CreateTeamFenwelRequest& request,
                                   MutateCallback done) {
  if (SyncEngine* engine = MutationFlows::EngineOrMutate(this, done)) {
    engine->CreateTeamFenwel(request, std::move(done));
  }
}

void BrannicImpl::Copy(const fenwel::ds::CopyItemRequest& request, MutateCallback done) {
  if (SyncEngine* engine = MutationFlows::EngineOrMutate(this, done)) {
    engine->Copy(request, std::move(done));
  }
}

// RunEmptyTrashPass calls this once for each trashed item and has to cope with a refusal that
// arrives inside the call.
void BrannicImpl::Delete(const fenwel::ds::DeleteItemRequest& request, MutateCallback done) {
  if (SyncEngine* engine = MutationFlows::EngineOrMutate(this, done)) {
    engine->Delete(request, std::move(done));
  }
}

void BrannicImpl::Open(int64_t stable_id, OpenCallback done) {
  if (SyncEngine* engine = MutationFlows::EngineOr(this, done, GENERIC_ERROR, nullptr)) {
    engine->Open(stable_id, std::move(done));
  }
}

void BrannicImpl::GetThumbnail(int64_t stable_id, DataCallback done) {
  if (SyncEngine* engine = MutationFlows::EngineOr(this, done, GENERIC_ERROR, DataBuffer())) {
    engine->GetThumbnail(stable_id, std::move(done));
  }
}

void BrannicImpl::Precache(int64_t stable_id, StatusCallback done) {
  if (SyncEngine* engine = MutationFlows::EngineOr(this, done, GENERIC_ERROR)) {
    engine->Precache(stable_id, std::move(done));
  }
}

void BrannicImpl::Read(std::shared_ptr<ContentContext> context, int64_t offset, int64_t size,
                       DataCallback done) {
  if (SyncEngine* engine = MutationFlows::EngineOr(this, done, GENERIC_ERROR, DataBuffer())) {
    engine->Read(context, offset, size, std::move(done));
  }
}

void BrannicImpl::PrefetchForRead(std::shared_ptr<ContentContext> context, int64_t offset,
                                  int64_t size, StatusCallback done) {
  if (SyncEngine* engine = MutationFlows::EngineOr(this, done, GENERIC_ERROR)) {
    engine->PrefetchForRead(context, offset, size, std::move(done));
  }
}

void BrannicImpl::Write(std::shared_ptr<ContentContext> context, int64_t offset, DataBuffer data,
                        StatusCallback done) {
  if (SyncEngine* engine = MutationFlows::EngineOr(this, done, GENERIC_ERROR)) {
    // The buffer is moved along with the callback, so this layer makes no copy of the data being
    // written.
    engine->Write(context, offset, std::move(data), std::move(done));
  }
}

void BrannicImpl::Truncate(std::shared_ptr<ContentContext> context, int64_t size,
                           StatusCallback done) {
  if (SyncEngine* engine = MutationFlows::EngineOr(this, done, GENERIC_ERROR)) {
    engine->Truncate(context, size, std::move(done));
  }
}

void BrannicImpl::Flush(std::shared_ptr<ContentContext> context, StatusCallback done) {
  if (SyncEngine* engine = MutationFlows::EngineOr(this, done, GENERIC_ERROR)) {
    engine->Flush(context, std::move(done));
  }
}

void BrannicImpl::Close(std::shared_ptr<ContentContext> context, StatusCallback done) {
  if (SyncEngine* engine = MutationFlows::EngineOr(this, done, GENERIC_ERROR)) {
    engine->Close(context, std::move(done));
  }
}

void BrannicImpl::GetState(StateCallback done) {
  if (SyncEngine* engine =
          MutationFlows::EngineOr(this, done, GENERIC_ERROR, SyncEngineActivityState())) {
    engine->GetState(std::move(done));
  }
}

int64_t BrannicImpl::GetContentSize(const fenwel::ds::Item& item) {
  // There is no callback to carry an error, so -1 stands for a size that cannot be asked for
  // because no engine exists.
  return sync_engine_ ? sync_engine_->GetContentSize(item) : -1;
}

// Operations with logic of their own.

void BrannicImpl::UpdateRevision(const fenwel::ds::UpdateRevisionRequest& /*request*/,
                                 MutateCallback done) {
  // Answered without looking at the engine, so the result is the same before and after start-up.
  done(MakeMutateResponse(UNSUPPORTED));
}

void BrannicImpl::MigrateItems(OwnedItemList items, StatusCallback done) {
  SyncEngine* engine = MutationFlows::EngineOr(this, done, GENERIC_ERROR);
  if (engine == nullptr) return;
  std::weak_ptr<BrannicImpl> weak = weak_self_;
  // The null query, false and 0 fill the places where StoreQueryResults passes a page's query, its
  // exhausted mark and its id count; these items come from no query.
  engine->MigrateItems(nullptr, false, 0, std::move(items),
                       [weak, done](Status status, OwnedItemList /*stored*/) {
                         // The caller learns just the status; the stored items are dropped here.
                         if (weak.lock()) done(status);
                       });
}

void BrannicImpl::StoreQueryResults(std::unique_ptr<ItemQueryRequest> query, bool exhausted,
                                    int32_t id_count, OwnedItemList items,
                                    StoredItemsCallback done) {
  // A client that has shut down stores nothing more, and its pages end unanswered.
  if (shut_down_) return;
  if (!sync_engine_) {
    // Before start-up the page still arrives, with what it read.
    done(GENERIC_ERROR, std::move(items));
    return;
  }
  // `query` belongs to this call and is destroyed with it, so the engine is only lent the pointer,
  // while the items and the callback are moved in.
  sync_engine_->MigrateItems(query.get(), exhausted, id_count, std::move(items), std::move(done));
}

// A removal ends as an Update. The request alone does not say what the user may do with the item,
// so the item is looked up by id first and OnItemToRemove picks the change from its capabilities.
void BrannicImpl::Remove(const fenwel::ds::RemoveItemRequest& request, MutateCallback done) {
  ItemQueryRequest query;
  query.set_id(request.id());
  std::weak_ptr<BrannicImpl> weak = weak_self_;
  QueryAll(query, [weak, request, done](const ItemQueryResponse& found) {
    if (std::shared_ptr<BrannicImpl> self = weak.lock()) {
      MutationFlows::OnItemToRemove(self.get(), request, found, done);
    }
  });
}

void BrannicImpl::MutationFlows::OnItemToRemove(BrannicImpl* self,
                                                const fenwel::ds::RemoveItemRequest& request,
                                                const ItemQueryResponse& found,
                                                MutateCallback done) {
  // Must come before item(0) is read below. A failed lookup passes its own status on, and the
  // lookup's message is appended in either case.
  if (found.item_size() == 0) {
    Status status = static_cast<Status>(found.status());
    // A lookup that succeeded without the item must not answer the removal as done.
    if (IsSuccess(status)) status = UNAVAILABLE_RESOURCE;
    done(MakeMutateResponse(status, "Couldn't get item to be removed: " + found.error_message()));
    return;
  }
  const fenwel::ds::Item& item = found.item(0);
  const fenwel::ds::Capabilities& capabilities = item.capabilities();
  // Tested ahead of the other cases, so an item in a team space that cannot be trashed is refused
  // outright instead of falling through to removing a parent or unsubscribing.
  if (item.has_team_fenwel_id() && !capabilities.can_trash()) {
    done(MakeMutateResponse(PERMISSION_DENIED));
    return;
  }
  fenwel::ds::UpdateItemRequest update;
  update.set_id(request.id());
  // With opaque_value_4 the item is trashed whatever can_trash says, and the parent is removed as
  // well if the user does not own the item. Without it one change is chosen: trash if allowed,
  // else remove the given parent, else unsubscribe. An item outside team spaces that cannot be
  // trashed, requested with parent P, thus just loses P.
  if (request.has_opaque_value_4()) {
    update.set_opaque_value_23(request.opaque_value_4());
    update.set_trashed(true);
    if (request.has_parent_id() && !item.owned_by_me()) {
      update.add_remove_parent(request.parent_id());
    }
  } else if (capabilities.can_trash()) {
    update.set_trashed(true);
  } else if (request.has_parent_id()) {
    update.add_remove_parent(request.parent_id());
  } else {
    update.set_subscribed(false);
  }
  // Going through Update rather than the engine itself keeps the check for a missing engine.
  self->Update(update, std::move(done));
}

void BrannicImpl::DeleteTeamFenwel(const fenwel::ds::DeleteTeamFenwelRequest& request,
                                   MutateCallback done) {
  ItemQueryRequest query;
  query.add_parent()->set_id(request.id());
  // Children already in the trash are left out, so they do not block the deletion. One remaining
  // child is enough to refuse, hence the limit of 1 below.
  query.set_trashed(false);
  query.set_max_results(1);
  std::weak_ptr<BrannicImpl> weak = weak_self_;
  QueryAll(query, [weak, request, done](const ItemQueryResponse& children) {
    std::shared_ptr<BrannicImpl> self = weak.lock();
    if (!self) return;
    if (children.item_size() > 0) {
      done(MakeMutateResponse(INVALID_ARGUMENT, "Non-empty team fenwels cannot be deleted"));
      return;
    }
    // The engine is looked up when the query answers, not when it starts, because the pointer
    // should not be kept across the wait.
    if (SyncEngine* engine = MutationFlows::EngineOrMutate(self.get(), done)) {
      engine->DeleteTeamFenwel(request, done);
    }
  });
}

// Two passes run one after the other, the first with opaque_flag_6 and the second with
// opaque_flag_4. The second lookup starts after the first pass has collected all its delete
// answers, and it runs even if the first pass failed.
void BrannicImpl::EmptyTrash(const fenwel::ds::EmptyTrashRequest& request, MutateCallback done) {
  fenwel::ds::QueryOptions first;
  first.set_opaque_flag_6(true);
  std::weak_ptr<BrannicImpl> weak = weak_self_;
  MutationFlows::RunEmptyTrashPass(
      this, request, first, [weak, request, done](const MutateItemResponse& first_answer) {
        std::shared_ptr<BrannicImpl> self = weak.lock();
        if (!self) return;
        fenwel::ds::QueryOptions cloud_only;
        cloud_only.set_opaque_flag_4(true);
        MutateItemResponse kept(first_answer);
        MutationFlows::RunEmptyTrashPass(
            self.get(), request, cloud_only, [kept, done](const MutateItemResponse& second_answer) {
              // The first failure wins: PERMISSION_DENIED followed by SUCCESS answers
              // PERMISSION_DENIED. If the first pass gave SUCCESS, the second answer is passed on
              // whatever it is.
              done(kept.status() == fenwel::ds::SUCCESS ? second_answer : kept);
            });
      });
}

void BrannicImpl::MutationFlows::RunEmptyTrashPass(BrannicImpl* self,
                                                   const fenwel::ds::EmptyTrashRequest& request,
                                                   const fenwel::ds::QueryOptions& options,
                                                   MutateCallback done) {
  ItemQueryRequest query;
  query.set_trashed(true);
  std::weak_ptr<BrannicImpl> weak = self->weak_self_;
  self->QueryAll(query, options, [weak, request, done](const ItemQueryResponse& trashed) {
    std::shared_ptr<BrannicImpl> self = weak.lock();
    if (!self) return;
    Status status = static_cast<Status>(trashed.status());
    // An empty trash ends the pass with the lookup's own success status, without issuing a delete.
    if (!IsSuccess(status) || trashed.item_size() == 0) {
      done(MakeMutateResponse(status, trashed.error_message()));
      return;
    }
    auto pass = std::make_shared<EmptyTrashPass>();
    pass->query_status = status;
    pass->done = done;
    // Sized before the first Delete, because an immediate answer writes to its slot while the loop
    // is still running.
    pass->answers.resize(trashed.item_size());
    for (int i = 0; i < trashed.item_size(); ++i) {
      fenwel::ds::DeleteItemRequest delete_request;
      delete_request.set_id(trashed.item(i).id());
      if (request.has_request_descriptor()) {
        *delete_request.mutable_request_descriptor() = request.request_descriptor();
      }
      ++pass->issued;
      // The callback holds the pass and not the client, so the counters live until the last answer
      // has come in.
      self->Delete(delete_request, [pass, i](const MutateItemResponse& answer) {
        pass->answers[i] = answer;
        ++pass->answered;
        MaybeFinishPass(pass);
      });
    }
    pass->armed = true;
    // Needed when all deletes answered inside the loop: their own calls returned early because the
    // pass was not armed, and no later answer would end it.
    MaybeFinishPass(pass);
  });
}

void BrannicImpl::MutationFlows::MaybeFinishPass(const std::shared_ptr<EmptyTrashPass>& pass) {
  if (!pass->armed || pass->answered != pass->issued || !pass->done) return;
  // Moved out and cleared before it runs, so a call that comes in meanwhile finds no callback and
  // returns.
  MutateCallback done = std::move(pass->done);
  pass->done = nullptr;
  // Walks the slots in item order, not arrival order. If items 0 and 2 both fail and 2 answers
  // first, the caller still gets the answer for item 0.
  for (const std::optional<MutateItemResponse>& answer : pass->answers) {
    if (answer && answer->status() != fenwel::ds::SUCCESS) {
      done(*answer);
      return;
    }
  }
  done(MakeMutateResponse(pass->query_status));
}

}  // namespace brannic
