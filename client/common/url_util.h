// URLs of one item built from its id: the open, download, thumbnail and batch endpoints of the
// configured backend. Items made on the device ("local-" ids) have none.
#pragma once

#include <cstdint>
#include <string>

#include "client/FileSyncExport.h"
#include "client/proto/fenwel_options.pb.h"
#include "client/proto/item.pb.h"

namespace brannic {

enum class ItemUrlKind : int32_t { kOpen = 0, kDownload = 1, kThumbnail = 2, kBatch = 3 };

// The API base URL of the configured backend; an unknown backend logs and uses production.
FILESYNC_EXPORT std::string GetTrovelHost(const fenwel_api::FenwelOptions& options);

// Empty for a locally made id. The id is percent-escaped.
FILESYNC_EXPORT std::string BuildItemUrl(const fenwel_api::FenwelOptions& options,
                                         const std::string& item_id, bool is_online_document,
                                         ItemUrlKind kind);
// The item's id (empty without an item); online documents are the editors' own types.
FILESYNC_EXPORT std::string BuildItemUrlForItem(const fenwel_api::FenwelOptions& options,
                                                const fenwel::ds::Item* item, ItemUrlKind kind);

}  // namespace brannic
