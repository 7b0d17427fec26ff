// The hooks through which the store facade's persist step lets pinning follow an item's pinned
// flag and its moves. They run on the store's worker thread; here they do nothing yet.
#pragma once

#include <functional>

#include "client/FileSyncExport.h"
#include "client/common/sqlite_local_store.h"

namespace brannic {

// Calls the given function once for every item below the one given; returns the walk's status.
using DescendantVisitor = std::function<Status(
    const fenwel::ds::Item&, const std::function<void(const fenwel::ds::Item&)>&)>;
// Reports an item whose pinned state the hooks changed, with that state.
using ItemListener = std::function<void(const fenwel::ds::Item&, bool)>;

FILESYNC_EXPORT void PinningHook(bool pinned, LocalStoreInterface* store, fenwel::ds::Item* item,
                                 const DescendantVisitor& descendants,
                                 const ItemListener& listener);
FILESYNC_EXPORT void ReparentingHook(LocalStoreInterface* store, fenwel::ds::Item* item,
                                     const DescendantVisitor& descendants,
                                     const ItemListener& listener);

}  // namespace brannic
