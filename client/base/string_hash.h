// The 64-bit string hash that keys stored query results; stored values depend on it bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/FileSyncExport.h"

namespace brannic {

FILESYNC_EXPORT uint64_t StringHash64(const void* bytes, size_t length);

}  // namespace brannic
