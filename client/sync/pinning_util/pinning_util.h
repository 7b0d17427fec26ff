// Pinning: an item whose content the user keeps on the device carries the local property
// "pinned"; a folder's pinning reaches every item below it and an item moved under a pinned
// folder becomes pinned. The store facade's persist step calls the two hooks when an item's
// pinned flag or its parents change (on the store's worker thread); the engine and the init task
// lock the cache entries of pinned items and unlock those of unpinned ones.
#pragma once

#include <functional>

#include "client/FileSyncExport.h"
#include "client/common/sqlite_local_store.h"

namespace brannic {

class ContentCache;

// Calls the given function once for every item below the one given; returns the walk's status.
using DescendantVisitor = std::function<Status(
    const fenwel::ds::Item&, const std::function<void(const fenwel::ds::Item&)>&)>;
// Reports an item whose pinned state the hooks changed, with that state.
using ItemListener = std::function<void(const fenwel::ds::Item&, bool)>;

// Keeps the cache entry of a pinned item's current content from eviction: the inactive entry of
// its head revision when there is one, else its active entry.
FILESYNC_EXPORT void LockPinnedContent(const fenwel::ds::Item& item, ContentCache* content_cache);
// Lets the cache evict an unpinned item's entries; content that will not be uploaded stays.
FILESYNC_EXPORT void UnlockUnpinnedContent(const fenwel::ds::Item& item,
                                           ContentCache* content_cache);
// Whether the item (or team space) with this id is stored as pinned.
FILESYNC_EXPORT bool IsStoredAsPinned(const std::string& item_id, LocalStoreInterface* store);
// Whether one of the item's parents is stored as pinned.
FILESYNC_EXPORT bool HasPinnedParent(const fenwel::ds::Item& item, LocalStoreInterface* store);
// Sets the pinned flag (and, for files, the offline status) and persists the item; `changed`
// is set when the persist succeeded.
FILESYNC_EXPORT Status SetPinnedAndPersist(bool pinned, bool* changed, fenwel::ds::Item* item,
                                           LocalStoreInterface* store);
// Pins or unpins the item and, for a folder, what lies below it; failures are logged.
FILESYNC_EXPORT void SetPinned(bool pinned, LocalStoreInterface* store, fenwel::ds::Item* item,
                               const DescendantVisitor& descendants, const ItemListener& listener);
FILESYNC_EXPORT void PinIfParentPinned(LocalStoreInterface* store, fenwel::ds::Item* item,
                                       const DescendantVisitor& descendants,
                                       const ItemListener& listener);

// The facade's hooks: the item's pinned flag changed to `pinned`; the item's parents changed.
FILESYNC_EXPORT void PinningHook(bool pinned, LocalStoreInterface* store, fenwel::ds::Item* item,
                                 const DescendantVisitor& descendants,
                                 const ItemListener& listener);
FILESYNC_EXPORT void ReparentingHook(LocalStoreInterface* store, fenwel::ds::Item* item,
                                     const DescendantVisitor& descendants,
                                     const ItemListener& listener);

}  // namespace brannic
