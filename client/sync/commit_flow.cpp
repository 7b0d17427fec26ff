/*
 * Carries out one create, update, copy or delete request against the local store and queues the
 * matching operation for the cloud, inside a transaction the caller has already opened.
 * RunCommitFlow builds a CommitFlow for a single run: ids are first brought up to date, then the
 * request goes to the branch for its type. The branch fills local_operation_, persists the change,
 * touches the parents where needed, and ends in InsertLocalOperation, which picks the queue or a
 * local-only finish and writes the response. A failing step as a rule ends the run, but a failure
 * to touch a parent is only logged.
 */
#include "client/sync/commit_flow.h"

#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/sync/content_cache_calls.h"
#include "client/sync/mutation_util.h"
#include "client/sync/swap_flow.h"
#include "client/sync/sync_task.h"
#include "client/sync/synchronous_store_calls.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/commit_flow";
// A creation date that stands for none.
constexpr int64_t kUnsetCrtime = 443779200000;

using fenwel::ds::Capabilities;
using fenwel::ds::Item;
using fenwel::ds::MutateItemResponse;

bool IsFolder(const Item& item) { return item.mime_type() == kFolderMimeType; }

bool StartsWithLocalPrefix(const std::string& id) {
  // sizeof counts the terminating null, hence the minus one. An id shorter than the prefix
  // compares unequal, so it needs no length check of its own.
  return id.compare(0, sizeof(kLocalIdPrefix) - 1, kLocalIdPrefix) == 0;
}

// A capability counts as refused only when it is there and false.
template <typename Has, typename Get>
bool Refused(const Item& item, Has has, Get get) {
  if (!item.has_capabilities()) return false;
  const Capabilities& capabilities = item.capabilities();
  return (capabilities.*has)() && !(capabilities.*get)();
}

// A set drops repeats and gives up the order of the parents, which suits the comparisons in
// CheckMove and the unions in ProcessUpdateRequest.
std::set<int64_t> ParentStableIds(const Item& item) {
  return std::set<int64_t>(item.parent_stable_id().begin(), item.parent_stable_id().end());
}

// Clears the whole response first, so it has to come before the ids and the item are filled in.
void SetSuccess(MutateItemResponse* response) {
  response->Clear();
  response->set_status(static_cast<fenwel::ds::ResultStatus>(SUCCESS));
}

// Holds the state of one request and is meant for one Run: local_operation_ builds up from step to
// step and request_ is rewritten on the way. The services and the response are borrowed pointers
// and must outlive the call.
class CommitFlow {
 public:
  CommitFlow(std::unique_ptr<MutateItemRequest> request, const CommitOptions& options,
             const std::string& pregenerated_item_id, const CommitFlowServices& services,
             MutateItemResponse* response, ExecutionContext* context)
      : options_(options),
        pregenerated_item_id_(pregenerated_item_id),
        services_(services),
        store_(services.local_store),
        queue_(services.queue),
        metrics_(services.metrics),
        request_(std::move(request)),
        response_(response),
        context_(context) {}

  // Ids are merged before dispatch because the branches look items and parents up by id. The
  // caller must have opened the transaction; the first check records that.
  Status Run() {
    BRANNIC_SYNC_CHECK(metrics_, "RunCommitFlow", services_.transaction_helper->HasTransaction());
    BRANNIC_SYNC_CHECK(metrics_, "RunCommitFlow", request_);
    if (!request_) return INVALID_ARGUMENT;
    Status status = MergeIdsIntoRequest();
    if (status != SUCCESS) return status;
    if (request_->has_request_descriptor()) {
      *local_operation_.mutable_request_descriptor() = request_->request_descriptor();
    }
    // The first pass may start a file dance. AfterPendingSwap comes back with false, so the
    // redirected request does not start another.
    return ProcessRequest(true);
  }

 private:
  int64_t NowMs() const { return services_.clock->WallMicros() / 1000; }
  bool KeepsLocalTitles() const { return store_->options().maintain_local_titles(); }
  // Without a platform service no title is held back from upload.
  bool IsUploadableTitle(const std::string& title, const Item& item) const {
    return services_.platform == nullptr || services_.platform->IsUploadableTitle(title, item);
  }
  PersistItemsOptions PersistOptions() const {
    PersistItemsOptions persist;
    persist.generate_local_titles = options_.generate_local_titles;
    persist.notify_changes = true;
    return persist;
  }

  // Names every item by its stable id and rewrites the ids to the current ones, so a request
  // that named an item by a local id that has since become a cloud id is carried out anyway.
  Status MergeIdsIntoRequest() {
    // Const: on a mutable request add_parent() appends to the parents.
    const MutateItemRequest& named = *request_;
    // item_ids and stable_ids run in parallel: the answer at i belongs to the id at i. Gathering
    // the ids in one list lets a single store call cover the item and its parents.
    std::vector<std::string> item_ids;
    if (request_->has_id()) item_ids.push_back(request_->id());
    for (const std::string& id : request_->parent()) item_ids.push_back(id);
    for (const std::string& id : named.add_parent()) item_ids.push_back(id);
    for (const std::string& id : named.remove_parent()) item_ids.push_back(id);
    std::vector<int64_t> stable_ids;
    Status status = MergeStableIdsAndWait(store_, context_, &stable_ids, item_ids);
    if (status != SUCCESS) return status;
    BRANNIC_SYNC_CHECK(metrics_, "MergeIdsIntoRequest", item_ids.size() == stable_ids.size());
    std::unordered_map<std::string, int64_t> by_id;
    for (size_t i = 0; i < item_ids.size() && i < stable_ids.size(); ++i) {
      by_id[item_ids[i]] = stable_ids[i];
    }
    if (request_->has_id()) request_->set_stable_id(by_id[request_->id()]);
    for (const std::string& id : request_->parent()) request_->add_parent_stable_id(by_id[id]);
    // add_parent is itself a field, so its stable ids are appended with add_add_parent_stable_id;
    // the line above, although similar in name, appends to parent_stable_id.
    for (const std::string& id : named.add_parent()) request_->add_add_parent_stable_id(by_id[id]);
    for (const std::string& id : request_->remove_parent()) {
      request_->add_remove_parent_stable_id(by_id[id]);
    }

    // Second half of the round trip, from stable id to present id. A request naming "local-7"
    // whose item has since got the cloud id "abc" leaves here naming "abc".
    std::unordered_map<int64_t, std::string> current;
    LocalStore* store = store_;
    status = CallAndWait<std::unordered_map<int64_t, std::string>>(
        context_,
        [store, &stable_ids](auto answer) {
          store->GetItemIds(std::move(stable_ids), std::move(answer));
        },
        &current);
    if (status != SUCCESS) return status;
    // An item for which the store returns no id ends up with an empty one here, which
    // ProcessRequest answers with INVALID_ARGUMENT for an update or a delete.
    if (request_->has_stable_id()) request_->set_id(current[request_->stable_id()]);
    // The lists are emptied first because the loops below append. The stable ids filled in above
    // are the source and keep the order of the original names.
    request_->clear_parent();
    request_->clear_add_parent();
    request_->clear_remove_parent();
    for (int64_t id : named.parent_stable_id()) request_->add_parent(current[id]);
    for (int64_t id : named.add_parent_stable_id()) request_->add_add_parent(current[id]);
    for (int64_t id : named.remove_parent_stable_id()) {
      request_->add_remove_parent(current[id]);
    }
    return SUCCESS;
  }

