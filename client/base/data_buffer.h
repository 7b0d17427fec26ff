// Byte buffers that content transfers and file streams pass around: DataBuffer owns a growable
// array (doubling, so appends cost amortised constant time), DataBufferList queues them in order.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "client/FileSyncExport.h"

namespace brannic {

class FILESYNC_EXPORT DataBuffer {
 public:
  DataBuffer() = default;
  DataBuffer(const void* bytes, int64_t length);
  DataBuffer(DataBuffer&& other) noexcept;
  DataBuffer& operator=(DataBuffer&& other) noexcept;

  // Grows the capacity to max(2 * capacity, new_size) when needed; new bytes are uninitialised.
  void Resize(int64_t new_size);
  void Append(const void* bytes, int64_t length);
  // Frees the storage.
  void Clear();

  int64_t size() const { return size_; }
  int64_t capacity() const { return capacity_; }
  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }

 private:
  int64_t size_ = 0;
  int64_t capacity_ = 0;
  std::unique_ptr<uint8_t[]> data_;
};

class FILESYNC_EXPORT DataBufferList {
 public:
  DataBufferList() = default;
  explicit DataBufferList(DataBuffer buffer);

  void PushBack(DataBuffer buffer);
  int64_t TotalSize() const;
  bool empty() const { return chunks_.empty(); }

  std::deque<DataBuffer>& chunks() { return chunks_; }
  const std::deque<DataBuffer>& chunks() const { return chunks_; }

 private:
  std::deque<DataBuffer> chunks_;
};

}  // namespace brannic
