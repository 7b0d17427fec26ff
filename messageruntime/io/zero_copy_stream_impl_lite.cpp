#include "messageruntime/io/zero_copy_stream_impl_lite.h"

#include <algorithm>
#include <climits>

#include "messageruntime/stubs/common.h"

namespace morrin {
namespace protobuf {
namespace io {

namespace {

// Input and output array streams hand out and take back blocks the same way.
template <typename Byte>
bool NextBlock(Byte* data, int size, int block_size, int* position, int* last_returned_size,
               Byte** out, int* out_size) {
  if (*position < size) {
    *last_returned_size = std::min(block_size, size - *position);
    *out = data + *position;
    *out_size = *last_returned_size;
    *position += *last_returned_size;
    return true;
  }
  *last_returned_size = 0;
  return false;
}

void BackUpBlock(int count, int* position, int* last_returned_size) {
  MORRIN_LOG_IF(FATAL, *last_returned_size <= 0)
      << "CHECK failed: (last_returned_size_) > (0): "
      << "BackUp() can only be called after a successful Next().";
  MORRIN_LOG_IF(FATAL, count > *last_returned_size)
      << "CHECK failed: (count) <= (last_returned_size_): ";
  MORRIN_CHECK_GE(count, 0);
  *position -= count;
  *last_returned_size = 0;
}

}  // namespace

ArrayInputStream::ArrayInputStream(const void* data, int size, int block_size)
    : data_(static_cast<const uint8_t*>(data)),
      size_(size),
      block_size_(block_size > 0 ? block_size : size),
      position_(0),
      last_returned_size_(0) {}

bool ArrayInputStream::Next(const void** data, int* size) {
  const uint8_t* block;
  if (!NextBlock(data_, size_, block_size_, &position_, &last_returned_size_, &block, size)) {
    return false;
  }
  *data = block;
  return true;
}

void ArrayInputStream::BackUp(int count) { BackUpBlock(count, &position_, &last_returned_size_); }

bool ArrayInputStream::Skip(int count) {
  MORRIN_CHECK_GE(count, 0);
  last_returned_size_ = 0;
  if (count > size_ - position_) {
    position_ = size_;
    return false;
  }
  position_ += count;
  return true;
}

ArrayOutputStream::ArrayOutputStream(void* data, int size, int block_size)
    : data_(static_cast<uint8_t*>(data)),
      size_(size),
      block_size_(block_size > 0 ? block_size : size),
      position_(0),
      last_returned_size_(0) {}

bool ArrayOutputStream::Next(void** data, int* size) {
  uint8_t* block;
  if (!NextBlock(data_, size_, block_size_, &position_, &last_returned_size_, &block, size)) {
    return false;
  }
  *data = block;
  return true;
}

void ArrayOutputStream::BackUp(int count) { BackUpBlock(count, &position_, &last_returned_size_); }

bool StringOutputStream::Next(void** data, int* size) {
  MORRIN_CHECK(target_ != NULL);
  size_t old_size = target_->size();
  if (old_size < target_->capacity()) {
    target_->resize(target_->capacity());
  } else {
    if (old_size > static_cast<size_t>(INT_MAX / 2)) {
      MORRIN_LOG(ERROR) << "Cannot allocate buffer larger than kint32max for "
                        << "StringOutputStream.";
      return false;
    }
    target_->resize(std::max(old_size * 2, static_cast<size_t>(kMinimumSize)));
  }
  *data = &(*target_)[old_size];
  *size = static_cast<int>(target_->size() - old_size);
  return true;
}

void StringOutputStream::BackUp(int count) {
  MORRIN_CHECK_GE(count, 0);
  MORRIN_CHECK(target_ != NULL);
  MORRIN_LOG_IF(FATAL, static_cast<size_t>(count) > target_->size())
      << "CHECK failed: (count) <= (target_->size()): ";
  target_->resize(target_->size() - count);
}

int64_t StringOutputStream::ByteCount() const {
  MORRIN_CHECK(target_ != NULL);
  return static_cast<int64_t>(target_->size());
}

}  // namespace io
}  // namespace protobuf
}  // namespace morrin
