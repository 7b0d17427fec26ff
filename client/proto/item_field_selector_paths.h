// How the cloud files API names the item fields that a selector set asks for: each selector's
// path, and the comma-separated field lists of a list or get call, always in ascending selector
// order whatever the order of the request.
#pragma once

#include <set>
#include <string>

#include "client/FileSyncExport.h"
#include "client/proto/item_field_selector.pb.h"

namespace fenwel::ds {

// The cloud path of a selector, or null for one the cloud does not return under its name.
FILESYNC_EXPORT const char* ItemFieldSelectorCloudPath(ItemFieldSelector selector);

// "kind" followed by the paths of the set's item fields (the response-level selectors left out).
FILESYNC_EXPORT std::string CloudItemFieldList(const std::set<ItemFieldSelector>& selectors);

// "kind" followed by the paths of the set's response-level selectors (spelling, suggestions).
FILESYNC_EXPORT std::string CloudResponseFieldList(const std::set<ItemFieldSelector>& selectors);

}  // namespace fenwel::ds