  // Finds the item the request acts on and hands it to the branch for its type. A create has no
  // item yet and leaves first; a copy is looked up by source_id, the rest by id.
  Status ProcessRequest(bool allow_file_dance) {
    if (request_->type() == MutateItemRequest::CREATE) {
      BRANNIC_SYNC_CHECK(metrics_, "ProcessRequest", !request_->has_id());
      return ProcessCreateRequest();
    }
    const std::string& item_id =
        request_->type() == MutateItemRequest::COPY ? request_->source_id() : request_->id();
    if (item_id.empty()) {
      BRANNIC_LOG(ERROR, "Missing item id on request.");
      return INVALID_ARGUMENT;
    }
    OwnedItem item;
    Status status = GetItemAndWait(store_, context_, &item, item_id);
    // Only INTERRUPTED leaves here. Other failures are treated like a missing item and fall
    // through to the local-only case further down.
    if (status == INTERRUPTED) return status;
    if (status == SUCCESS && item) {
      if (services_.file_dance != nullptr && allow_file_dance) {
        bool swap_executed = false;
        SwapRecord record;
        status = services_.file_dance->ProcessPendingRequest(*item, request_.get(), queue_,
                                                             services_.transaction_helper,
                                                             &swap_executed, &record, context_);
        if (status != SUCCESS) return status;
        // After an executed swap the item read above may no longer be the one to change, so
        // AfterPendingSwap chooses where the request goes.
        if (swap_executed) return AfterPendingSwap(*item, &record);
      }
      switch (request_->type()) {
        case MutateItemRequest::DELETE:
          return ProcessDeleteRequest(*item);
        case MutateItemRequest::UPDATE:
          return ProcessUpdateRequest(*item);
        case MutateItemRequest::COPY:
          return ProcessCopyRequest(*item);
        default:
          return kRequestNotApplicable;
      }
    }
    // A local-only update does not need a known item: a bare one with id and stable id is enough
    // to merge the request into. Another request for an item that cannot be read ends with
    // UNAVAILABLE_RESOURCE.
    if (IsLocalOnlyUpdate(*request_)) {
      item_unknown_ = true;
      Item bare;
      bare.set_id(request_->id());
      std::vector<int64_t> stable_ids;
      status = MergeStableIdsAndWait(store_, context_, &stable_ids, {request_->id()});
      if (status != SUCCESS) return status;
      BRANNIC_SYNC_CHECK(metrics_, "ProcessRequest", stable_ids.size() == 1);
      if (!stable_ids.empty()) bare.set_stable_id(stable_ids[0]);
      return ProcessUpdateRequest(bare);
    }
    return UNAVAILABLE_RESOURCE;
  }

  // Finishes what a swap left: reports its changes, marks the dropped item for deletion on
  // startup, then points the request at the target. An id of 0 or below means there is none;
  // without a target the request is applied to the item it was called with.
  Status AfterPendingSwap(const Item& item, SwapRecord* record) {
    if (services_.change_collector != nullptr) {
      AppendItemsFlaggingMembers(services_.change_collector, std::move(record->item_changes));
    }
    if (record->dropped_stable_id > 0) {
      OwnedItem dropped;
      Status status =
          GetItemByStableIdAndWait(store_, context_, &dropped, record->dropped_stable_id);
      if (status != SUCCESS) return status;
      if (!dropped) return UNAVAILABLE_RESOURCE;
      status = MarkItemDeleteOnStartup(dropped.get());
      if (status != SUCCESS) return status;
    }
    if (record->target_stable_id > 0) {
      OwnedItem target;
      Status status = GetItemByStableIdAndWait(store_, context_, &target, record->target_stable_id);
      if (status != SUCCESS) return status;
      if (!target) return UNAVAILABLE_RESOURCE;
      request_->set_stable_id(record->target_stable_id);
      // The id has to move along with the stable id, since ProcessRequest looks the item up by id
      // again.
      request_->set_id(target->id());
      return ProcessRequest(false);
    }
    return ProcessUpdateRequest(item);
  }

