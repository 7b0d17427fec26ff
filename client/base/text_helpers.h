// Text helpers of the cloud client: folder colours as "#rrggbb" and cutting a string that was
// truncated to a byte limit back to whole UTF-8 sequences.
#pragma once

#include <cstdint>
#include <string>

#include "client/FileSyncExport.h"

namespace brannic {

// Reads an optional '#' and a base-16 number; false on overflow, leftovers or an empty text.
FILESYNC_EXPORT bool ParseColorRgb(const std::string& text, int64_t* value);
// "#rrggbb" for 0..0xffffff, else the empty string.
FILESYNC_EXPORT std::string FormatColorRgb(int64_t value);
// Drops an incomplete UTF-8 sequence (or stray continuation bytes) at the end.
FILESYNC_EXPORT void TrimIncompleteUtf8Tail(std::string* text);

}  // namespace brannic
