/*
 * Classifies queued operations, turns them into cloud requests, and decides how a new local change
 * joins the queue. GetOperationType reads an operation's kind from the parts it carries, and most
 * decisions here start from that answer. Inside the queue, items are named by stable ids;
 * MergeItemIdsIntoOperation adds the cloud ids that ValidateOperation copies into a request, and
 * ClearCloudIdsFromOperation strips them again. AddLocalOperation appends, merges or drops a
 * change, and keeps the content cache's dirty counts in step with the queued uploads through
 * commit and rollback callbacks.
 */
#include "client/sync/operation_util.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/sync/synchronous_store_calls.h"

namespace brannic {

namespace {

constexpr char kLogPath[] = "sync/operation_util";

using fenwel::ds::Item;

// An item without a team space id is no team space root, even when its id is empty too.
bool IsOwnTeamFenwel(const Item& item) {
  return !item.team_fenwel_id().empty() && item.id() == item.team_fenwel_id();
}

// Distinct values in first-seen order.
template <typename Values, typename Add>
void AddDistinct(const Values& values, Add add) {
  // Linear search keeps the order of the field and needs nothing but equality of the values, at a
  // cost that grows with the square of the list's length.
  std::vector<typename std::decay_t<decltype(*values.begin())>> seen;
  for (const auto& value : values) {
    if (std::find(seen.begin(), seen.end(), value) != seen.end()) continue;
    seen.push_back(value);
    add(value);
  }
}

// Distinct values of `from` that `other` lacks.
template <typename Values, typename Add>
void AddMissing(const Values& from, const Values& other, Add add) {
  // Filters first and removes repeats after, so a value repeated in `from` is added once: from {a,
  // b, b} against {a}, `add` runs once, with b.
  std::vector<typename std::decay_t<decltype(*from.begin())>> kept;
  for (const auto& value : from) {
    if (std::find(other.begin(), other.end(), value) == other.end()) kept.push_back(value);
  }
  AddDistinct(kept, add);
}

// Sorts a copy, so the order of the operation's own links stays as it was, and equal values end up
// side by side where one pass finds them.
template <typename Values>
bool HasDuplicates(const Values& values) {
  std::vector<int64_t> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

// Copies a field when its value changed, or when the final item sets it and the initial one did
// not, even if the value equals the default. A field cleared since the initial state differs too
// and goes out as its default: starred true, then cleared, sends starred false. A field equal on
// both sides stays unset in the request.
void CopyChangedFields(const Item& initial, const Item& final_item, MutateItemRequest* request) {
#define BRANNIC_COPY_CHANGED(item_field, request_field)                 \
  if ((final_item.has_##item_field() && !initial.has_##item_field()) || \
      final_item.item_field() != initial.item_field()) {                \
    request->set_##request_field(final_item.item_field());              \
  }
  BRANNIC_COPY_CHANGED(title, title)
  BRANNIC_COPY_CHANGED(description, description)
  BRANNIC_COPY_CHANGED(starred, starred)
  BRANNIC_COPY_CHANGED(trashed, trashed)
  BRANNIC_COPY_CHANGED(explicitly_trashed, explicitly_trashed)
  BRANNIC_COPY_CHANGED(mime_type, mime_type)
  BRANNIC_COPY_CHANGED(create_date_millis, create_date_millis)
  BRANNIC_COPY_CHANGED(modified_date_millis, modified_date_millis)
  BRANNIC_COPY_CHANGED(modified_by_me_date_millis, modified_by_me_date_millis)
  BRANNIC_COPY_CHANGED(restricted, restricted)
  BRANNIC_COPY_CHANGED(folder_color, folder_color)
  BRANNIC_COPY_CHANGED(subscribed, subscribed)
  BRANNIC_COPY_CHANGED(is_tombstone, is_tombstone)
  BRANNIC_COPY_CHANGED(file_size, file_size)
  if ((final_item.has_content_modified_millis() && initial.content_modified_millis() == 0) ||
      final_item.content_modified_millis() != initial.content_modified_millis()) {
    // A zero initial time counts as not set here, even when the field is present, so a final item
    // carrying the field gets it sent. The macro used for the other fields looks at presence
    // instead.
    request->set_content_modified_millis(final_item.content_modified_millis());
  }
  BRANNIC_COPY_CHANGED(etag, etag)
  BRANNIC_COPY_CHANGED(version, version)
  BRANNIC_COPY_CHANGED(editable, editable)
  BRANNIC_COPY_CHANGED(folder_color_rgb, folder_color_rgb)
#undef BRANNIC_COPY_CHANGED
}

// Works in three cases. A final item without restrictions sends nothing, even if the initial one
// had some. With no initial restrictions, just the flags that are true are sent, since false is no
// change from having none. With both, a flag goes out when it differs or has newly become present,
// so turning one off sends an explicit false.
void CopyRestrictions(const Item& initial, const Item& final_item, MutateItemRequest* request) {
  if (!final_item.has_restrictions()) return;
  const fenwel::ds::Restrictions& now = final_item.restrictions();
  if (!initial.has_restrictions()) {
    if (now.copy_requires_writer_permission()) request->set_restriction_1(true);
    if (now.disallow_fenwel_file_stream()) request->set_restriction_2(true);
    if (now.domain_users_only()) request->set_restriction_3(true);
    if (now.team_members_only()) request->set_restriction_4(true);
    return;
  }
  const fenwel::ds::Restrictions& was = initial.restrictions();
#define BRANNIC_COPY_FLAG(flag, request_field)                               \
  if ((now.has_##flag() && !was.has_##flag()) || now.flag() != was.flag()) { \
    request->set_##request_field(now.flag());                                \
  }
  BRANNIC_COPY_FLAG(copy_requires_writer_permission, restriction_1)
  BRANNIC_COPY_FLAG(disallow_fenwel_file_stream, restriction_2)
  BRANNIC_COPY_FLAG(domain_users_only, restriction_3)
  BRANNIC_COPY_FLAG(team_members_only, restriction_4)
#undef BRANNIC_COPY_FLAG
}

}  // namespace

// Presence of the source field is not enough; its stable id must be positive. ValidateOperation
// treats a source that is present but not positive as neither a create nor a copy.
bool IsCopy(const Operation& operation) {
  return operation.has_source_item_stable_id() && operation.source_item_stable_id() > 0;
}

bool IsCreateTheCloudMayHaveMade(const Operation& operation) {
  if (GetOperationType(operation) != METADATA_CREATE_OR_COPY) return false;
  // A create's reserved id is no sign it went; a copy's file is.
  return operation.outcome_unknown() || (IsCopy(operation) && operation.has_prefetched_id());
}

// Writes to `delta` alone; the operation itself changes when the caller applies it. A copy with a
// prefetched id needs no mark, because IsCreateTheCloudMayHaveMade already answers true for it.
void MarkOutcomeUnknown(const Operation& operation, Operation* delta) {
  if (GetOperationType(operation) != METADATA_CREATE_OR_COPY) return;
  if (IsCopy(operation) && operation.has_prefetched_id()) return;
  delta->set_outcome_unknown(true);
}

// The entry's id and revision are compared first, so the cache is asked about an entry that exists
// and matches. The revision's full size is passed along so that a partly cached one does not
// count.
bool HoldsRevision(const LocalContentEntry& entry, const std::string& revision_id,
                   ContentCache* cache) {
  return entry.id() > 0 && entry.revision_id() == revision_id &&
         HoldsWhole(cache, entry.id(), entry.revision_size());
}

// The item's own property is tested before the queue is walked. An upload counts whatever its
// state, unlike in HasQueuedContentUploadForEntry, where it must still be QUEUED.
bool HasUnsentBytes(const Item& item, const OperationQueue& queue) {
  if (HasLocalProperty(kDirtyHandleKey, item)) return true;
  for (OperationQueue::Position position : queue.GetOperationsForItem(item.stable_id())) {
    if (GetOperationType(*position) == CONTENT_UPDATE) return true;
  }
  return false;
}

// The order of the tests matters: an upload may carry items as well, so it is recognised first.
// After that, a final item without an initial one is a create, both make an update, and no final
// item means a delete. An operation with neither item therefore also reads as a delete, which
// ValidateOperation has to refuse by itself.
OpType GetOperationType(const Operation& operation) {
  if (operation.has_content_upload() && operation.content_upload().has_content_entry()) {
    return CONTENT_UPDATE;
  }
  if (operation.has_final_item()) {
    return operation.has_initial_item() ? METADATA_UPDATE : METADATA_CREATE_OR_COPY;
  }
  return METADATA_DELETE;
}

Status ValidateOperation(const Operation& operation, MutateItemRequest* request) {
  const OpType type = GetOperationType(operation);
  if (!operation.has_initial_item() && !operation.has_final_item()) {
    BRANNIC_LOG(ERROR, "Operation has neither an initial item state nor a final item state.");
    return kOperationValidationFailed;
  }
  if (type == METADATA_CREATE_OR_COPY && !operation.final_item().has_mime_type()) {
    BRANNIC_LOG(ERROR, "Mime type unspecified for a create operation.");
    return kOperationValidationFailed;
  }
  if (!operation.has_stable_id()) {
    BRANNIC_LOG(ERROR, "Operation missing stable id.");
    return kOperationValidationFailed;
  }
  // An absent item reads as the default one with stable id 0, so the two ids are compared only
  // when both items are present. Otherwise a plain create or delete would seem to have mismatched
  // ids.
  const int64_t initial_id = operation.initial_item().stable_id();
  const int64_t final_id = operation.final_item().stable_id();
  if (operation.has_initial_item() && operation.has_final_item() && initial_id != final_id) {
    BRANNIC_LOG(ERROR, "Operation's initial item and final item have different stable ids.");
    return kOperationValidationFailed;
  }
  const int64_t item_stable_id = operation.has_initial_item() ? initial_id : final_id;
  if (operation.stable_id() != item_stable_id) {
    BRANNIC_LOG(ERROR, "Stable id on operation does not match id from item.");
    return kOperationValidationFailed;
  }

  // Every refusal lies above this point, so a caller's request is cleared only once it is certain
  // to be filled.
  request->Clear();
  request->set_stable_id(operation.stable_id());
  request->set_id(operation.item_id());
  const bool copy = operation.has_source_item_stable_id();
  switch (type) {
    case METADATA_DELETE:
      request->set_type(MutateItemRequest::DELETE);
      break;
    case METADATA_UPDATE:
      request->set_type(MutateItemRequest::UPDATE);
      break;
    case METADATA_CREATE_OR_COPY:
      if (!copy) {
        request->set_type(MutateItemRequest::CREATE);
      } else if (operation.source_item_stable_id() > 0) {
        request->set_type(MutateItemRequest::COPY);
      } else {
        // A source that is present but not positive leaves the request without a type, as a
        // content update does. The code below therefore tests has_type() before it compares the
        // type.
        request->clear_type();
      }
      break;
    case CONTENT_UPDATE:
      request->clear_type();
      break;
  }
  // A delete has no final item, so the team space flag comes from the initial one, and the request
  // is finished without any field comparison.
  if (type == METADATA_DELETE) {
    const Item& initial = operation.initial_item();
    if (IsOwnTeamFenwel(initial)) request->set_is_team_fenwel(true);
    return SUCCESS;
  }
  // A create sends its id a second time as the existing item id. A copy drops its own id and names
  // its source by both stable id and cloud id instead.
  if (request->has_type() && request->type() == MutateItemRequest::CREATE) {
    request->set_existing_item_id(operation.item_id());
  } else if (request->has_type() && request->type() == MutateItemRequest::COPY) {
    request->clear_id();
    request->set_source_stable_id(operation.source_item_stable_id());
    request->set_source_id(operation.source_item_id());
  }

  const Item& final_item = operation.final_item();
  // Compared with the empty default item, every field the final item sets counts as changed, so a
  // create sends them all while an update sends its differences.
  const Item& initial =
      type == METADATA_CREATE_OR_COPY ? Item::default_instance() : operation.initial_item();
  if (type == METADATA_CREATE_OR_COPY) {
    AddDistinct(final_item.parent(), [&](const std::string& id) { request->add_parent(id); });
    AddDistinct(final_item.parent_stable_id(),
                [&](int64_t id) { request->mutable_parent_stable_id()->Add(id); });
  } else {
    // Parents go out as a difference in each direction, so one that stays is not mentioned: from
    // {A, B} to {B, C} adds C and removes A. Cloud ids and stable ids are compared separately, so
    // the cloud ids must already be filled in on both items for their lists to agree with the
    // stable ones.
    AddMissing(final_item.parent(), initial.parent(),
               [&](const std::string& id) { request->add_add_parent(id); });
    AddMissing(initial.parent(), final_item.parent(),
               [&](const std::string& id) { request->add_remove_parent(id); });
    AddMissing(final_item.parent_stable_id(), initial.parent_stable_id(),
               [&](int64_t id) { request->add_add_parent_stable_id(id); });
    AddMissing(initial.parent_stable_id(), final_item.parent_stable_id(),
               [&](int64_t id) { request->add_remove_parent_stable_id(id); });
  }
  if (IsOwnTeamFenwel(final_item)) request->set_is_team_fenwel(true);
  CopyChangedFields(initial, final_item, request);
  const std::string& root_text = final_item.team_fenwel_root_data().background_image_id();
  if (root_text != initial.team_fenwel_root_data().background_image_id()) {
    request->set_team_fenwel_text(root_text);
  }
  CopyRestrictions(initial, final_item, request);
  // Spaces are copied whole from the final item, without comparison to the initial one, so an
  // update repeats them even when they did not change.
  for (const fenwel::ds::SpaceSpec& space : final_item.spaces()) *request->add_spaces() = space;
  if (operation.has_opaque_flag_11()) request->set_update_viewed_date(operation.opaque_flag_11());
  if (operation.has_request_descriptor()) {
    request->mutable_request_descriptor()->MergeFrom(operation.request_descriptor());
  }
  if (operation.has_opaque_flag_24()) request->set_confirmed(operation.opaque_flag_24());
  return SUCCESS;
}

// Compares serialized bytes, so a field set to its default on one side and absent on the other
// counts as a change. The viewed flag is tested separately because it lives on the operation, not
// on its items.
bool IsUpdateWithoutChange(const Operation& operation) {
  return GetOperationType(operation) == METADATA_UPDATE && !operation.opaque_flag_11() &&
         operation.initial_item().SerializeAsString() == operation.final_item().SerializeAsString();
}

// Links must run from older to newer ids, which rules out cycles: operation 7 may have predecessor
// 5 and successor 9, but not 7 itself on either side. Both items must agree on etag and version,
// in presence as well as value, so the comparison in CopyChangedFields finds no change in either
// for an operation that passes.
bool CheckOperationConsistency(const Operation& operation) {
  const char* failure = nullptr;
  if (!operation.has_id()) {
    failure = "Missing ID on operation: %s";
  } else if (HasDuplicates(operation.successor())) {
    failure = "Found duplicates in successor: %s";
  } else if (HasDuplicates(operation.predecessor())) {
    failure = "Found duplicates in predecessor: %s";
  } else if (std::any_of(operation.predecessor().begin(), operation.predecessor().end(),
                         [&](int64_t id) { return id >= operation.id(); })) {
    failure = "Invalid predecessor in operation: %s";
  } else if (std::any_of(operation.successor().begin(), operation.successor().end(),
                         [&](int64_t id) { return id <= operation.id(); })) {
    failure = "Invalid successor in operation: %s";
  } else if (operation.has_initial_item() && operation.has_final_item()) {
    const Item& a = operation.initial_item();
    const Item& b = operation.final_item();
    if (a.has_etag() != b.has_etag() || a.etag() != b.etag()) {
      failure = "Invalid Etag fields in operation: %s";
    } else if (a.has_version() != b.has_version() || a.version() != b.version()) {
      failure = "Invalid version fields in operation: %s";
    }
  }
  if (failure == nullptr) return true;
  static const Location where("CheckOperationConsistency", kLogPath, __LINE__);
  if (where.threshold <= ERROR) LogPrintf(ERROR, &where, failure, kDebugStringUnimplemented);
  return false;
}

Status MergeItemIdsIntoOperation(LocalStore* store, Operation* operation,
                                 ExecutionContext* context) {
  // The ids are filled into a copy that is swapped in only on success, so a failed or cancelled
  // lookup cannot leave the operation with some ids set and others missing.
  Operation copy = *operation;
  std::vector<int64_t> stable_ids{copy.stable_id()};
  if (copy.has_initial_item()) CollectStableIds(copy.initial_item(), &stable_ids);
  if (copy.has_final_item()) CollectStableIds(copy.final_item(), &stable_ids);
  if (copy.has_source_item_stable_id()) stable_ids.push_back(copy.source_item_stable_id());
  std::unordered_map<int64_t, std::string> item_ids;
  Status status = CallAndWait(
      context, [&](auto done) { store->GetItemIds(std::move(stable_ids), std::move(done)); },
      &item_ids);
  if (status != SUCCESS) return status;
  // A miss records its failure in the outer `status` and returns an empty id instead of stopping,
  // so one pass logs every unknown id. `status` must therefore be read after the last lookup.
  auto lookup = [&](int64_t stable_id) -> std::string {
    auto found = item_ids.find(stable_id);
    if (found != item_ids.end()) return found->second;
    BRANNIC_LOG_SITE(ERROR, kLogPath, "operator()", __LINE__,
                     "Failed to lookup item ID for stable ID %lld",
                     static_cast<long long>(stable_id));
    status = kUnknownStableId;
    return std::string();
  };
  // Cloud parents are appended in the order of the stable ones, so the item must come in without
  // any; otherwise the old ones would stay in front. ClearCloudIdsFromItem leaves an item in that
  // state.
  auto fill = [&](Item* item) {
    item->set_id(lookup(item->stable_id()));
    for (int64_t parent : item->parent_stable_id()) item->add_parent(lookup(parent));
    if (item->team_fenwel_stable_id() > 0) {
      item->set_team_fenwel_id(lookup(item->team_fenwel_stable_id()));
    }
  };
  if (copy.has_initial_item()) fill(copy.mutable_initial_item());
  if (copy.has_final_item()) fill(copy.mutable_final_item());
  copy.set_item_id(lookup(copy.stable_id()));
  if (copy.has_source_item_stable_id()) {
    copy.set_source_item_id(lookup(copy.source_item_stable_id()));
  }
  if (status == SUCCESS) operation->Swap(&copy);
  return status;
}

// Appends to `out` without clearing it or removing repeats, so ids of several items can be
// gathered in one list. The item's own id is added even when it is not positive, while the team
// space's is not.
void CollectStableIds(const Item& item, std::vector<int64_t>* out) {
  out->push_back(item.stable_id());
  out->insert(out->end(), item.parent_stable_id().begin(), item.parent_stable_id().end());
  if (item.team_fenwel_stable_id() > 0) out->push_back(item.team_fenwel_stable_id());
}

void CopyTitleTrashAndParents(const Item& from, Item* to) {
  to->set_title(from.title());
  to->set_trashed(from.trashed());
  *to->mutable_parent_stable_id() = from.parent_stable_id();
}

// Properties go along with the ids. The item's id is set to an empty string rather than cleared,
// so the field stays present, unlike the team space id.
void ClearCloudIdsFromItem(Item* item) {
  item->clear_property();
  item->set_id(std::string());
  item->clear_parent();
  item->clear_team_fenwel_id();
}

void ClearCloudIdsFromOperation(Operation* operation) {
  if (operation->has_initial_item()) ClearCloudIdsFromItem(operation->mutable_initial_item());
  if (operation->has_final_item()) ClearCloudIdsFromItem(operation->mutable_final_item());
  operation->clear_item_id();
  operation->clear_source_item_id();
}

// Relies on the queue listing an item's operations by ascending id, and stops at the first that is
// not older. Uploads are passed over: with a rename 3, an upload 5 and a rename 8, the state
// before 8 is the final item of 3. If the last earlier one is a delete, it has no final item and
// `fallback` is used.
void GetItemStateBeforeOperation(const Operation& operation, const Item& fallback,
                                 const OperationQueue& queue, Item* out) {
  const Operation* last = nullptr;
  for (OperationQueue::Position position : queue.GetOperationsForItem(operation.stable_id())) {
    if (position->id() >= operation.id()) break;
    if (GetOperationType(*position) != CONTENT_UPDATE) last = &*position;
  }
  if (last != nullptr && last->has_final_item()) {
    *out = last->final_item();
  } else {
    *out = fallback;
  }
}

bool CanBeFileOfCopy(const Operation& copy, const fenwel::ds::Item& file) {
  // The cloud's clock may run behind the device's: a file created this much before the copy was
  // queued may still be it.
  constexpr int64_t kCreatedSlackMs = 2 * 60 * 1000;
  const fenwel::ds::Item& wanted = copy.final_item();
  // Parents are compared as sorted lists, because the cloud may list them in another order than
  // the queued copy does.
  auto sorted = [](const auto& field) {
    std::vector<std::string> values(field.begin(), field.end());
    std::sort(values.begin(), values.end());
    return values;
  };
  // An empty id or one with the local prefix belongs to an item that has no cloud file yet, so it
  // cannot be what the cloud made.
  if (file.id().empty() || file.id().rfind(kLocalIdPrefix, 0) == 0 || file.trashed() ||
      file.title() != wanted.title() || sorted(file.parent()) != sorted(wanted.parent())) {
    return false;
  }
  if (!wanted.mime_type().empty() && file.mime_type() != wanted.mime_type()) return false;
  // Checksum and size rule a file out only when both sides have them; a missing value proves
  // nothing either way.
  if (wanted.has_md5_checksum() && file.has_md5_checksum() &&
      wanted.md5_checksum() != file.md5_checksum()) {
    return false;
  }
  if (wanted.has_file_size() && file.has_file_size() && wanted.file_size() != file.file_size()) {
    return false;
  }
  // The queueing time is the one AddLocalOperation stamped; without it, age rules nothing out. For
  // a copy queued at 1000000 ms, a file created at 880000 ms is still accepted and one at 879999
  // ms is not.
  return !(copy.opaque_value_16() > 0 && file.has_create_date_millis() &&
           file.create_date_millis() < copy.opaque_value_16() - kCreatedSlackMs);
}

}  // namespace brannic

namespace brannic {

namespace {

// A change waiting for a copy queued after `previous` would go before the copy if it folded into
// `previous`: the copy is made from the state `previous` leaves. The wait may run through other
// operations queued after `previous` (a write of the source after the copy waits for the copy,
// and a later rename waits for the write), so the walk follows every one of them.
bool WaitsForCopyAfter(const Operation& added, const Operation& previous, OperationQueue* queue) {
  // Walks back from `added` through its predecessors; `visited` keeps a shared one from being
  // walked twice. With `previous` 4, a copy 6, a write 8 waiting for 6 and `added` 9 waiting for
  // 8, the walk goes 9, 8, 6 and answers true.
  std::vector<const Operation*> stack{&added};
  std::unordered_set<int64_t> visited;
  while (!stack.empty()) {
    const Operation* at = stack.back();
    stack.pop_back();
    for (int64_t id : at->predecessor()) {
      // Predecessors are older: none at or before `previous` leads to one after it.
      if (id <= previous.id() || !visited.insert(id).second) continue;
      OperationQueue::Position predecessor = queue->FindOperation(id);
      if (predecessor == queue->end()) continue;
      if (IsCopy(*predecessor)) return true;
      stack.push_back(&*predecessor);
    }
  }
  return false;
}

int64_t ContentEntryId(const Operation& operation) {
  return operation.content_upload().content_entry().id();
}

// The sizes are compared first so that std::equal does not read past the shorter list. Order
// counts: {1, 2} and {2, 1} differ here, though ValidateOperation would find no parent to add or
// remove between them.
bool ParentsDiffer(const fenwel::ds::Item& a, const fenwel::ds::Item& b) {
  return a.parent_stable_id_size() != b.parent_stable_id_size() ||
         !std::equal(a.parent_stable_id().begin(), a.parent_stable_id().end(),
                     b.parent_stable_id().begin());
}

}  // namespace

// `delta` is moved from on every path and must not be read afterwards. `item_dropped` is only ever
// set to true, so the caller initialises it, and passing null turns the dropping of recent creates
// off. SUCCESS covers an appended, a merged and a dropped change alike.
Status AddLocalOperation(int64_t recent_create_window_ms, bool collapse_moves, Operation* delta,
                         OperationQueue* queue, ContentCache* content_cache,
                         TransactionHelper* transaction_helper, MetricsDelegate* metrics,
                         bool* item_dropped, Clock* clock) {
  const int64_t now_ms = clock->WallMicros() / 1000;
  delta->set_opaque_value_16(now_ms);
  const OpType type = GetOperationType(*delta);
  const int64_t stable_id = delta->stable_id();
  // Creates and deletes are appended as they are; folding into an earlier operation is for updates
  // alone.
  if (type == METADATA_CREATE_OR_COPY || type == METADATA_DELETE) {
    return queue->AddOperation(queue->end(), std::move(*delta));
  }
  if (type == CONTENT_UPDATE) {
    const int64_t entry = ContentEntryId(*delta);
    // A second write to the same cache entry joins the upload still waiting for it. That upload
    // already holds one dirty count, so none is added; an upload in any other state is left alone
    // and a new one is queued.
    for (OperationQueue::Position position : queue->GetOperationsForItem(stable_id)) {
      if (GetOperationType(*position) == CONTENT_UPDATE && position->state() == Operation::QUEUED &&
          ContentEntryId(*position) == entry) {
        return queue->AddOperation(position, std::move(*delta));
      }
    }
    const Status status = queue->AddOperation(queue->end(), std::move(*delta));
    if (status == SUCCESS) {
      // The count changes outside the transaction, so a rollback would remove the queued upload
      // and leave the entry dirty; the callback takes the count back in that case.
      content_cache->IncrementDirtyCount(entry);
      transaction_helper->AddRollbackCallback(
          [content_cache, entry]() { content_cache->DecrementDirtyCount(entry); });
    }
    return status;
  }

  // The change is appended before a merge is considered, because the choice below reads the
  // predecessors it has in the queue. Every early return after this leaves it queued as an
  // operation of its own.
  const Status appended = queue->AddOperation(queue->end(), std::move(*delta));
  if (appended != SUCCESS) return appended;
  const OperationQueue::Position added = std::prev(queue->end());
  OperationQueue::Position previous = queue->end();
  // A move that must not collapse looks at its newest predecessor, which may belong to another
  // item, and with no predecessor it stays separate. Other changes look at the item's latest
  // metadata operation.
  if (!collapse_moves && ParentsDiffer(added->initial_item(), added->final_item())) {
    if (added->predecessor_size() > 0) {
      previous = queue->FindOperation(
          *std::max_element(added->predecessor().begin(), added->predecessor().end()));
    }
  } else {
    for (OperationQueue::Position position : queue->GetOperationsForItem(stable_id)) {
      if (position == added || GetOperationType(*position) == CONTENT_UPDATE) continue;
      previous = position;  // ascending ids: the last one is the largest
    }
  }
  if (previous == queue->end()) return SUCCESS;

  if (item_dropped != nullptr && added->final_item().trashed()) {
    OperationQueue::Position create = queue->end();
    for (int64_t id : added->predecessor()) {
      OperationQueue::Position candidate = queue->FindOperation(id);
      if (candidate != queue->end() && GetOperationType(*candidate) == METADATA_CREATE_OR_COPY &&
          candidate->stable_id() == stable_id) {
        create = candidate;
        break;
      }
    }
    if (create != queue->end()) {
      // The age is recorded for every create found, including those that are then kept. With a
      // window of 10000 ms and a create stamped 50000, a trash at 58000 has age 8000 and may drop
      // it, while one at 60000 has age 10000 and may not.
      const int64_t age = now_ms - create->opaque_value_16();
      if (metrics) metrics->RecordDroppedCreateAge(age);
      // The item can vanish from the queue only if nothing else needs it: the create must still be
      // waiting and not possibly carried out, no child's operation may wait for the folder, and no
      // queued copy may use the item as its source.
      if (age < recent_create_window_ms && create->state() == Operation::QUEUED &&
          create->has_opaque_value_16() && !IsCopy(*create) &&
          !IsCreateTheCloudMayHaveMade(*create) && !IsFolderParentOfSuccessor(*create, queue) &&
          !queue->HasCopiesOf(stable_id)) {
        // The trash is a metadata change without a dirty count, so a plain erase is enough. The
        // item's other operations may include uploads, whose counts have to be released.
        queue->Erase(added);
        for (OperationQueue::Position position : queue->GetOperationsForItem(stable_id)) {
          EraseOperationAndReleaseContent(position, queue, content_cache, transaction_helper);
        }
        *item_dropped = true;
        return SUCCESS;
      }
    }
  }

  if (previous->state() != Operation::QUEUED) return SUCCESS;
  const OpType previous_type = GetOperationType(*previous);
  // One the cloud may have carried out is renamed there as a cloud file is: folded into a create
  // that goes again, the change would be lost when the cloud answers with the file it made.
  if ((previous_type == METADATA_CREATE_OR_COPY &&
       (IsCopy(*previous) || IsCreateTheCloudMayHaveMade(*previous))) ||
      previous_type == METADATA_DELETE || previous_type == CONTENT_UPDATE) {
    return SUCCESS;
  }
  // Reached when the newest predecessor of a move belongs to another item, such as the folder it
  // moves into; merging there would give that item this one's state.
  if (previous->stable_id() != stable_id) return SUCCESS;
  // Merging moves the change to the place of `previous`, ahead of whatever was queued in between,
  // so it is refused when a child's operation or a later copy depends on that order.
  if (IsFolderParentOfSuccessor(*previous, queue)) return SUCCESS;
  if (WaitsForCopyAfter(*added, *previous, queue)) return SUCCESS;
  // The final item is taken out before `added` is erased, since its contents go with it. `newest`
  // holds nothing else, so it is a partial change to merge and not an operation that could be
  // queued by itself.
  Operation newest;
  newest.mutable_final_item()->Swap(added->mutable_final_item());
  queue->Erase(added);
  const Status merged = queue->AddOperation(previous, std::move(newest));
  // Changes may cancel out: a rename from a to b followed by one back to a can leave equal items,
  // and then there is nothing to send.
  if (merged == SUCCESS && IsUpdateWithoutChange(*previous)) {
    EraseOperationAndReleaseContent(previous, queue, content_cache, transaction_helper);
  }
  return merged;
}

OperationQueue::Position EraseOperationAndReleaseContent(OperationQueue::Position position,
                                                         OperationQueue* queue,
                                                         ContentCache* content_cache,
                                                         TransactionHelper* transaction_helper) {
  if (GetOperationType(*position) == CONTENT_UPDATE) {
    // The entry id is read now because the operation is gone when the callback runs. Lowering the
    // count only on commit keeps the entry dirty if a rollback brings the upload back.
    const int64_t entry = ContentEntryId(*position);
    transaction_helper->AddCommitCallback(
        [content_cache, entry]() { content_cache->DecrementDirtyCount(entry); });
  }
  return queue->Erase(position);
}

// Applies the same test AddLocalOperation uses to find an upload to join, so true means another
// write of this entry would merge and raise no dirty count.
bool HasQueuedContentUploadForEntry(const OperationQueue& queue, int64_t stable_id,
                                    int64_t entry_id) {
  for (OperationQueue::Position position : queue.GetOperationsForItem(stable_id)) {
    if (GetOperationType(*position) == CONTENT_UPDATE && position->state() == Operation::QUEUED &&
        ContentEntryId(*position) == entry_id) {
      return true;
    }
  }
  return false;
}

// A successor counts only when its final item lists this folder as a parent. One that moves an
// item out names the folder in its initial item alone and does not count, and a folder's delete
// has no final item, so it answers false.
bool IsFolderParentOfSuccessor(const Operation& operation, OperationQueue* queue) {
  if (!operation.has_final_item() || operation.final_item().mime_type() != kFolderMimeType) {
    return false;
  }
  for (int64_t id : operation.successor()) {
    OperationQueue::Position successor = queue->FindOperation(id);
    if (successor == queue->end() || !successor->has_final_item()) continue;
    const auto& parents = successor->final_item().parent_stable_id();
    if (std::find(parents.begin(), parents.end(), operation.stable_id()) != parents.end()) {
      return true;
    }
  }
  return false;
}

}  // namespace brannic