  // Builds the item and its content entry, persists it, then queues the create. The parent's
  // refusal is tested before anything is written for the item, so a refused create uses up only
  // two counter values.
  Status ProcessCreateRequest() {
    BRANNIC_SYNC_CHECK(metrics_, "ProcessCreateRequest", !request_->has_id());
    int64_t stable_id = 0;
    // Two values are taken at once: a counter answer of 42 makes 42 the stable id and 41 the
    // content cache id. The stable id must exceed 1, because a content cache id of 0 or below
    // counts as none, as in InsertLocalOperation.
    Status status = IncrementLocalCounterAndWait(store_, context_, &stable_id, 2);
    if (status != SUCCESS) return status;
    BRANNIC_SYNC_CHECK(metrics_, "GenerateItemIds", stable_id > 1);
    const int64_t content_cache_id = stable_id - 1;

    std::string item_id;
    // A pre-generated id is used as it stands, and its absence is an error once the option asks
    // for it. Otherwise the item is named after its stable id: 42 gives the local prefix followed
    // by 42.
    if (options_.use_pregenerated_ids) {
      if (pregenerated_item_id_.empty()) {
        BRANNIC_LOG(ERROR, "Missing pre-generated item ID");
        return INVALID_ARGUMENT;
      }
      item_id = pregenerated_item_id_;
    } else {
      item_id = kLocalIdPrefix + std::to_string(stable_id);
    }

    OwnedItem parent;
    // The parent is read only when there is exactly one. With none, with several, or with one the
    // store reports as unavailable, the capability check is skipped and the create goes on.
    if (request_->parent_size() == 1) {
      status = GetItemAndWait(store_, context_, &parent, request_->parent(0));
      if (status == UNAVAILABLE_RESOURCE) {
        parent.reset();
      } else if (status != SUCCESS) {
        return status;
      }
    }
    const bool team_fenwel_parent = parent && parent->has_team_fenwel_id();
    if (parent) {
      if (Refused(*parent, &Capabilities::has_can_add_children, &Capabilities::can_add_children)) {
        return PERMISSION_DENIED;
      }
      if (team_fenwel_parent) {
        BRANNIC_SYNC_CHECK(metrics_, "ProcessCreateRequest", parent->has_team_fenwel_stable_id());
      }
    }

    Item item;
    if (request_->is_team_fenwel()) {
      item = ItemFromCreateTeamFenwelRequest(*request_, item_id, services_.clock);
      // The new item's team_fenwel_stable_id is its own stable id. Such an item is not expected
      // under a parent that has a team_fenwel_id, which the check below records.
      item.set_team_fenwel_stable_id(stable_id);
      BRANNIC_SYNC_CHECK(metrics_, "ProcessCreateRequest", !team_fenwel_parent);
    } else if (!ItemFromCreateRequest(*request_, item_id, &item, services_.clock)) {
      BRANNIC_SYNC_CHECK(metrics_, "ProcessCreateRequest", false);
      return kRequestNotApplicable;
    }
    // A create inside a team_fenwel takes both ids from the parent, as CheckMove does for an item
    // moved there.
    if (team_fenwel_parent) {
      item.set_team_fenwel_id(parent->team_fenwel_id());
      item.set_team_fenwel_stable_id(parent->team_fenwel_stable_id());
    }
    item.mutable_offline_data()->set_created_on_device(true);
    item.set_stable_id(stable_id);
    SetContentCacheId(content_cache_id, &item);
    SetLocalContentProperties(0, NowMs(), &item);

    local_operation_.set_item_id(item_id);
    local_operation_.set_stable_id(stable_id);
    *local_operation_.mutable_final_item() = item;
    // prefetched_id is set only for an id that was not built from the local counter.
    if (!StartsWithLocalPrefix(item_id)) local_operation_.set_prefetched_id(item_id);

    status = CreateContentEntry(content_cache_id);
    if (status != SUCCESS) return status;
    // Has to run after final_item is set and before PersistCreatedItem copies it. The parent
    // update further down reads the same stable ids and would otherwise find none from this step.
    status = SetFinalItemParentStableIds();
    if (status != SUCCESS) return status;
    Item persisted;
    status = PersistCreatedItem(&persisted);
    if (status != SUCCESS) return status;
    status =
        UpdateParentsLogged(ParentStableIds(local_operation_.final_item()), "ProcessCreateRequest");
    if (status != SUCCESS) return status;
    return InsertLocalOperation(&persisted);
  }

  // A cache that stores nothing answers UNSUPPORTED: the item then has no cached content.
  Status CreateContentEntry(int64_t content_cache_id) {
    ContentCache* cache = services_.content_cache;
    if (cache == nullptr) return SUCCESS;
    if (context_->cancelled()) return INTERRUPTED;
    ContentCache::Handle handle = 0;
    Status status =
        OpenForWriteAndWait(cache, services_.task_runner, context_, content_cache_id, &handle);
    if (status == UNSUPPORTED) return SUCCESS;
    if (status != SUCCESS) return status;
    status = CloseReaderAndWait(cache, services_.task_runner, context_, handle);
    return status == INTERRUPTED ? INTERRUPTED : SUCCESS;
  }

  // Adds the local-only properties to a copy and gives back the item as the store returns it.
  // ProcessCreateRequest passes that on to InsertLocalOperation, which puts it in place of
  // final_item.
  Status PersistCreatedItem(Item* persisted) {
    Item item = local_operation_.final_item();
    if (KeepsLocalTitles()) SetLocalOnlyStringProperty(kLocalTitleKey, item.title(), &item);
    // The item is still created on the device; the flag makes InsertLocalOperation keep it out of
    // the cloud queue. Folders are exempt.
    if (!IsFolder(item) && !IsUploadableTitle(item.title(), item)) {
      SetLocalOnlyBoolProperty(kDoNotUploadKey, true, &item);
    }
    OwnedItem stored;
    Status status = PersistItemAndWait(store_, context_, &stored, item, PersistOptions(), false);
    if (status != SUCCESS) return status;
    *persisted = stored ? std::move(*stored) : item;
    status = MarkStableIdAsLocal(persisted->stable_id());
    if (status != SUCCESS) return status;
    if (IsFolder(*persisted)) {
      // The new folder is known to be empty: listing it needs no cloud call.
      fenwel::ds::ItemQueryRequest children;
      children.add_parent()->set_id(persisted->id());
      LocalStore* store = store_;
      status = CallAndWait<>(context_, [store, &children](auto answer) {
        store->StoreQuery(children, true, 0, std::move(answer));
      });
      if (status != SUCCESS) return status;
    }
    return SUCCESS;
  }

  Status MarkStableIdAsLocal(int64_t stable_id) {
    LocalStore* store = store_;
    return CallAndWait<>(context_, [store, stable_id](auto answer) {
      store->MarkStableIdAsLocal(stable_id, true, std::move(answer));
    });
  }

