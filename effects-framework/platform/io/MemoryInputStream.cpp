/*
 * Serves stream reads from a vector it owns, whichever constructor filled it. read and size work
 * from one position, which seek sets without checking it against the length.
 */
#include "effects-framework/platform/io/MemoryInputStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace plimo::platform {

MemoryInputStream::MemoryInputStream(std::vector<uint8_t>&& bytes) : bytes_(std::move(bytes)) {}

MemoryInputStream::MemoryInputStream(const void* data, size_t length)
    : bytes_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length) {}

MemoryInputStream::MemoryInputStream(const std::string& bytes)
    : bytes_(bytes.begin(), bytes.end()) {}

MemoryInputStream::~MemoryInputStream() = default;

bool MemoryInputStream::isType(const char*) const { return false; }

uint32_t MemoryInputStream::size() {
  // Without this test the unsigned subtraction would wrap for a position past the end.
  if (position_ >= bytes_.size()) return 0;
  return static_cast<uint32_t>(bytes_.size() - position_);
}

uint32_t MemoryInputStream::read(void* buffer, uint32_t length) {
  if (position_ >= bytes_.size()) return 0;
  // Limiting to size() keeps a read from moving the position past the end: at position 2 of 3
  // bytes, a request for 5 copies 1.
  const uint32_t count = std::min(length, size());
  if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
  position_ += count;
  return count;
}

uint32_t MemoryInputStream::seek(uint32_t offset) {
  position_ = offset;
  return position_;
}

}  // namespace plimo::platform
