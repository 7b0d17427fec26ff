/*
 * Implements owned byte storage whose size and capacity are tracked separately, so appending
 * copies the old content only when Resize has to reallocate. Moves transfer the storage and leave
 * the source empty but usable.
 */
#include "client/base/data_buffer.h"

#include <algorithm>
#include <cstring>

namespace brannic {

DataBuffer::DataBuffer(const void* bytes, int64_t length)
    : size_(length), capacity_(length), data_(new uint8_t[length]) {
  if (length > 0) std::memcpy(data_.get(), bytes, length);
}

DataBuffer::DataBuffer(DataBuffer&& other) noexcept
    : size_(other.size_), capacity_(other.capacity_), data_(std::move(other.data_)) {
  // The storage pointer is null by now; a stale capacity would let a later Append write through
  // it.
  other.size_ = other.capacity_ = 0;
}

DataBuffer& DataBuffer::operator=(DataBuffer&& other) noexcept {
  if (this != &other) {
    size_ = other.size_;
    capacity_ = other.capacity_;
    data_ = std::move(other.data_);
    other.size_ = other.capacity_ = 0;
  }
  return *this;
}

void DataBuffer::Resize(int64_t new_size) {
  if (new_size > capacity_) {
    // From capacity 4, a new size of 5 gives 8, while 20 gives 20.
    int64_t capacity = std::max(capacity_ * 2, new_size);
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  // Shrinking changes only the size and keeps the storage.
  size_ = new_size;
}

void DataBuffer::Append(const void* bytes, int64_t length) {
  // Resize overwrites size_, so the place to write is saved first.
  int64_t old_size = size_;
  Resize(size_ + length);
  if (length > 0) std::memcpy(data_.get() + old_size, bytes, length);
}

void DataBuffer::Clear() {
  data_.reset();
  size_ = capacity_ = 0;
}

DataBufferList::DataBufferList(DataBuffer buffer) { chunks_.push_back(std::move(buffer)); }

void DataBufferList::PushBack(DataBuffer buffer) { chunks_.push_back(std::move(buffer)); }

int64_t DataBufferList::TotalSize() const {
  int64_t total = 0;
  for (const DataBuffer& chunk : chunks_) total += chunk.size();
  return total;
}

}  // namespace brannic
