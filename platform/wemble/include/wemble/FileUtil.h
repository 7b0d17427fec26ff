// Whole-file reads and writes for small files such as JSON indexes and documents.
#pragma once

#include <string>

#include "wemble/StringPiece.h"
#include "wemble/WembleExport.h"

namespace wemble {

// Replaces `out` with the file's bytes; returns false (and leaves `out` empty) when the file
// cannot be opened or read.
WEMBLE_EXPORT bool readFile(const char* path, std::string& out);
// Writes `data` to a temporary file beside `path`, then renames it over `path`, so a reader
// never sees half a file; returns false on failure (the old file stays).
WEMBLE_EXPORT bool writeFile(StringPiece data, const char* path);

}  // namespace wemble