  // Creates the copy as a new local item with its own ids and content entry, then queues the copy
  // operation, followed by an upload when the source has unsent bytes and the copy holds them.
  Status ProcessCopyRequest(const Item& source) {
    Item copy = source;
    // A new file: a change queued to it before the cloud makes it must not name the source's.
    copy.clear_etag();
    copy.clear_version();
    if (request_->has_title()) copy.set_title(request_->title());
    // Without parents in the request the copy keeps those of its source.
    if (request_->parent_size() > 0) {
      copy.clear_parent();
      for (const std::string& parent : request_->parent()) copy.add_parent(parent);
    }
    local_operation_.set_source_item_id(source.id());
    local_operation_.set_source_item_stable_id(source.stable_id());
    int64_t stable_id = 0;
    Status status = IncrementLocalCounterAndWait(store_, context_, &stable_id, 2);
    if (status != SUCCESS) return status;
    // As in a create, the two ids are neighbours: a stable id of 42 goes with content cache id 41.
    status = TakeOwnContent(source, stable_id - 1, &copy);
    if (status != SUCCESS) return status;
    // The cloud makes a copy from its source's cloud bytes. While the source has bytes on their
    // way (a queued upload sends the source's entry as it is when it goes), those are not the
    // bytes copied: the copy then uploads its own entry after it is made. One transaction queues
    // both, so a kill keeps either both or neither.
    const bool source_unsent = HasUnsentBytes(source, *queue_);
    if (source_unsent) {
      // The cloud copies the source's bytes as it holds them when it makes the copy, which the
      // source's checksum and size now need not be.
      copy.clear_md5_checksum();
      copy.clear_file_size();
    }
    // An upload of its own needs both a source with unsent bytes and an entry belonging to the
    // copy. TakeOwnContent stores that entry only after copying through the cache, so the cache
    // pointer is set whenever this is true.
    const bool unsent = source_unsent && HasContentCacheId(copy);
    if (unsent) {
      // Bytes the cloud does not hold yet, as a write's.
      SetLocalContentSize(services_.content_cache->GetSize(stable_id - 1), &copy);
      SetLocalContentModifiedDate(services_.clock->WallMicros() / 1000, &copy);
    }
    copy.set_id(kLocalIdPrefix + std::to_string(stable_id));
    copy.set_stable_id(stable_id);
    local_operation_.set_item_id(copy.id());
    local_operation_.set_stable_id(stable_id);
    *local_operation_.mutable_final_item() = std::move(copy);
    status = SetFinalItemParentStableIds();
    if (status != SUCCESS) return status;
    PersistItemsOptions persist;
    // Fixed here, unlike in the other branches, which take generate_local_titles from the options:
    // the copy may share its title and its parents with the source.
    persist.generate_local_titles = true;
    persist.notify_changes = true;
    OwnedItem stored;
    status = PersistItemAndWait(store_, context_, &stored, local_operation_.final_item(), persist,
                                false);
    if (status != SUCCESS) return status;
    Item persisted = stored ? std::move(*stored) : local_operation_.final_item();
    status = MarkStableIdAsLocal(stable_id);
    if (status != SUCCESS) return status;
    // The copy operation goes in first, since QueueOwnUpload adds the upload only if it finds an
    // operation for the copy already in the queue.
    status = InsertLocalOperation(&persisted);
    if (status != SUCCESS || !unsent) return status;
    return QueueOwnUpload(persisted);
  }

  Status QueueOwnUpload(const Item& copy) {
    LocalContentEntry own;
    if (!LoadContentEntry(copy, &own) || IsDoNotUpload(copy)) return SUCCESS;
    // A copy dropped or kept local has no copy operation to follow.
    if (queue_->GetOperationsForItem(copy.stable_id()).empty()) return SUCCESS;
    // The delta holds just the upload, without an item, and names the copy by its stable id
    // because the cloud has not made the copy yet.
    Operation delta;
    delta.set_stable_id(copy.stable_id());
    ContentUpload* upload = delta.mutable_content_upload();
    upload->set_opaque_text_12(GetLocalTitle(copy));
    upload->mutable_content_entry()->set_id(own.id());
    return AddLocalOperation(0, false, &delta, queue_, services_.content_cache,
                             services_.transaction_helper, metrics_, nullptr, services_.clock);
  }

  // The copy keeps none of the source's content bookkeeping: a write to either would reach the
  // other through a shared entry. The source's cached bytes go into `content_cache_id`; the copy
  // has no revision of its own until the cloud makes it.
  Status TakeOwnContent(const Item& source, int64_t content_cache_id, Item* copy) {
    // The item started as a full copy of the source, so where these keys are set they still
    // describe the source's content. They have to go before an entry of the copy's own is stored.
    for (const char* key : {kContentEntryKey, kInactiveContentEntriesKey, kLocalContentSizeKey,
                            kLocalContentModifiedDateKey, kStaleRevisionIdKey, kSwapStableIdKey,
                            kDirtyHandleKey, kUnsavedWritesKey, kPinnedKey}) {
      RemoveLocalOnlyProperty(key, copy);
    }
    copy->clear_head_revision_id();
    ContentCache* cache = services_.content_cache;
    // With no cache, no entry, an id of 0 or below, or nothing cached under it, there are no bytes
    // to take. The copy then goes on without an entry, which its caller has to test for.
    LocalContentEntry held;
    if (cache == nullptr || !LoadContentEntry(source, &held) || held.id() <= 0 ||
        !cache->IsCached(held.id())) {
      return SUCCESS;
    }
    if (context_->cancelled()) return INTERRUPTED;
    int64_t copied = 0;
    const Status status = CopyContentEntryAndWait(cache, services_.task_runner, context_, held.id(),
                                                  content_cache_id, &copied);
    if (status == INTERRUPTED) return INTERRUPTED;
    // Without the bytes the copy is still made in the cloud, which brings them.
    if (status != SUCCESS) return SUCCESS;
    // The new entry carries only its id; the other fields of the source's entry are not brought
    // over.
    LocalContentEntry own;
    own.set_id(content_cache_id);
    StoreContentEntry(own, copy);
    return SUCCESS;
  }

  // Deletes the item in the store, touches its parents and queues the deletion.
  // InsertLocalOperation gets no item, so initial_item is what records the item as it was.
  Status ProcessDeleteRequest(const Item& item) {
    if (Refused(item, &Capabilities::has_can_delete, &Capabilities::can_delete)) {
      return PERMISSION_DENIED;
    }
    local_operation_.set_item_id(item.id());
    local_operation_.set_stable_id(item.stable_id());
    *local_operation_.mutable_initial_item() = item;
    // The store call gets a clone through a pointer it can take over, because InsertLocalOperation
    // still reads request_ afterwards.
    auto request = std::make_unique<MutateItemRequest>(*request_);
    BRANNIC_SYNC_CHECK(metrics_, "ProcessDeleteRequest",
                       request_->type() == MutateItemRequest::DELETE);
    request->set_type(MutateItemRequest::DELETE);
    request->set_is_tombstone(true);
    if (IsTeamFenwelRoot(item)) request->set_is_team_fenwel(true);
    Status status = DeleteItemAndWait(store_, context_, &request, true);
    if (status != SUCCESS) return status;
    status = UpdateParentsLogged(ParentStableIds(item), "ProcessDeleteRequest");
    if (status != SUCCESS) return status;
    return InsertLocalOperation(nullptr);
  }

