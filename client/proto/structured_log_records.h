// The record framing of the structured log file: each entry as its serialized size (32-bit
// unsigned, little-endian) followed by that many bytes, records back to back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/proto/activity.pb.h"

namespace brannic {

// Appends one record for `entry` to `out`.
FILESYNC_EXPORT void AppendStructuredLogRecord(const StructuredLogEntry& entry, std::string* out);

// Reads every record of `bytes` into `entries`; false when a record is cut off or does not parse
// (the records before it are kept).
FILESYNC_EXPORT bool ReadStructuredLogRecords(std::string_view bytes,
                                              std::vector<StructuredLogEntry>* entries);

}  // namespace brannic
