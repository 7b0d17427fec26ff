// The facade's folder hierarchy (the cached folder-parent map, ancestor sets, descendant walks,
// the primary sync parent), deletions, team spaces and the operation-queue hand-over.
#include <algorithm>

#include "client/base/trace.h"
#include "client/common/item_util.h"
#include "client/sync/local_store/local_store.h"
#include "client/sync/local_store/local_store_internal.h"

namespace brannic {

using fenwel::ds::Item;
using local_store_internal::kLogPath;

Status WalkGraph(int64_t start, const NeighbourFunction& neighbours,
                 const std::function<void(int64_t)>& visitor, WalkMemo* memo) {
  std::vector<int64_t> stack{start};
  std::unordered_set<int64_t> visited;
  while (!stack.empty()) {
    const int64_t id = stack.back();
    stack.pop_back();
    if (visited.insert(id).second) {
      auto found = memo->find(id);
      if (found == memo->end()) {
        std::vector<int64_t> list;
        Status status = neighbours(id, &list);
        if (status != SUCCESS) return status;
        found = memo->emplace(id, std::move(list)).first;
      }
      // Copied: the memo may grow (and rehash) while the pushed ids are walked.
      const std::vector<int64_t> next = found->second;
      for (int64_t neighbour : next) {
        visitor(neighbour);
        stack.push_back(neighbour);
      }
    } else if (id == start) {
      return CYCLE_DETECTED;
    }
  }
  return SUCCESS;
}

Status ForEachDescendantItem(LocalStoreInterface* store, const Item& item,
                             const std::function<void(const Item&)>& callback) {
  WalkMemo memo;
  return WalkGraph(
      item.stable_id(),
      [store](int64_t id, std::vector<int64_t>* out) { return store->GetChildStableIds(id, out); },
      [store, &callback](int64_t id) {
        Item descendant;
        Status status = store->GetItemByStableId(id, &descendant);
        if (status == SUCCESS) {
          callback(descendant);
          return;
        }
        BRANNIC_LOG_SITE(ERROR, kLogPath, "ForEachDescendantItem", __LINE__,
                         "Error getting item for id %lld, error %d", static_cast<long long>(id),
                         static_cast<int>(status));
      },
      &memo);
}

void UpdatePrimarySyncParent(LocalStoreInterface* store, Item* item) {
  std::string root_id;
  const Status root_status = store->GetRootIdSync(&root_id);
  for (const std::string& parent_id : item->parent()) {
    if (parent_id == kRootFolderAlias || parent_id == root_id) {
      if (root_id.empty()) {
        BRANNIC_LOG(ERROR, "Error getting root id: %s", Status_Name(root_status).c_str());
        return;
      }
      item->set_primary_sync_parent_id(root_id);
      return;
    }
    Item parent;
    Status status = store->GetItem(parent_id, &parent);
    if (status != SUCCESS) {
      BRANNIC_LOG(INFO, "Parent lookup error: %s; id = %s", Status_Name(status).c_str(),
                  parent_id.c_str());
      continue;
    }
    if (parent.has_primary_sync_parent_id()) {
      item->set_primary_sync_parent_id(parent_id);
      return;
    }
  }
  item->clear_primary_sync_parent_id();
}

void LocalStore::GetFolderParentMap(FolderParentMapCallback callback) {
  if (folder_parent_map_) {
    callback(SUCCESS, folder_parent_map_);
    return;
  }
  auto done = PostBack<Status, FolderParentMap>(
      "GetFolderParentMap", __LINE__, [this, callback](Status status, FolderParentMap map) {
        // Only a whole map answers later asks; a failed read is asked again next time.
        auto shared = std::make_shared<FolderParentMap>(std::move(map));
        if (status == SUCCESS) folder_parent_map_ = shared;
        callback(status, shared);
      });
  std::shared_ptr<LocalStoreInterface> store = store_;
  Schedule("GetFolderParentMap", __LINE__, [store, done]() {
    FolderParentMap map;
    Status status = store->GetFolderParentMap(&map);
    done(status, std::move(map));
  });
}

void LocalStore::GetAncestorSet(const StableIdSet& stable_ids, AncestorSetCallback callback) {
  auto done =
      PostBack<Status, StableIdSet, StableIdSet>("GetAncestorSet", __LINE__, std::move(callback));
  std::shared_ptr<LocalStoreInterface> store = store_;
  TraceRecorder* tracer = tracer_;
  Schedule("GetAncestorSet", __LINE__, [store, stable_ids, tracer, done]() {
    TraceSpanRef span =
        BeginTrace(0, tracer, Location("GetAncestorSetInternal", kLogPath, __LINE__),
                   "GetAncestorSetInternal");
    Status status = kNoStatus;
    StableIdSet ancestors;
    WalkMemo memo;
    NeighbourFunction parents = [&store](int64_t id, std::vector<int64_t>* out) {
      return store->GetParentStableIds(id, out);
    };
    bool failed = false;
    for (int64_t id : stable_ids) {
      status = WalkGraph(
          id, parents, [&ancestors](int64_t ancestor) { ancestors.insert(ancestor); }, &memo);
      if (status != SUCCESS) {
        failed = true;
        break;
      }
    }
    if (!failed) status = SUCCESS;
    EndTraceSpan(&span);
    done(status, stable_ids, std::move(ancestors));
  });
}

void LocalStore::DeleteItems(std::vector<MutateItemRequest> requests, bool notify,
                             DeleteItemsCallback callback) {
  std::vector<size_t> tombstones;
  for (size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].is_tombstone()) tombstones.push_back(i);
  }
  auto done = PostBack<StatusList, std::vector<DeletedItemRecord>>(
      "DeleteItems", __LINE__,
      [this, notify, tombstones, callback](StatusList statuses,
                                           std::vector<DeletedItemRecord> records) {
        OnItemsDeleted(notify, tombstones, std::move(statuses), std::move(records), callback);
      });
  std::shared_ptr<LocalStoreInterface> store = store_;
  auto held = std::make_shared<std::vector<MutateItemRequest>>(std::move(requests));
  ClearQueryCache();
  Schedule("DeleteItems", __LINE__, [store, held, done]() {
    StatusList statuses;
    std::vector<DeletedItemRecord> records;
    for (const MutateItemRequest& request : *held) {
      fenwel::ds::MutateItemResponse response = store->DeleteItem(request);
      const Status status = static_cast<Status>(response.status());
      statuses.push_back(status);
      records.emplace_back();
      if (status == DELETED_RESOURCE) {
        BRANNIC_LOG_SITE(ERROR, kLogPath, "DeleteItemsInternal", __LINE__,
                         "Attempted to delete item that was previously deleted and added to the "
                         "deleted items table.");
      } else if (status == SUCCESS) {
        records.back().id = response.item_id();
        records.back().stable_id = response.stable_id();
        records.back().team_fenwel_root = response.is_team_fenwel();
      }
    }
    done(std::move(statuses), std::move(records));
  });
}

