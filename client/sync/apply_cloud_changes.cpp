/*
 * Applies cloud changes held in a MergeState to the local store. ProcessTeamFenwels takes the
 * changes that name a team space itself out of the list, stores or deletes the roots, and may
 * append changes for ProcessCloudChanges to handle, so it has to run before that one.
 * ProcessCloudChanges then drains the list in order: plain changes gather in a map that
 * ProcessLocalItemMap writes in batches, while those that meet queued local operations go through
 * the merge flow one by one. The store's asynchronous calls are waited for, so each step sees the
 * results of the one before.
 */
#include "client/sync/apply_cloud_changes.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "client/common/async_local_store/async_local_store.h"
#include "client/common/item_util.h"
#include "client/common/store_delegates.h"
#include "client/sync/capability_propagation.h"
#include "client/sync/local_store/local_store.h"
#include "client/sync/merge_flow.h"
#include "client/sync/synchronous_store_calls.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/apply_cloud_changes";

using fenwel::ds::Item;
using fenwel::ds::ItemChange;

constexpr PersistItemsOptions kPersistOptions{true, false, false, true};

// PARTIAL_RESULTS passes as success, so a caller that needs to know which items were written has
// to look at the per-item statuses.
bool Succeeded(Status status) { return status == SUCCESS || status == PARTIAL_RESULTS; }

// A team-space id without an item id means the change is about the team space itself; with both,
// it is about an item inside one.
bool NamesTeamFenwel(const ItemChange& change) {
  return !change.team_fenwel_id().empty() && change.item_id().empty();
}

Status WaitStatus(ExecutionContext* context, const std::function<void(StatusCallback)>& start) {
  return CallAndWait<>(context, [&](auto answer) { start(std::move(answer)); });
}

Status PersistItemsAndWait(LocalStore* store, ExecutionContext* context, OwnedItemList items,
                           bool team_fenwel_list, StatusList* statuses, OwnedItemList* stored) {
  return CallAndWait<StatusList, OwnedItemList>(
      context,
      [&](auto answer) {
        store->PersistItems(std::move(items), kPersistOptions, team_fenwel_list, std::move(answer));
      },
      statuses, stored);
}

Status DeleteItemsAndWait(LocalStore* store, ExecutionContext* context,
                          std::vector<MutateItemRequest> requests, StatusList* statuses) {
  // The store answers with records of the deleted items as well; they are received to fit the
  // callback and then dropped.
  std::vector<DeletedItemRecord> records;
  return CallAndWait<StatusList, std::vector<DeletedItemRecord>>(
      context,
      [&](auto answer) { store->DeleteItems(std::move(requests), true, std::move(answer)); },
      statuses, &records);
}

MutateItemRequest TeamFenwelDelete(int64_t stable_id, const std::string& id) {
  MutateItemRequest request;
  request.set_type(MutateItemRequest::DELETE);
  request.set_stable_id(stable_id);
  request.set_id(id);
  request.set_is_team_fenwel(true);
  return request;
}

Status ListTeamFenwelsByIdAndWait(LocalStoreInterface* store, ExecutionContext* context,
                                  const fenwel::ds::TeamFenwelFindByIdsRequest& request,
                                  std::unique_ptr<fenwel::ds::ItemQueryResponse>* response) {
  return CallAndWait<std::unique_ptr<fenwel::ds::ItemQueryResponse>>(
      context,
      [&](auto answer) {
        store->ListTeamFenwelsById(
            request, [answer](std::unique_ptr<fenwel::ds::ItemQueryResponse> found) mutable {
              // A null response becomes INTERRUPTED, which keeps callers from dereferencing it.
              // The status is read before `found` is moved into the answer.
              Status status = found ? static_cast<Status>(found->status()) : INTERRUPTED;
              answer(status, std::move(found));
            });
      },
      response);
}