  // There are two sets of rules: a request with is_team_fenwel is checked field by field against
  // the table, another one only for trashing and for a new title. Absent capabilities refuse
  // nothing.
  Status CheckCapabilitiesForUpdate(const Item& item) {
    const char* id = item.id().c_str();
    if (request_->is_team_fenwel()) {
      // Pairs a requested change with the accessors of the capability it needs, so one loop serves
      // the whole table. Each message must take the item id as its single %s argument.
      struct Rule {
        bool asked;
        bool (Capabilities::*has)() const;
        bool (Capabilities::*get)() const;
        const char* message;
      };
      const Rule rules[] = {
          {request_->has_title(), &Capabilities::has_can_rename, &Capabilities::can_rename,
           "can_rename capability missing on %s"},
          {request_->has_restriction_1(),
           &Capabilities::has_can_change_copy_requires_writer_permission_restriction,
           &Capabilities::can_change_copy_requires_writer_permission_restriction,
           "can_change_copy_requires_writer_permission_restriction capability missing on %s"},
          {request_->has_restriction_2(),
           &Capabilities::has_can_change_disallow_fenwel_file_stream_restriction,
           &Capabilities::can_change_disallow_fenwel_file_stream_restriction,
           "can_change_disallow_fenwel_file_stream_restriction capability missing on %s"},
          {request_->has_restriction_3(),
           &Capabilities::has_can_change_domain_users_only_restriction,
           &Capabilities::can_change_domain_users_only_restriction,
           "can_change_domain_users_only_restriction capability missing on %s"},
          {request_->has_restriction_4(),
           &Capabilities::has_can_change_team_members_only_restriction,
           &Capabilities::can_change_team_members_only_restriction,
           "can_change_team_members_only_restriction capability missing on %s"},
      };
      for (const Rule& rule : rules) {
        if (rule.asked && Refused(item, rule.has, rule.get)) {
          BRANNIC_LOG(ERROR, rule.message, id);
          return PERMISSION_DENIED;
        }
      }
      return SUCCESS;
    }
    // Trashing with opaque_value_48 present skips the can_trash test; the title test below still
    // applies.
    if (request_->trashed() && !request_->has_opaque_value_48() &&
        Refused(item, &Capabilities::has_can_trash, &Capabilities::can_trash)) {
      BRANNIC_LOG(ERROR, "can_trash capability missing on %s", id);
      return PERMISSION_DENIED;
    }
    if (request_->has_title() &&
        Refused(item, &Capabilities::has_can_edit, &Capabilities::can_edit)) {
      BRANNIC_LOG(ERROR, "Request to update title of non-editable item denied.");
      return PERMISSION_DENIED;
    }
    return SUCCESS;
  }

  // Merges the request into a copy of the item, checks the result, then persists and queues it.
  // initial_item keeps the state before and final_item the state after. The helpers in between
  // edit final_item in place, so it has to be set before they run.
  Status ProcessUpdateRequest(const Item& item) {
    // AfterPendingSwap can lead here with another request type, and the capability rules are
    // applied to updates only.
    if (request_->type() == MutateItemRequest::UPDATE) {
      Status status = CheckCapabilitiesForUpdate(item);
      if (status != SUCCESS) return status;
    }
    Item merged = item;
    if (!MergeMutateRequestIntoItem(*request_, &merged)) {
      BRANNIC_LOG(ERROR, "Could not merge mutate request into item");
      return kRequestNotApplicable;
    }
    // An item without parents becomes a tombstone when it is explicitly unsubscribed; an unset
    // subscribed field is not enough.
    if (merged.parent_size() == 0 && merged.has_subscribed() && !merged.subscribed()) {
      merged.set_is_tombstone(true);
    }
    SetLocalOnlyInt64Property(kModifiedDateKey, NowMs(), &merged);
    local_operation_.set_item_id(item.id());
    *local_operation_.mutable_initial_item() = item;
    local_operation_.set_stable_id(item.stable_id());
    *local_operation_.mutable_final_item() = std::move(merged);
    if (request_->has_opaque_value_48()) {
      local_operation_.set_opaque_value_21(request_->opaque_value_48());
    }
    MaybeMarkItemAsDoNotUpload();
    if (request_->has_confirmed()) local_operation_.set_opaque_flag_24(request_->confirmed());
    // Runs before the item is persisted, so a refused move leaves the stored item as it was. It
    // gets the mutable item because it also rewrites the team_fenwel ids.
    Status status = CheckMove(item, local_operation_.mutable_final_item());
    if (status != SUCCESS) return status;
    status = SetFinalItemParentStableIds();
    if (status != SUCCESS) return status;
    if (request_->update_viewed_date() || local_operation_.opaque_flag_11()) {
      local_operation_.set_opaque_flag_11(true);
      MarkItemViewed(local_operation_.mutable_final_item(), services_.clock);
    }
    const bool local_only = IsLocalOnlyUpdate(*request_);
    BRANNIC_SYNC_CHECK(metrics_, "ProcessUpdateRequest", local_operation_.has_initial_item());

    Item copy = local_operation_.final_item();
    if (KeepsLocalTitles() && request_->has_title()) {
      // The merged title is kept as a local property first, because the next line may replace it
      // with the platform's display title.
      SetLocalOnlyStringProperty(kLocalTitleKey, copy.title(), &copy);
      if (services_.platform != nullptr) copy.set_title(services_.platform->GetDisplayTitle(copy));
    }
    PersistItemsOptions persist;
    persist.generate_local_titles = options_.generate_local_titles;
    persist.skip_folder_parent_map_update = local_only;
    // An item the store could not deliver is written here from a bare one, and that raises no
    // change notice.
    persist.notify_changes = !item_unknown_;
    OwnedItem stored;
    status = PersistItemAndWait(store_, context_, &stored, copy, persist, false);
    if (status != SUCCESS) return status;
    Item persisted = stored ? std::move(*stored) : std::move(copy);

    // Old and new parents are both touched: a move from 5 to 8 gives {5, 8}, while a rename under
    // 5 gives {5} once, as the set drops repeats.
    std::set<int64_t> parents = ParentStableIds(item);
    for (int64_t id : local_operation_.final_item().parent_stable_id()) parents.insert(id);
    status = UpdateParentsLogged(parents, "ProcessUpdateRequest");
    if (status != SUCCESS) return status;
    return InsertLocalOperation(&persisted);
  }

