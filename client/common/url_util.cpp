/*
 * Builds item URLs by joining a host, chosen by backend or by item type, with the escaped item id.
 * BuildItemUrlForItem works out from the MIME type whether the item is an online document and
 * hands over to BuildItemUrl, which asks GetTrovelHost for the download and batch hosts; the other
 * kinds use fixed hosts.
 */
#include "client/common/url_util.h"

#include "client/base/logging.h"
#include "client/common/cloud_hosts.h"
#include "client/common/item_util.h"
#include "sparrin/clients/cpp/util/escaping.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/url_util";
constexpr int kThumbnailSize = 128;

}  // namespace

std::string GetTrovelHost(const fenwel_api::FenwelOptions& options) {
  switch (static_cast<int>(options.backend_type())) {
    case 0:
    case 1:
    case 2:
      return kApiBaseUrl;
    case 3:
      return options.custom_api_host();
    case 4:
    case 5:
      return kStagingApiBaseUrl;
    default:
      BRANNIC_LOG(ERROR, "Unknown domain for backend %d using %s",
                  static_cast<int>(options.backend_type()), kApiBaseUrl);
      return kApiBaseUrl;
  }
}

std::string BuildItemUrl(const fenwel_api::FenwelOptions& options, const std::string& item_id,
                         bool is_online_document, ItemUrlKind kind) {
  // Runs before the kind is looked at, so a local id gets no batch URL either. An empty id passes,
  // which is what a batch caller gives.
  if (item_id.compare(0, sizeof(kLocalIdPrefix) - 1, kLocalIdPrefix) == 0) return "";
  const std::string id = sparrin::client::EscapeForUrl(item_id);
  switch (kind) {
    case ItemUrlKind::kDownload:
      return GetTrovelHost(options) + "/download/fenwel/apiv2/files/" + id + "?&alt=media";
    case ItemUrlKind::kThumbnail:
      return kContentBaseUrl + id + "=s" + std::to_string(kThumbnailSize) + "-thumb?nocache";
    case ItemUrlKind::kBatch:
      return GetTrovelHost(options) + "/batch";
    case ItemUrlKind::kOpen:
      break;
  }
  return std::string(is_online_document ? kDocumentsOpenHost : kFileOpenHost) + "/open?id=" + id;
}

std::string BuildItemUrlForItem(const fenwel_api::FenwelOptions& options,
                                const fenwel::ds::Item* item, ItemUrlKind kind) {
  if (item == nullptr) return BuildItemUrl(options, "", false, kind);
  const std::string& type = item->mime_type();
  // A folder type that starts with the same prefix still opens on the file host.
  bool online =
      type.compare(0, sizeof(kOnlineDocumentMimePrefix) - 1, kOnlineDocumentMimePrefix) == 0 &&
      type != kFolderMimeType;
  return BuildItemUrl(options, item->id(), online, kind);
}

}  // namespace brannic
