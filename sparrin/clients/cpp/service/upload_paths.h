// The upload endpoints of the files API, one table for every call that uploads file content:
// each path as a simple and as a resumable upload. "{fileId}" is filled in when a request is
// built; the host and scheme come from the service root.
#pragma once

#include <string_view>

#include "sparrin/SparrinExport.h"
#include "sparrin/clients/cpp/service/media_upload_spec.h"

namespace sparrin::client {

inline constexpr char kSimpleUpload[] = "simple";
inline constexpr char kResumableUpload[] = "resumable";

SPARRIN_EXPORT extern const MediaUploadSpec kUploadPathTemplates[6];

// The entry of that protocol and path template; null when there is none.
SPARRIN_EXPORT const MediaUploadSpec* FindUploadSpec(std::string_view protocol,
                                                     std::string_view path_template);

}  // namespace sparrin::client