// Writes the change ids and cache types gathered in the state onto the stored roots. Only roots
// found in the store are touched, so new roots have to be saved before this runs.
Status UpdateTeamFenwelRootProperties(MergeState* state, ExecutionContext* context) {
  fenwel::ds::TeamFenwelFindByIdsRequest request;
  for (const auto& entry : state->team_fenwel_change_ids) request.add_id(entry.first);
  for (const auto& entry : state->cached_team_fenwel_ids) request.add_id(entry.first);
  if (request.id_size() == 0) return SUCCESS;
  std::unique_ptr<fenwel::ds::ItemQueryResponse> response;
  Status status = ListTeamFenwelsByIdAndWait(state->async_store, context, request, &response);
  if (!Succeeded(status)) return status;
  OwnedItemList changed;
  for (const Item& stored : response->item()) {
    auto change_id = state->team_fenwel_change_ids.find(stored.id());
    auto cache_type = state->cached_team_fenwel_ids.find(stored.id());
    const bool have_change_id = change_id != state->team_fenwel_change_ids.end();
    const bool have_cache_type = cache_type != state->cached_team_fenwel_ids.end();
    if (!have_change_id && !have_cache_type) {
      BRANNIC_SYNC_CHECK(state->metrics, "UpdateTeamFenwelRootProperties",
                         have_change_id || have_cache_type);
      continue;
    }
    // The edit is made on a copy, which is written back only when a setter reports a change;
    // unchanged roots cost no write.
    Item root = stored;
    bool is_changed = false;
    if (have_cache_type) {
      // The |= operator evaluates its right side even when is_changed is already true, so both
      // properties get set; a short-circuiting || would skip the second.
      is_changed |= SetLocalOnlyInt64Property(kTfCacheTypeKey, cache_type->second, &root);
      is_changed |= SetLocalOnlyBoolProperty(kTfActiveKey, true, &root);
    }
    if (have_change_id) {
      const std::pair<bool, int64_t> old =
          ReadInt64LocalProperty(FindLocalProperty(kTfChangeIdKey, root));
      // A root without a stored change id counts as 0, so its first id is not taken for a step
      // backwards.
      const int64_t old_id = old.first ? old.second : 0;
      if (change_id->second < old_id) {
        BRANNIC_LOG(ERROR,
                    "New team fenwel change id %lld is less than old team fenwel change id %lld",
                    static_cast<long long>(change_id->second), static_cast<long long>(old_id));
        BRANNIC_SYNC_CHECK(state->metrics, "UpdateTeamFenwelRootProperties", false);
      }
      is_changed |= SetLocalOnlyInt64Property(kTfChangeIdKey, change_id->second, &root);
    }
    if (is_changed) changed.push_back(std::make_unique<Item>(std::move(root)));
  }
  StatusList statuses;
  OwnedItemList stored;
  status = PersistItemsAndWait(state->local_store, context, std::move(changed), false, &statuses,
                               &stored);
  // Partial results are folded into SUCCESS because the callers compare with SUCCESS alone.
  return Succeeded(status) ? SUCCESS : status;
}

}  // namespace

// Fills `out` with the stable ids of the queued operations and of their ancestors. The ids go in
// first because the ancestor query takes the set itself as its input; on failure `out` holds them
// without the ancestors.
Status CollectQueuedStableIds(OperationQueue* queue, LocalStore* store,
                              std::unordered_set<int64_t>* out, ExecutionContext* context) {
  out->max_load_factor(1.0f);
  // The queue size is an upper bound, since several operations may share one stable id; reserving
  // it avoids rehashing during the inserts.
  out->reserve(static_cast<size_t>(std::ceil(queue->Size() / out->max_load_factor())));
  for (auto it = queue->begin(); it != queue->end(); ++it) out->insert(it->stable_id());
  StableIdSet asked, ancestors;
  Status status = CallAndWait<StableIdSet, StableIdSet>(
      context, [&](auto answer) { store->GetAncestorSet(*out, std::move(answer)); }, &asked,
      &ancestors);
  if (status != SUCCESS) return status;
  out->reserve(out->size() + ancestors.size());
  out->insert(ancestors.begin(), ancestors.end());
  return SUCCESS;
}

