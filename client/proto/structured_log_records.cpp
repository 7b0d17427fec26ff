/*
 * Writes log entries as length-prefixed records and reads them back by walking the same framing
 * from the front. The writer only appends, so repeated calls on one string build up a readable
 * sequence.
 */
#include "client/proto/structured_log_records.h"

#include <cstdint>
#include <utility>

namespace brannic {

void AppendStructuredLogRecord(const StructuredLogEntry& entry, std::string* out) {
  const std::string bytes = entry.SerializePartialAsString();
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>(size >> shift));
  out->append(bytes);
}

bool ReadStructuredLogRecords(std::string_view bytes, std::vector<StructuredLogEntry>* entries) {
  while (!bytes.empty()) {
    if (bytes.size() < 4) return false;
    uint32_t size = 0;
    // The unsigned char step stops a byte such as 0xff from sign-extending into the higher bytes
    // of the size.
    for (int i = 0; i < 4; ++i) size |= uint32_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    bytes.remove_prefix(4);
    // Checked before parsing, so the parser never runs past the input, and the cast to int below
    // cannot overflow.
    if (size > bytes.size() || size > INT32_MAX) return false;
    StructuredLogEntry entry;
    if (!entry.ParsePartialFromArray(bytes.data(), static_cast<int>(size))) return false;
    entries->push_back(std::move(entry));
    bytes.remove_prefix(size);
  }
  return true;
}

}  // namespace brannic