void LocalStore::OnItemsDeleted(bool notify, const std::vector<size_t>& tombstones,
                                StatusList statuses, std::vector<DeletedItemRecord> records,
                                const DeleteItemsCallback& callback) {
  ClearQueryCache();
  const size_t count = std::min(statuses.size(), records.size());
  if (notify) {
    if (!notification_helper_) {
      ReportCheck("DeleteItems", __LINE__, "Assertion failed: (notification_helper_)");
    } else {
      ItemChangeList changes;
      for (size_t i = 0; i < count; ++i) {
        if (statuses[i] != SUCCESS) continue;
        auto change = std::make_unique<fenwel::ds::ItemChange>();
        change->set_item_id(records[i].id);
        change->set_deleted(true);
        change->set_stable_id(records[i].stable_id);
        if (records[i].team_fenwel_root) {
          change->set_team_fenwel_id(records[i].id);
          change->set_team_fenwel_stable_id(records[i].stable_id);
        }
        changes.push_back(std::move(change));
      }
      AppendItemsFlaggingMembers(notification_helper_, std::move(changes));
    }
  }
  if (folder_parent_map_) {
    for (size_t i = 0; i < count; ++i) {
      if (statuses[i] != SUCCESS ||
          std::find(tombstones.begin(), tombstones.end(), i) != tombstones.end()) {
        continue;
      }
      const int64_t gone = records[i].stable_id;
      folder_parent_map_->erase(gone);
      for (auto& entry : *folder_parent_map_) {
        auto& parents = entry.second;
        parents.erase(std::remove(parents.begin(), parents.end(), gone), parents.end());
      }
    }
  }
  callback(SUCCESS, std::move(statuses), std::move(records));
}