  // A file made on the device that gets a title the platform will not upload never reaches the
  // cloud: its queued operations go and its content stays.
  void MaybeMarkItemAsDoNotUpload() {
    Item* merged = local_operation_.mutable_final_item();
    if (!request_->has_title() || IsFolder(*merged) ||
        IsUploadableTitle(merged->title(), *merged)) {
      return;
    }
    // Looks first and erases later: no operation may go until the whole list has shown that no
    // queued create might have reached the cloud.
    bool queued_create = false;
    for (OperationQueue::Position position : queue_->GetOperationsForItem(merged->stable_id())) {
      if (position->state() != Operation::QUEUED ||
          GetOperationType(*position) != METADATA_CREATE_OR_COPY) {
        continue;
      }
      // The cloud may hold the file already: the rename goes to it as to any cloud file's.
      if (IsCreateTheCloudMayHaveMade(*position)) return;
      queued_create = true;
    }
    // Without a create or copy still waiting in the queue, the file is left unflagged and the
    // rename is handled like other updates.
    if (!queued_create) return;
    SetLocalOnlyBoolProperty(kDoNotUploadKey, true, merged);
    const int64_t content_cache_id = GetContentCacheId(*merged);
    if (content_cache_id > 0 && services_.content_cache != nullptr) {
      ContentCache* cache = services_.content_cache;
      // The lock waits for the commit. The callback holds the cache pointer and the id, not this,
      // because the CommitFlow ends together with RunCommitFlow.
      services_.transaction_helper->AddCommitCallback(
          [cache, content_cache_id] { cache->Lock(content_cache_id); });
    }
    for (OperationQueue::Position position : queue_->GetOperationsForItem(merged->stable_id())) {
      BRANNIC_SYNC_CHECK(metrics_, "MaybeMarkItemAsDoNotUpload",
                         position->state() == Operation::QUEUED);
      EraseOperationAndReleaseContent(position, queue_, services_.content_cache,
                                      services_.transaction_helper);
    }
  }

  // Checks a change of parents by comparing stable ids. From {1, 2} to {2, 3}, 1 is removed and 3
  // is added; 2 is in both, so it is neither loaded nor checked. Removed parents are asked first,
  // then the added ones.
  Status CheckMove(const Item& item, Item* merged) {
    const std::set<int64_t> old_parents = ParentStableIds(item);
    const std::set<int64_t> new_parents = ParentStableIds(*merged);
    std::set<int64_t> removed;
    std::set<int64_t> added;
    for (int64_t id : old_parents) {
      if (new_parents.count(id) == 0) removed.insert(id);
    }
    for (int64_t id : new_parents) {
      if (old_parents.count(id) == 0) added.insert(id);
    }
    if (removed.empty() && added.empty()) return SUCCESS;
    StableIdSet lookup(removed.begin(), removed.end());
    lookup.insert(added.begin(), added.end());
    StatusList statuses;
    OwnedItemList parents;
    Status status = GetItemsByStableIdAndWait(store_, context_, &statuses, &parents, lookup);
    if (status != SUCCESS) return status;
    // Cleared once the parents differ, and set again below only from an added parent that has a
    // team_fenwel_stable_id. Unchanged parents return above and leave both ids alone.
    merged->clear_team_fenwel_id();
    merged->clear_team_fenwel_stable_id();
    // Statuses and parents run in parallel. A parent that could not be loaded is passed over, so
    // it cannot refuse the move.
    auto loaded = [&](size_t i) {
      return i < statuses.size() && statuses[i] == SUCCESS && parents[i] != nullptr;
    };
    bool was_in_team_fenwel = false;
    // This pass must finish before the next one, which needs to know whether a removed parent was
    // already in a team_fenwel.
    for (size_t i = 0; i < parents.size(); ++i) {
      if (!loaded(i) || removed.count(parents[i]->stable_id()) == 0) continue;
      const Item& parent = *parents[i];
      if (parent.has_team_fenwel_stable_id()) was_in_team_fenwel = true;
      if (Refused(parent, &Capabilities::has_can_remove_children,
                  &Capabilities::can_remove_children)) {
        BRANNIC_LOG(INFO, "Can't remove children of %s.", parent.id().c_str());
        return PERMISSION_DENIED;
      }
    }
    for (size_t i = 0; i < parents.size(); ++i) {
      if (!loaded(i) || added.count(parents[i]->stable_id()) == 0) continue;
      const Item& parent = *parents[i];
      if (parent.has_team_fenwel_stable_id()) {
        merged->set_team_fenwel_stable_id(parent.team_fenwel_stable_id());
        merged->set_team_fenwel_id(parent.team_fenwel_id());
        // Two or more added parents are refused as soon as one of them is in a team_fenwel.
        if (added.size() > 1) {
          BRANNIC_LOG(INFO, "TF Items cannot be multi-parented.");
          return INVALID_ARGUMENT;
        }
        // The folder and ownership limits apply to an item coming from outside; one that leaves a
        // team_fenwel parent in the same change skips them.
        if (!was_in_team_fenwel) {
          if (IsFolder(item)) {
            BRANNIC_LOG(INFO, "Can't move folder %s into TF.", item.id().c_str());
            return CANT_MOVE_FOLDER_INTO_TF;
          }
          // Missing capabilities count as a no here, the opposite of Refused, so an unowned item
          // without them cannot enter.
          const bool may_move =
              item.has_capabilities() && item.capabilities().can_move_item_into_team_fenwel();
          if (!item.owned_by_me() && !may_move) {
            BRANNIC_LOG(INFO, "Can't move unowned item %s into TF.", item.id().c_str());
            return CANT_MOVE_UNOWNED_ITEM_INTO_TF;
          }
        }
      }
      if (Refused(parent, &Capabilities::has_can_add_children, &Capabilities::can_add_children)) {
        BRANNIC_LOG(INFO, "Can't add children to %s.", parent.id().c_str());
        return PERMISSION_DENIED;
      }
    }
    return SUCCESS;
  }

  // Rebuilds the stable parent ids from the parent ids as a whole. The old list is cleared only
  // after the store has answered, so a failure leaves it as it was.
  Status SetFinalItemParentStableIds() {
    Item* item = local_operation_.mutable_final_item();
    std::vector<std::string> parent_ids(item->parent().begin(), item->parent().end());
    std::vector<int64_t> stable_ids;
    Status status = MergeStableIdsAndWait(store_, context_, &stable_ids, std::move(parent_ids));
    if (status != SUCCESS) return status;
    item->clear_parent_stable_id();
    for (int64_t id : stable_ids) item->add_parent_stable_id(id);
    return SUCCESS;
  }

