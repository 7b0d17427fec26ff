// The facade's plain forwarders to the store behind it.
#include <utility>

#include "client/sync/local_store/local_store.h"
#include "client/sync/local_store/local_store_internal.h"

namespace brannic {

// Here, as in the other plain forwarders, the callback goes through without PostBack, so the alive
// check does not cover it: whatever it captures has to outlive the store's answer.
void LocalStore::MergeStableIds(std::vector<std::string> item_ids,
                                std::function<void(Status, std::vector<int64_t>)> callback) {
  store_->MergeStableIds(std::move(item_ids), std::move(callback));
}

void LocalStore::IncrementLocalCounter(int64_t amount, Int64Callback callback) {
  store_->IncrementLocalCounter(amount, std::move(callback));
}

void LocalStore::MarkStableIdAsLocal(int64_t stable_id, bool local, StatusCallback callback) {
  store_->MarkStableIdAsLocal(stable_id, local, std::move(callback));
}

void LocalStore::StoreQuery(const fenwel::ds::ItemQueryRequest& query, bool complete,
                            int32_t result_limit, StatusCallback callback) {
  store_->StoreQuery(query, complete, result_limit, std::move(callback));
}

void LocalStore::GetItemIds(
    std::vector<int64_t> stable_ids,
    std::function<void(Status, std::unordered_map<int64_t, std::string>)> callback) {
  // The store reads the list while the call runs on its own thread.
  auto owned = std::make_shared<std::vector<int64_t>>(std::move(stable_ids));
  // The answer's closure shares ownership of the list. The parameter itself ends when this method
  // returns, which can be before the store has read it.
  store_->GetItemIds(*owned, [owned, callback = std::move(callback)](
                                 Status status, std::unordered_map<int64_t, std::string> ids) {
    callback(status, std::move(ids));
  });
}

void LocalStore::TakePrefetchedCloudIds(
    int32_t count, std::function<void(Status, std::vector<std::string>)> callback) {
  store_->TakePrefetchedCloudIds(count, std::move(callback));
}

void LocalStore::PersistPrefetchedCloudIds(std::vector<std::string> cloud_ids,
                                           StatusCallback callback) {
  store_->PersistPrefetchedCloudIds(std::move(cloud_ids), std::move(callback));
}

void LocalStore::GetRootId(std::function<void(Status, std::string)> callback) {
  // The store lends the id by reference, while the callback takes a string of its own and may keep
  // it.
  store_->GetRootId([callback = std::move(callback)](Status status, const std::string& root_id) {
    callback(status, root_id);
  });
}

void LocalStore::GetStableId(const std::string& item_id,
                             std::function<void(Status, int64_t)> callback) {
  // This lookup is a synchronous store call, so it is scheduled on the store's thread, and
  // PostBack carries the result back to the engine or drops it when the facade is gone.
  auto done = PostBack<Status, int64_t>("GetStableId", __LINE__, std::move(callback));
  // The task holds the store and not the facade, so it can still run after the facade is
  // destroyed.
  std::shared_ptr<LocalStoreInterface> store = store_;
  Schedule("GetStableId", __LINE__, [store, item_id, done]() {
    int64_t stable_id = 0;
    Status status = store->GetStableId(item_id, &stable_id);
    // Zero means that the id has no stable id: a lookup that succeeds with 0 is answered
    // UNAVAILABLE_RESOURCE, while one that finds 42 is passed on as SUCCESS.
    if (status == SUCCESS && stable_id == 0) status = UNAVAILABLE_RESOURCE;
    done(status, stable_id);
  });
}

void LocalStore::PersistStableIdToItemIdMappings(std::unordered_map<int64_t, std::string> mappings,
                                                 StatusCallback callback) {
  // The store reads the map while the call runs on its own thread.
  auto owned = std::make_shared<std::unordered_map<int64_t, std::string>>(std::move(mappings));
  // Captured by the answer for the same reason as the list in GetItemIds.
  store_->PersistStableIdToItemIdMappings(
      *owned, [owned, callback = std::move(callback)](Status status) { callback(status); });
}

void LocalStore::UpdateIdsInQueries(const std::string& old_id, const std::string& new_id,
                                    StatusCallback callback) {
  store_->UpdateIdsInQueries(old_id, new_id, std::move(callback));
}

void LocalStore::DeleteLocalItemProperties(const std::string& item_id, StatusCallback callback) {
  store_->DeleteLocalItemProperties(item_id, std::move(callback));
}

}  // namespace brannic