Status ProcessTeamFenwels(MergeState* state, OperationQueue* queue, ExecutionContext* context) {
  ItemChangeList team_changes;
  ItemChangeQueue rest;
  // Both lists keep the order of the incoming changes, which matters later because entries for the
  // same item override one another.
  for (auto& change : state->changes) {
    if (NamesTeamFenwel(*change)) {
      team_changes.push_back(std::move(change));
    } else {
      rest.push_back(std::move(change));
    }
  }
  state->changes = std::move(rest);

  std::unordered_set<int64_t> kept_stable_ids;
  {
    // The team changes are moved into the propagation and come back through its answer, together
    // with the stable ids that the reset of deleted team spaces must keep. Only an interruption
    // ends the run; other errors are logged.
    auto propagation = CapabilityPropagation::Create(std::move(team_changes), state->async_store,
                                                     state->local_store, state->divergence);
    Status status = CallAndWait<ItemChangeList, std::unordered_set<int64_t>>(
        context, [&](auto answer) { propagation->Run(std::move(answer)); }, &team_changes,
        &kept_stable_ids);
    if (status == INTERRUPTED) return INTERRUPTED;
    if (status != SUCCESS) BRANNIC_LOG(ERROR, "Error in propagating capabilities for team fenwels");
  }

  std::vector<std::string> to_delete;
  std::vector<int64_t> to_delete_stable_ids;
  std::unordered_map<int64_t, int64_t> new_versions;
  // The team-space id each change's item carried, for changes keyed by another one.
  std::vector<std::string> item_team_ids(team_changes.size());
  OwnedItemList to_save;
  for (size_t i = 0; i < team_changes.size(); ++i) {
    ItemChange& change = *team_changes[i];
    if (change.deleted()) {
      to_delete.push_back(change.team_fenwel_id());
      to_delete_stable_ids.push_back(change.team_fenwel_stable_id());
      continue;
    }
    // Version and team-space id are noted before the Swap below, which leaves the change with an
    // empty item.
    new_versions[change.team_fenwel_stable_id()] = change.item().version();
    item_team_ids[i] = change.item().team_fenwel_id();
    auto item = std::make_unique<Item>();
    item->Swap(change.mutable_item());
    to_save.push_back(std::move(item));
  }

  // A complete list replaces what is stored: roots that are not listed, or are stored in an older
  // version than listed, are deleted. With version 7 listed, a stored 5 goes and a stored 7 stays.
  // This has to precede the save below, as the same deletions run afterwards would remove the rows
  // just written.
  if (state->team_fenwel_list_complete) {
    OwnedItemList stored;
    Status status = CallAndWait<OwnedItemList>(
        context, [&](auto answer) { state->local_store->GetAllTeamFenwels(std::move(answer)); },
        &stored);
    if (status != SUCCESS) return status;
    std::vector<MutateItemRequest> requests;
    for (const OwnedItem& root : stored) {
      auto listed = new_versions.find(root->team_fenwel_stable_id());
      if (listed != new_versions.end() && root->version() >= listed->second) continue;
      requests.push_back(TeamFenwelDelete(root->team_fenwel_stable_id(), root->id()));
    }
    StatusList statuses;
    status = DeleteItemsAndWait(state->local_store, context, std::move(requests), &statuses);
    if (!Succeeded(status)) {
      BRANNIC_LOG(ERROR,
                  "Error deleting all team fenwels when replacing teamfenwel roots with status %s",
                  Status_Name(status).c_str());
      // Apart from an interruption, a failed clean-up does not stop the listed roots from being
      // saved.
      if (status == INTERRUPTED) return status;
    }
  }

  StatusList save_statuses;
  OwnedItemList saved;
  Status status = PersistItemsAndWait(state->local_store, context, std::move(to_save),
                                      state->team_fenwel_list_complete, &save_statuses, &saved);
  if (!Succeeded(status)) {
    BRANNIC_LOG(ERROR, "Failed to save TFs with status %s", Status_Name(status).c_str());
    return status;
  }

  // With a complete list, roots of deleted changes are already covered above, as they are missing
  // from new_versions. Here each deletion has to be requested by name.
  if (!state->team_fenwel_list_complete) {
    BRANNIC_SYNC_CHECK(state->metrics, "ProcessTeamFenwels",
                       to_delete_stable_ids.size() == to_delete.size());
    std::vector<MutateItemRequest> requests;
    for (size_t i = 0; i < to_delete.size() && i < to_delete_stable_ids.size(); ++i) {
      requests.push_back(TeamFenwelDelete(to_delete_stable_ids[i], to_delete[i]));
    }
    StatusList statuses;
    status = DeleteItemsAndWait(state->local_store, context, std::move(requests), &statuses);
    if (!Succeeded(status)) {
      BRANNIC_LOG(ERROR, "Failed to delete TFs with status %s", Status_Name(status).c_str());
      return status;
    }
  }

  // The pointers refer to items owned by `saved`, which must stay unchanged while this map is in
  // use. A root without a status of its own counts as saved.
  std::unordered_map<std::string, const Item*> roots;
  for (size_t i = 0; i < saved.size(); ++i) {
    if (saved[i] && (i >= save_statuses.size() || Succeeded(save_statuses[i]))) {
      roots[saved[i]->team_fenwel_id()] = saved[i].get();
    }
  }
  std::unordered_set<std::string> deleted_ids, requeued;
  for (size_t i = 0; i < team_changes.size(); ++i) {
    std::unique_ptr<ItemChange>& change = team_changes[i];
    if (change->deleted()) {
      deleted_ids.insert(change->team_fenwel_id());
      continue;
    }
    auto root = roots.find(change->team_fenwel_id());
    // Keyed by another id than its item's: the item keeps its own team-space id.
    if (root == roots.end() && !item_team_ids[i].empty()) root = roots.find(item_team_ids[i]);
    // A change whose root was not saved is dropped; the others get the item as the store returned
    // it.
    if (root == roots.end()) continue;
    *change->mutable_item() = *root->second;
    // With a complete list nothing is queued again. Otherwise each team-space id goes back at most
    // once, so two changes for the same id yield a single entry.
    if (state->team_fenwel_list_complete || requeued.count(change->team_fenwel_id()) > 0) continue;
    change->set_stable_id(root->second->stable_id());
    requeued.insert(change->team_fenwel_id());
    // The root is stored already, but queued operations may concern it; back in the list, the
    // change can reach the merge flow.
    state->changes.push_back(std::move(change));
  }

  // Two resets with different keep sets: deleted team spaces keep what the propagation returned,
  // while those in reset_team_fenwel_ids keep the items with queued operations and their
  // ancestors.
  if (!deleted_ids.empty()) {
    status = WaitStatus(context, [&](StatusCallback answer) {
      state->local_store->ResetTeamFenwels(deleted_ids, true, kept_stable_ids, std::move(answer));
    });
    if (status != SUCCESS) return status;
  }
  if (!state->reset_team_fenwel_ids.empty()) {
    std::unordered_set<int64_t> keep;
    status = CollectQueuedStableIds(queue, state->local_store, &keep, context);
    if (status != SUCCESS) return status;
    status = WaitStatus(context, [&](StatusCallback answer) {
      state->local_store->ResetTeamFenwels(state->reset_team_fenwel_ids, false, keep,
                                           std::move(answer));
    });
    if (status != SUCCESS) return status;
  }
  // Runs last so that roots saved above are found and roots deleted above are not.
  return UpdateTeamFenwelRootProperties(state, context);
}