  // Parent dates are a side effect of the request: a failure to write them is logged and the
  // request still goes on. INTERRUPTED alone is passed back.
  Status UpdateParentsLogged(const std::set<int64_t>& parents, const char* function) {
    Status status = UpdateParentMetadata(StableIdSet(parents.begin(), parents.end()), store_,
                                         context_, services_.clock);
    if (status == INTERRUPTED) return status;
    if (status != SUCCESS) {
      BRANNIC_LOG_SITE(ERROR, kLogPath, function, __LINE__,
                       "Failed to update parent metadata with status %s",
                       Status_Name(status).c_str());
    }
    return SUCCESS;
  }

  // The item stays in the store for now, trashed and flagged. On success *item is replaced by the
  // stored form when one comes back, which QueueOperation then puts in the response.
  Status MarkItemDeleteOnStartup(Item* item) {
    if (services_.file_dance != nullptr) services_.file_dance->ForgetDanceCard(item->stable_id());
    SetLocalOnlyBoolProperty(kDeleteItemOnStartupKey, true, item);
    SetLocalOnlyBoolProperty(kDoNotUploadKey, true, item);
    item->set_trashed(true);
    OwnedItem stored;
    Status status = PersistItemAndWait(store_, context_, &stored, *item, PersistOptions(), false);
    if (status == SUCCESS && stored) *item = std::move(*stored);
    return status;
  }

  // Whether the item's queued operations leave room for this one.
  Status CheckQueuedOperations() {
    BRANNIC_SYNC_CHECK(metrics_, "ValidateOperation", local_operation_.has_stable_id());
    // Two cases conflict: a queued delete, after which nothing may follow, and a create or copy
    // for a stable id that already has an operation of whatever type.
    for (OperationQueue::Position queued :
         queue_->GetOperationsForItem(local_operation_.stable_id())) {
      BRANNIC_SYNC_CHECK(metrics_, "ValidateOperation",
                         queued->stable_id() == local_operation_.stable_id());
      if (GetOperationType(*queued) == METADATA_DELETE) {
        BRANNIC_LOG_SITE(ERROR, kLogPath, "ValidateOperation", __LINE__,
                         "Cannot mutate an item that has been deleted");
        return kConflictsWithQueuedOperations;
      }
      if (GetOperationType(local_operation_) == METADATA_CREATE_OR_COPY) {
        BRANNIC_LOG_SITE(ERROR, kLogPath, "ValidateOperation", __LINE__,
                         "Cannot create an item twice");
        return kConflictsWithQueuedOperations;
      }
    }
    return SUCCESS;
  }

  // The common end of the branches. An item kept off the cloud or a local-only update finishes
  // locally, and the rest is queued. A delete passes null, which leaves local_path false.
  Status InsertLocalOperation(Item* item) {
    bool local_path = false;
    if (item != nullptr) {
      *local_operation_.mutable_final_item() = *item;
      const int64_t content_cache_id = GetContentCacheId(*item);
      const bool local = IsDoNotUpload(*item);
      ContentCache* cache = services_.content_cache;
      if (content_cache_id > 0 && cache != nullptr) {
        // With a content entry there are three cases: flagged do-not-upload and not trashed locks
        // the content and stays local; trashed unlocks it and stays local only if flagged;
        // unflagged and not trashed leaves the lock alone and goes to the queue.
        if (!request_->trashed() && local) {
          cache->Lock(content_cache_id);
          local_path = true;
        } else if (request_->trashed()) {
          cache->Unlock(content_cache_id);
          local_path = local;
        }
      } else {
        local_path = local;
      }
    }
    if (!local_path && !IsLocalOnlyUpdate(*request_)) return QueueOperation(item);
    return FinishLocalOnly();
  }

  // Merges the operation into the queue and fills the response. There are three successful
  // endings: the merge dropped the item, a swap was executed, or the operation simply stands in
  // the queue.
  Status QueueOperation(Item* item) {
    Status status = CheckQueuedOperations();
    if (status != SUCCESS) return status;
    // The queue gets a copy with its cloud ids cleared, while local_operation_ stays unchanged for
    // the response below.
    Operation delta = local_operation_;
    ClearCloudIdsFromOperation(&delta);
    bool item_dropped = false;
    status = AddLocalOperation(options_.recent_create_window_ms, options_.collapse_moves, &delta,
                               queue_, services_.content_cache, services_.transaction_helper,
                               metrics_, &item_dropped, services_.clock);
    if (status != SUCCESS) {
      BRANNIC_SYNC_CHECK(metrics_, "InsertLocalOperation", !item_dropped);
      BRANNIC_LOG(ERROR, "Could not merge local operation into operation queue: %s",
                  Status_Name(status).c_str());
      return status;
    }
    if (item_dropped) {
      BRANNIC_SYNC_CHECK(metrics_, "InsertLocalOperation", item);
      if (item == nullptr) return SUCCESS;
      // Marking comes before the response is filled, so the caller is shown the item in its
      // trashed and flagged state.
      status = MarkItemDeleteOnStartup(item);
      if (status != SUCCESS) return status;
      SetSuccess(response_);
      response_->set_item_id(item->id());
      response_->set_stable_id(item->stable_id());
      *response_->mutable_item() = *item;
      return SUCCESS;
    }
    if (services_.file_dance != nullptr && item != nullptr) {
      bool swap_executed = false;
      SwapRecord record;
      status = services_.file_dance->ProcessCreatedItem(*item, *request_, queue_,
                                                        services_.transaction_helper,
                                                        &swap_executed, &record, context_);
      if (status != SUCCESS) return status;
      if (swap_executed) {
        BRANNIC_SYNC_CHECK(metrics_, "InsertLocalOperation", !record.item_changes.empty());
        SetSuccess(response_);
        // The response describes the first change that is not a trashed item. This has to run
        // before item_changes is moved into the collector.
        for (const auto& change : record.item_changes) {
          if (change->has_item() && change->item().trashed()) continue;
          response_->set_item_id(change->item_id());
          response_->set_stable_id(change->stable_id());
          if (change->has_item()) *response_->mutable_item() = change->item();
          if (change->has_opaque_text_5()) response_->set_opaque_text_11(change->opaque_text_5());
          if (change->has_opaque_text_6()) response_->set_opaque_text_12(change->opaque_text_6());
          break;
        }
        if (services_.change_collector != nullptr) {
          AppendItemsFlaggingMembers(services_.change_collector, std::move(record.item_changes));
        }
        return SUCCESS;
      }
    }
    SetSuccess(response_);
    response_->set_item_id(local_operation_.item_id());
    response_->set_stable_id(local_operation_.stable_id());
    if (local_operation_.has_final_item()) {
      *response_->mutable_item() = local_operation_.final_item();
    }
    return SUCCESS;
  }

