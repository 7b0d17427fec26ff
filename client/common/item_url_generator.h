// Fills the links an item lacks because it was made or changed on the device or read from the
// local store: open, thumbnail and download links and the export links of online documents.
#pragma once

#include <vector>

#include "client/FileSyncExport.h"
#include "client/common/item_util.h"
#include "client/proto/fenwel_options.pb.h"
#include "client/proto/item.pb.h"
#include "messageruntime/repeated_field.h"

namespace brannic {

// Fills each of OPEN_URL, THUMBNAIL_URL, DOWNLOAD_URL and EXPORT_LINKS in `fields`, in order,
// that the item lacks; other values are ignored.
FILESYNC_EXPORT void FillUrls(const fenwel_api::FenwelOptions& options,
                              const std::vector<ItemField>& fields, fenwel::ds::Item* item);
// All four.
FILESYNC_EXPORT void FillMissingUrls(const fenwel_api::FenwelOptions& options,
                                     fenwel::ds::Item* item);

// The link fields among a query's requested fields, sorted; all four for an empty list.
FILESYNC_EXPORT std::vector<ItemField> UrlFieldsToFill(
    const morrin::protobuf::RepeatedField<int>& fields);
// [DOWNLOADABLE] for an empty list or one that holds it.
FILESYNC_EXPORT std::vector<ItemField> DownloadableFieldsToFill(
    const morrin::protobuf::RepeatedField<int>& fields);

// Appends the export links of the item's online-document type; none for other types and for
// locally made items.
FILESYNC_EXPORT void GenerateExportLinks(fenwel::ds::Item* item);

}  // namespace brannic