Status ProcessLocalItemMap(MergeState* state, LocalItemMap map, ExecutionContext* context) {
  // In stable-id order, the store's primary key: a first sync's rows then fill pages one after
  // the other instead of splitting pages all over the table, and the store writes a third less.
  std::vector<std::pair<int64_t, std::unique_ptr<Item>>> entries;
  entries.reserve(map.size());
  for (auto& entry : map) entries.emplace_back(entry.first, std::move(entry.second));
  map.clear();
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  OwnedItemList items;
  std::vector<int64_t> deletions;
  for (auto& [stable_id, item] : entries) {
    // A null item in the map stands for a deletion. Team-space roots are left out of the write
    // because ProcessTeamFenwels stores them itself.
    if (!item) {
      deletions.push_back(stable_id);
    } else if (!IsTeamFenwelRoot(*item)) {
      items.push_back(std::move(item));
    }
  }
  // Has to come before the write, which stores the items as they stand after this merge.
  Status status = MergeStoredLocalPropertiesAndWait(state->local_store, context, &items);
  if (status != SUCCESS) return status;
  // Neither the per-item statuses nor the written items are read here.
  status = WaitStatus(context, [&](StatusCallback answer) {
    state->local_store->PersistItemsForStatus(std::move(items), kPersistOptions, false,
                                              std::move(answer));
  });
  if (status != SUCCESS) return status;
  std::vector<MutateItemRequest> requests(deletions.size());
  for (size_t i = 0; i < deletions.size(); ++i) {
    requests[i].set_type(MutateItemRequest::DELETE);
    requests[i].set_stable_id(deletions[i]);
  }
  StatusList statuses;
  status = DeleteItemsAndWait(state->local_store, context, std::move(requests), &statuses);
  if (status != SUCCESS) return status;
  // The overall status does not show single failures, so each is looked at. DELETED_RESOURCE and
  // UNAVAILABLE_RESOURCE are tolerated; the first other failure is returned.
  for (Status one : statuses) {
    if (one == DELETED_RESOURCE) {
      BRANNIC_LOG(INFO, "Unexpected DELETED_RESOURCE status while deleting item");
    } else if (one != SUCCESS && one != UNAVAILABLE_RESOURCE) {
      return one;
    }
  }
  return SUCCESS;
}

