// One upload endpoint of a generated API.
#pragma once

#include <string>

#include "sparrin/SparrinExport.h"

namespace sparrin::client {

struct SPARRIN_EXPORT MediaUploadSpec {
  std::string protocol;
  std::string upload_path;  // relative to the root, with URI-template variables
  bool multipart_allowed = false;
};

}  // namespace sparrin::client
