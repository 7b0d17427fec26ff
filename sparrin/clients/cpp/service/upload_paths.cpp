/*
 * Holds the fixed table of upload endpoints and a linear search over it by protocol and path
 * template.
 */
#include "sparrin/clients/cpp/service/upload_paths.h"

namespace sparrin::client {

const MediaUploadSpec kUploadPathTemplates[6] = {
    {kSimpleUpload, "/upload/fenwel/apiv2/files", true},
    {kResumableUpload, "/resumable/upload/fenwel/apiv2/files", true},
    {kSimpleUpload, "/upload/fenwel/apiv2/files/{fileId}", true},
    {kResumableUpload, "/resumable/upload/fenwel/apiv2/files/{fileId}", true},
    {kSimpleUpload, "/upload/fenwel/apiv2/files/{fileId}/realtime", true},
    {kResumableUpload, "/resumable/upload/fenwel/apiv2/files/{fileId}/realtime", true},
};

const MediaUploadSpec* FindUploadSpec(std::string_view protocol, std::string_view path_template) {
  for (const MediaUploadSpec& spec : kUploadPathTemplates) {
    // Both must match exactly, including the leading slash and an unexpanded "{fileId}". The
    // result points into the global table, so an uploader may keep it.
    if (spec.protocol == protocol && spec.upload_path == path_template) return &spec;
  }
  return nullptr;
}

}  // namespace sparrin::client
