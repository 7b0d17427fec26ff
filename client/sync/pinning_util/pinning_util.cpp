/*
 * Keeps the stored pinned flag in step across a folder tree, and matches content cache locks to an
 * item's flag. The lock functions read the flag from the item they are given, while the parent
 * checks read it from the store. Both hooks lead to SetPinned, which persists the item before it
 * visits the descendants: on an unpin they look up their parents' stored flags, and would still
 * find the old one otherwise. For the same reason a nested folder has to be visited before its
 * children.
 */
#include "client/sync/pinning_util/pinning_util.h"

#include <vector>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/sync/content_cache.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/pinning_util";

using fenwel::ds::Item;

bool IsFolder(const Item& item) { return item.mime_type() == kFolderMimeType; }

void LogFailure(bool pinned, const Item& item, Status status) {
  BRANNIC_LOG(ERROR, "Failed to %s item %s, error: %s", pinned ? "pin" : "unpin", item.id().c_str(),
              Status_Name(status).c_str());
}

}  // namespace

void LockPinnedContent(const Item& item, ContentCache* content_cache) {
  if (!IsPinned(item) || content_cache == nullptr) return;
  if (item.has_head_revision_id()) {
    for (const LocalContentEntry& entry : GetInactiveContentEntries(item)) {
      // With head revision r2 and inactive entries r1 and r2, the entry of r2 is locked and the
      // active one is left alone.
      if (entry.revision_id() != item.head_revision_id()) continue;
      content_cache->Lock(entry.id());
      return;
    }
  }
  const int64_t id = GetContentCacheId(item);
  if (id > 0) content_cache->Lock(id);
}

void UnlockUnpinnedContent(const Item& item, ContentCache* content_cache) {
  if (IsPinned(item) || content_cache == nullptr) return;
  // This check holds back only the active entry; inactive ones are unlocked either way.
  if (!IsDoNotUpload(item)) {
    const int64_t id = GetContentCacheId(item);
    if (id > 0) content_cache->Unlock(id);
  }
  for (const LocalContentEntry& entry : GetInactiveContentEntries(item)) {
    if (entry.id() > 0) content_cache->Unlock(entry.id());
  }
}

bool IsStoredAsPinned(const std::string& item_id, LocalStoreInterface* store) {
  std::unique_ptr<fenwel::ds::LocalOnlyProperty> pinned =
      store->GetLocalProperty(item_id, kPinnedKey);
  // A missing property, or one without a bool value, counts as not pinned.
  return pinned && pinned->has_bool_value() && pinned->bool_value();
}

// Looks at direct parents only; a pinned folder higher up counts once the folders between carry
// the flag themselves.
bool HasPinnedParent(const Item& item, LocalStoreInterface* store) {
  for (const std::string& parent : item.parent()) {
    if (IsStoredAsPinned(parent, store)) return true;
  }
  return false;
}

Status SetPinnedAndPersist(bool pinned, bool* changed, Item* item, LocalStoreInterface* store) {
  // The caller's item is changed before the persist, and a failure does not undo that. `changed`
  // is then left as it was, so callers start it at false.
  SetLocalOnlyBoolProperty(kPinnedKey, pinned, item);
  if (!IsFolder(*item)) SetLocalOnlyInt64Property(kOfflineStatusKey, 1, item);
  PersistItemOptions options;
  options.local_only_properties_changed = true;
  const Status status = store->PersistItem(item, options);
  if (status == SUCCESS) *changed = true;
  return status;
}

void SetPinned(bool pinned, LocalStoreInterface* store, Item* item,
               const DescendantVisitor& descendants, const ItemListener& listener) {
  // Trash stops only pinning; a trashed item can still be unpinned.
  if (pinned && item->trashed()) return;
  bool changed = false;
  const Status status = SetPinnedAndPersist(pinned, &changed, item, store);
  if (status != SUCCESS) {
    LogFailure(pinned, *item, status);
    return;
  }
  if (!changed) return;
  if (listener) listener(*item, pinned);
  if (!IsFolder(*item) || !descendants) return;
  // The listener is captured by reference, so the visitor must make its calls before it returns.
  descendants(*item, [pinned, store, &listener](const Item& below) {
    // Unpinning folder A leaves a child pinned if it also lies under pinned folder B: false ||
    // true gives true.
    const bool value = pinned || HasPinnedParent(below, store);
    if (value && below.trashed()) return;
    Item descendant = below;
    bool descendant_changed = false;
    const Status persisted = SetPinnedAndPersist(value, &descendant_changed, &descendant, store);
    if (persisted != SUCCESS) {
      LogFailure(pinned, descendant, persisted);
      return;
    }
    if (descendant_changed && listener) listener(descendant, pinned);
  });
}

void PinIfParentPinned(LocalStoreInterface* store, Item* item, const DescendantVisitor& descendants,
                       const ItemListener& listener) {
  // An item already pinned is neither persisted nor walked again, and one moved out of a pinned
  // folder keeps its pin.
  if (!IsPinned(*item) && HasPinnedParent(*item, store)) {
    SetPinned(true, store, item, descendants, listener);
  }
}

void PinningHook(bool pinned, LocalStoreInterface* store, Item* item,
                 const DescendantVisitor& descendants, const ItemListener& listener) {
  SetPinned(pinned, store, item, descendants, listener);
}

void ReparentingHook(LocalStoreInterface* store, Item* item, const DescendantVisitor& descendants,
                     const ItemListener& listener) {
  PinIfParentPinned(store, item, descendants, listener);
}

}  // namespace brannic