void LocalStore::DeleteItem(const MutateItemRequest& request, bool notify,
                            StatusCallback callback) {
  DeleteItems({request}, notify,
              [callback](Status status, StatusList statuses, std::vector<DeletedItemRecord>) {
                callback(statuses.empty() ? status : statuses[0]);
              });
}

void LocalStore::GetAllTeamFenwels(ItemsCallback callback) {
  auto done = PostBack<Status, OwnedItemList>("GetAllTeamFenwels", __LINE__, std::move(callback));
  std::shared_ptr<LocalStoreInterface> store = store_;
  Schedule("GetAllTeamFenwels", __LINE__, [store, done]() {
    OwnedItemList items;
    Status status = store->GetAllTeamFenwels(&items);
    done(status, std::move(items));
  });
}

void LocalStore::ResetTeamFenwels(const TeamFenwelIdSet& team_fenwel_ids, bool report_removed_items,
                                  const StableIdSet& keep, StatusCallback callback) {
  std::shared_ptr<bool> alive = alive_;
  store_->ResetTeamFenwels(team_fenwel_ids, report_removed_items, keep,
                           [this, alive, callback](Status status, OwnedItemList removed) {
                             if (!*alive) return;
                             if (notification_helper_) {
                               ItemChangeList changes;
                               for (const OwnedItem& item : removed) {
                                 if (!item) continue;
                                 auto change = std::make_unique<fenwel::ds::ItemChange>();
                                 change->set_item_id(item->id());
                                 change->set_deleted(true);
                                 change->set_stable_id(item->stable_id());
                                 changes.push_back(std::move(change));
                               }
                               AppendItemsFlaggingMembers(notification_helper_, std::move(changes));
                             }
                             callback(status);
                           });
}

void LocalStore::ResetCache(const StableIdSet& keep, StatusCallback callback) {
  std::shared_ptr<bool> alive = alive_;
  store_->Reset(keep, [this, alive, callback](Status status) {
    if (!*alive) return;
    folder_parent_map_.reset();
    callback(status);
  });
}

void LocalStore::LoadOperationQueue(LoadOperationQueueCallback callback) {
  if (released_operation_queue_) {
    std::unique_ptr<OperationQueue> state = std::move(released_operation_queue_);
    callback(SUCCESS, OperationList(), std::move(state));
    return;
  }
  std::shared_ptr<bool> alive = alive_;
  store_->LoadOperationQueue([this, alive, callback](Status status, OperationList operations) {
    if (!*alive) return;
    if (!operations.empty() && operations.back()) {
      largest_operation_id_ = std::max(largest_operation_id_, operations.back()->id());
    }
    callback(status, std::move(operations), nullptr);
  });
}

void LocalStore::ApplyOperationQueueMutations(std::vector<OperationQueueMutation> mutations,
                                              StatusCallback callback) {
  auto done = PostBack<Status>("ApplyOperationQueueMutations", __LINE__, std::move(callback));
  std::shared_ptr<LocalStoreInterface> store = store_;
  auto held = std::make_shared<std::vector<OperationQueueMutation>>(std::move(mutations));
  Schedule("ApplyOperationQueueMutations", __LINE__, [store, held, done]() {
    for (OperationQueueMutation& mutation : *held) {
      Status status = SUCCESS;
      if (mutation.kind == 0) {
        status = mutation.operation ? store->PersistOperation(std::move(mutation.operation))
                                    : INVALID_ARGUMENT;
      } else if (mutation.kind == 1) {
        status = store->DeleteOperation(mutation.operation_id);
      }
      if (status != SUCCESS) {
        done(status);
        return;
      }
    }
    done(SUCCESS);
  });
}

}  // namespace brannic