  // Nothing goes to the cloud; a queued create still learns the file's local dates.
  Status FinishLocalOnly() {
    if (request_->type() == MutateItemRequest::UPDATE && local_operation_.has_final_item()) {
      const Item& final_item = local_operation_.final_item();
      const fenwel::ds::LocalOnlyProperty* crtime = FindLocalProperty(kCrtimeKey, final_item);
      const bool has_mtime = HasLocalContentModifiedDate(final_item);
      const int64_t mtime = GetLocalContentModifiedDate(final_item);
      if (crtime != nullptr || has_mtime) {
        for (OperationQueue::Position queued :
             queue_->GetOperationsForItem(local_operation_.stable_id())) {
          // Only a create or copy still waiting is given the dates; an operation in another state
          // or of another type is passed over.
          if (queued->state() != Operation::QUEUED ||
              GetOperationType(*queued) != METADATA_CREATE_OR_COPY) {
            continue;
          }
          // The delta starts from the queued item itself, so that it differs from it in the dates
          // alone.
          Operation delta;
          *delta.mutable_final_item() = queued->final_item();
          if (crtime != nullptr && crtime->has_int64_value() &&
              crtime->int64_value() != kUnsetCrtime) {
            delta.mutable_final_item()->set_create_date_millis(crtime->int64_value());
          }
          if (has_mtime) delta.mutable_final_item()->set_modified_date_millis(mtime);
          Status status = queue_->AddOperation(queued, std::move(delta));
          if (status != SUCCESS) return status;
        }
        if (has_mtime && services_.content_contexts != nullptr) {
          ContentContextCache* contexts = services_.content_contexts;
          const int64_t stable_id = local_operation_.stable_id();
          // The callback may run when this object is gone, so it captures values and not this. A
          // successful Acquire is matched by Release; with a null context there is nothing to
          // update and nothing to release.
          services_.transaction_helper->AddCommitCallback([contexts, stable_id, mtime] {
            std::shared_ptr<ContentContextImpl> context = contexts->Acquire(stable_id);
            if (!context) return;
            context->modified_time_ms = mtime;
            contexts->Release(stable_id);
          });
        }
      }
    }
    SetSuccess(response_);
    response_->set_item_id(local_operation_.item_id());
    response_->set_stable_id(local_operation_.stable_id());
    BRANNIC_SYNC_CHECK(metrics_, "InsertLocalOperation", local_operation_.has_final_item());
    if (local_operation_.has_final_item()) {
      // An item with nothing but its two ids tells the caller nothing more than the response
      // already does, so it is compared with exactly such an item and left out when equal.
      Item bare;
      bare.set_id(local_operation_.final_item().id());
      bare.set_stable_id(local_operation_.stable_id());
      if (!ItemsEqual(local_operation_.final_item(), bare)) {
        *response_->mutable_item() = local_operation_.final_item();
      }
    }
    return SUCCESS;
  }

  CommitOptions options_;
  // Read only when options_.use_pregenerated_ids is set, and an empty value is an error then.
  std::string pregenerated_item_id_;
  CommitFlowServices services_;
  LocalStore* store_;
  OperationQueue* queue_;
  MetricsDelegate* metrics_;
  // Filled in by the branch for the request type, then read by QueueOperation and FinishLocalOnly.
  Operation local_operation_;
  // Owned and rewritten in place: the ids are merged at the start, and a swap can point it at
  // another item.
  std::unique_ptr<MutateItemRequest> request_;
  MutateItemResponse* response_;
  ExecutionContext* context_;
  // Set when a local-only update names an item the store could not deliver; ProcessUpdateRequest
  // then turns off the change notice.
  bool item_unknown_ = false;
};

}  // namespace

// The flow lives on the stack of this call, so callbacks it registers on the transaction must not
// refer to it.
Status RunCommitFlow(std::unique_ptr<MutateItemRequest> request, const CommitOptions& options,
                     const std::string& pregenerated_item_id, const CommitFlowServices& services,
                     MutateItemResponse* response, ExecutionContext* context) {
  static const Location site("RunCommitFlow", kLogPath, __LINE__);
  if (services.metrics != nullptr) services.metrics->Attach(site);
  CommitFlow flow(std::move(request), options, pregenerated_item_id, services, response, context);
  return flow.Run();
}

// Stamps the listed items with the current time as their local content date and writes them in one
// call. Items that cannot be loaded are skipped, and when none is left the result is SUCCESS
// without a write.
Status UpdateParentMetadata(const std::unordered_set<int64_t>& stable_ids, LocalStore* local_store,
                            ExecutionContext* context, Clock* clock) {
  StatusList statuses;
  OwnedItemList items;
  Status status = GetItemsByStableIdAndWait(local_store, context, &statuses, &items, stable_ids);
  if (status != SUCCESS) return status;
  const int64_t now_ms = clock->WallMicros() / 1000;
  OwnedItemList selected;
  for (size_t i = 0; i < items.size() && i < statuses.size(); ++i) {
    if (statuses[i] != SUCCESS || !items[i]) continue;
    SetLocalContentModifiedDate(now_ms, items[i].get());
    // Team space roots are not written.
    if (items[i]->team_fenwel_id() != items[i]->id()) selected.push_back(std::move(items[i]));
  }
  if (selected.empty()) return SUCCESS;
  PersistItemsOptions persist;
  persist.generate_local_titles = true;
  // Only dates change here, so the folder map can stay as it is.
  persist.skip_folder_parent_map_update = true;
  persist.notify_changes = true;
  StatusList persisted_statuses;
  OwnedItemList persisted;
  return CallAndWait<StatusList, OwnedItemList>(
      context,
      [local_store, &selected, persist](auto answer) {
        local_store->PersistItems(std::move(selected), persist, false, std::move(answer));
      },
      &persisted_statuses, &persisted);
}

}  // namespace brannic