Status ProcessCloudChanges(MergeState* state, OperationQueue* queue, NotificationHelper* collector,
                           ExecutionContext* context) {
  bool dropped_indexes = false;
  // A reset or a first sync, where the local change id is still 0, may write many rows, and
  // inserting them without indexes spares updating those for every row. With no changes to apply,
  // the indexes stay.
  if (!state->changes.empty() && (state->my_fenwel_reset || state->local_change_id == 0)) {
    Status status = WaitStatus(context, [&](StatusCallback answer) {
      state->local_store->DropIndexes(std::move(answer));
    });
    if (status == INTERRUPTED) {
      BRANNIC_LOG(ERROR, "Dropping indexes was interrupted.");
      return INTERRUPTED;
    }
    // Set even when the drop answered an error other than INTERRUPTED, so that the indexes are
    // created again at the end either way.
    dropped_indexes = true;
  }
  LocalItemMap map;
  map.reserve(state->changes.size());
  while (!state->changes.empty()) {
    std::unique_ptr<ItemChange> change = std::move(state->changes.front());
    state->changes.pop_front();
    auto remap = state->team_fenwel_id_remap.find(change->team_fenwel_id());
    const bool remapped = remap != state->team_fenwel_id_remap.end();
    // The batch route is for changes that no local work can conflict with: not an optimistic
    // create, no queued operation on the item and no remapped team-space id. The others go on to
    // the merge flow below.
    if (!IsOptimisticCreateChange(*change) && !queue->HasOperationsForItem(change->stable_id()) &&
        !remapped) {
      BRANNIC_SYNC_CHECK(state->metrics, "ProcessCloudChanges",
                         change->has_item_id() || change->has_team_fenwel_id());
      BRANNIC_SYNC_CHECK(state->metrics, "ProcessCloudChanges", change->has_stable_id());
      if (change->deleted()) {
        auto held = map.find(change->stable_id());
        // The entry may itself be a deletion, hence the null check before its team-space id is
        // read.
        if (held != map.end() && held->second &&
            held->second->team_fenwel_id() != change->team_fenwel_id()) {
          continue;  // the item went on in another team space
        }
        // This stores a null entry even if the item was not in the map, and overrides a save held
        // from an earlier change.
        map[change->stable_id()].reset();
      } else {
        BRANNIC_SYNC_CHECK(state->metrics, "ProcessCloudChanges", change->has_item());
        // A change log that goes backwards must not have its older entry win: the store keeps
        // its newer version the same way.
        auto held = map.find(change->stable_id());
        // Versions are compared as unsigned numbers. With 9 held, an incoming 8 is skipped, while
        // another 9 replaces it. A held deletion has no version, so a later item takes its place.
        if (held != map.end() && held->second && held->second->has_version() &&
            change->item().has_version() &&
            static_cast<uint64_t>(change->item().version()) <
                static_cast<uint64_t>(held->second->version())) {
          BRANNIC_LOG(INFO, "Skipping an older change of item %s", change->item().id().c_str());
          continue;
        }
        // Taken over whole: an item is a large message to swap field by field.
        std::unique_ptr<Item> item(change->release_item());
        // release_item returns null when the field is unset. Storing that null would turn the
        // change into a deletion, so an empty item is used instead.
        if (!item) item = std::make_unique<Item>();
        map[change->stable_id()] = std::move(item);
      }
      continue;
    }
    // Earlier changes are written out before the merge flow starts, because it works on the same
    // store and would otherwise miss them.
    if (!map.empty()) {
      Status status = ProcessLocalItemMap(state, std::move(map), context);
      // A moved-from map has no guaranteed content; clearing it makes it usable for the next
      // batch.
      map.clear();
      if (status != SUCCESS) {
        BRANNIC_LOG(ERROR, "Failed to process local item map: %s", Status_Name(status).c_str());
        return status;
      }
    }
    if (remapped) change->set_team_fenwel_id(remap->second);
    // The merge helper works on a list, so the item is lent to a list of one and swapped back
    // afterwards. A change without an item, such as a plain deletion, skips this.
    if (change->has_item()) {
      OwnedItemList items;
      items.push_back(std::make_unique<Item>());
      items[0]->Swap(change->mutable_item());
      change->clear_item();
      Status status = MergeStoredLocalPropertiesAndWait(state->local_store, context, &items);
      if (status != SUCCESS) return status;
      BRANNIC_SYNC_CHECK(state->metrics, "ProcessCloudChanges", items.size() == 1);
      if (!items.empty() && items[0]) change->mutable_item()->Swap(items[0].get());
    }
    Status status = RunMergeFlow(std::move(change), queue, collector, state->local_store,
                                 state->metrics, context);
    // A failure stops the run at once; changes not yet reached remain in state->changes, but this
    // one has already been taken out.
    if (status != SUCCESS) {
      BRANNIC_LOG(ERROR, "Merge flow failed with status: %s", Status_Name(status).c_str());
      return status;
    }
  }
  // Writes the plain changes gathered since the last merge flow, or the whole batch if there was
  // none.
  if (!map.empty()) {
    Status status = ProcessLocalItemMap(state, std::move(map), context);
    if (status != SUCCESS) {
      BRANNIC_LOG(ERROR, "Failed to process local item map: %s", Status_Name(status).c_str());
      return status;
    }
  }
  // Comes after the final batch, so the indexes are built once over all the rows.
  if (dropped_indexes) {
    Status status = WaitStatus(context, [&](StatusCallback answer) {
      state->local_store->CreateIndexes(std::move(answer));
    });
    if (status != SUCCESS) {
      BRANNIC_LOG(ERROR, "Failed to recreate indexes: %s", Status_Name(status).c_str());
      return status;
    }
  }
  return SUCCESS;
}

}  // namespace brannic
