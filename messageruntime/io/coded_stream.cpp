#include "messageruntime/io/coded_stream.h"

#include <algorithm>

#include "messageruntime/stubs/common.h"

namespace morrin {
namespace protobuf {
namespace io {

namespace {
constexpr int kMaxVarint32Bytes = 5;
}  // namespace

int CodedInputStream::default_recursion_limit_ = 100;
bool CodedOutputStream::default_serialization_deterministic_ = false;

CodedInputStream::CodedInputStream(ZeroCopyInputStream* input)
    : buffer_(nullptr),
      buffer_end_(nullptr),
      input_(input),
      total_bytes_read_(0),
      overflow_bytes_(0),
      last_tag_(0),
      legitimate_message_end_(false),
      aliasing_enabled_(false),
      current_limit_(INT_MAX),
      buffer_size_after_limit_(0),
      total_bytes_limit_(INT_MAX),
      recursion_budget_(default_recursion_limit_),
      recursion_limit_(default_recursion_limit_),
      extension_pool_(nullptr),
      extension_factory_(nullptr) {
  Refresh();
}

CodedInputStream::CodedInputStream(const uint8_t* buffer, int size)
    : buffer_(buffer),
      buffer_end_(buffer + size),
      input_(nullptr),
      total_bytes_read_(size),
      overflow_bytes_(0),
      last_tag_(0),
      legitimate_message_end_(false),
      aliasing_enabled_(false),
      current_limit_(size),
      buffer_size_after_limit_(0),
      total_bytes_limit_(INT_MAX),
      recursion_budget_(default_recursion_limit_),
      recursion_limit_(default_recursion_limit_),
      extension_pool_(nullptr),
      extension_factory_(nullptr) {}

CodedInputStream::~CodedInputStream() {
  if (input_ != nullptr) BackUpInputToCurrentPosition();
}

void CodedInputStream::BackUpInputToCurrentPosition() {
  int backup_bytes = BufferSize() + buffer_size_after_limit_ + overflow_bytes_;
  if (backup_bytes > 0) {
    input_->BackUp(backup_bytes);
    total_bytes_read_ -= BufferSize() + buffer_size_after_limit_;
    buffer_end_ = buffer_;
    buffer_size_after_limit_ = 0;
    overflow_bytes_ = 0;
  }
}

int CodedInputStream::BytesUntilLimit() const {
  if (current_limit_ == INT_MAX) return -1;
  return current_limit_ - CurrentPosition();
}

void CodedInputStream::SetTotalBytesLimit(int total_bytes_limit) {
  // The limit cannot lie behind what was already read.
  int current_position = CurrentPosition();
  total_bytes_limit_ = std::max(current_position, total_bytes_limit);
  RecomputeBufferLimits();
}

int CodedInputStream::BytesUntilTotalBytesLimit() const {
  if (total_bytes_limit_ == INT_MAX) return -1;
  return total_bytes_limit_ - CurrentPosition();
}

void CodedInputStream::SetRecursionLimit(int limit) {
  recursion_budget_ += limit - recursion_limit_;
  recursion_limit_ = limit;
}

bool CodedInputStream::IncrementRecursionDepth() {
  --recursion_budget_;
  return recursion_budget_ >= 0;
}

void CodedInputStream::DecrementRecursionDepth() {
  if (recursion_budget_ < recursion_limit_) ++recursion_budget_;
}

void CodedInputStream::PrintTotalBytesLimitError() {
  MORRIN_LOG(ERROR) << "A protocol message was rejected because it was too big (more than "
                    << total_bytes_limit_
                    << " bytes).  To increase the limit (or to disable these warnings), see "
                       "CodedInputStream::SetTotalBytesLimit() in "
                       "morrin/protobuf/io/coded_stream.h.";
}

bool CodedInputStream::Skip(int count) {
  if (count < 0) return false;
  const int original_buffer_size = BufferSize();
  if (count <= original_buffer_size) {
    Advance(count);
    return true;
  }
  if (buffer_size_after_limit_ > 0) {
    // The limit lies inside this buffer.
    Advance(original_buffer_size);
    return false;
  }
  count -= original_buffer_size;
  buffer_ = nullptr;
  buffer_end_ = buffer_;
  int closest_limit = std::min(current_limit_, total_bytes_limit_);
  int bytes_until_limit = closest_limit - total_bytes_read_;
  if (bytes_until_limit < count) {
    if (bytes_until_limit > 0) {
      total_bytes_read_ = closest_limit;
      input_->Skip(bytes_until_limit);
    }
    return false;
  }
  total_bytes_read_ += count;
  return input_->Skip(count);
}

bool CodedInputStream::GetDirectBufferPointer(const void** data, int* size) {
  if (BufferSize() == 0 && !Refresh()) return false;
  *data = buffer_;
  *size = BufferSize();
  return true;
}

bool CodedInputStream::ReadRaw(void* buffer, int size) {
  if (size < 0) return false;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int current_buffer_size;
  while ((current_buffer_size = BufferSize()) < size) {
    if (current_buffer_size > 0) memcpy(out, buffer_, current_buffer_size);
    out += current_buffer_size;
    size -= current_buffer_size;
    Advance(current_buffer_size);
    if (!Refresh()) return false;
  }
  if (size > 0) memcpy(out, buffer_, size);
  Advance(size);
  return true;
}

bool CodedInputStream::ReadStringFallback(std::string* buffer, int size) {
  buffer->clear();
  int closest_limit = std::min(current_limit_, total_bytes_limit_);
  if (closest_limit != INT_MAX) {
    // A length beyond the limit never reserves memory.
    int bytes_to_limit = closest_limit - CurrentPosition();
    if (size > 0 && size <= bytes_to_limit) buffer->reserve(size);
  }
  int current_buffer_size;
  while ((current_buffer_size = BufferSize()) < size) {
    if (current_buffer_size != 0) {
      buffer->append(reinterpret_cast<const char*>(buffer_), current_buffer_size);
    }
    size -= current_buffer_size;
    Advance(current_buffer_size);
    if (!Refresh()) return false;
  }
  buffer->append(reinterpret_cast<const char*>(buffer_), size);
  Advance(size);
  return true;
}

const uint8_t* CodedInputStream::ReadVarint32FromArray(const uint8_t* buffer, uint32_t* value) {
  const uint8_t* ptr = buffer;
  uint32_t b;
  uint32_t result = 0;
  for (int i = 0; i < kMaxVarint32Bytes; ++i) {
    b = *ptr++;
    result |= (b & 0x7F) << (7 * i);
    if (!(b & 0x80)) {
      *value = result;
      return ptr;
    }
  }
  // Bits above 32 are dropped; a sign-extended negative value reads back unchanged.
  for (int i = kMaxVarint32Bytes; i < kMaxVarintBytes; ++i) {
    b = *ptr++;
    if (!(b & 0x80)) {
      *value = result;
      return ptr;
    }
  }
  return nullptr;
}

int64_t CodedInputStream::ReadVarint32Fallback(uint32_t first_byte) {
  (void)first_byte;
  if (BufferSize() >= kMaxVarintBytes || (buffer_end_ > buffer_ && !(buffer_end_[-1] & 0x80))) {
    uint32_t value;
    const uint8_t* end = ReadVarint32FromArray(buffer_, &value);
    if (end == nullptr) return -1;
    buffer_ = end;
    return value;
  }
  uint64_t value;
  if (!ReadVarint64Slow(&value)) return -1;
  return static_cast<uint32_t>(value);
}

bool CodedInputStream::ReadVarint64Fallback(uint64_t* value) {
  if (BufferSize() >= kMaxVarintBytes || (buffer_end_ > buffer_ && !(buffer_end_[-1] & 0x80))) {
    const uint8_t* end = ReadVarint64FromArray(buffer_, value);
    if (end == nullptr) return false;
    buffer_ = end;
    return true;
  }
  return ReadVarint64Slow(value);
}

int CodedInputStream::ReadVarintSizeAsIntFallback() {
  uint64_t value;
  if (!ReadVarint64Fallback(&value)) return -1;
  if (value > static_cast<uint64_t>(INT_MAX)) return -1;
  return static_cast<int>(value);
}

bool CodedInputStream::ReadVarint64Slow(uint64_t* value) {
  uint64_t result = 0;
  int count = 0;
  uint32_t b;
  do {
    if (count == kMaxVarintBytes) {
      *value = 0;
      return false;
    }
    while (buffer_ == buffer_end_) {
      if (!Refresh()) {
        *value = 0;
        return false;
      }
    }
    b = *buffer_;
    result |= static_cast<uint64_t>(b & 0x7F) << (7 * count);
    Advance(1);
    ++count;
  } while (b & 0x80);
  *value = result;
  return true;
}

uint32_t CodedInputStream::ReadTagFallback(uint32_t first_byte) {
  const int buf_size = BufferSize();
  if (buf_size >= kMaxVarintBytes || (buf_size > 0 && !(buffer_end_[-1] & 0x80))) {
    if (first_byte == 0) {
      Advance(1);
      return 0;
    }
    uint32_t tag;
    const uint8_t* end = ReadVarint32FromArray(buffer_, &tag);
    if (end == nullptr) return 0;
    buffer_ = end;
    return tag;
  }
  // A byte limit reached with nothing buffered is a legitimate end, unless the total-bytes
  // limit is what stopped the input.
  if (buf_size == 0 && (buffer_size_after_limit_ > 0 || total_bytes_read_ == current_limit_) &&
      total_bytes_read_ - buffer_size_after_limit_ < total_bytes_limit_) {
    legitimate_message_end_ = true;
    return 0;
  }
  return ReadTagSlow();
}

uint32_t CodedInputStream::ReadTagSlow() {
  if (buffer_ == buffer_end_) {
    if (!Refresh()) {
      int current_position = total_bytes_read_ - buffer_size_after_limit_;
      if (current_position >= total_bytes_limit_) {
        legitimate_message_end_ = current_limit_ == total_bytes_limit_;
      } else {
        legitimate_message_end_ = true;
      }
      return 0;
    }
  }
  uint64_t result = 0;
  if (!ReadVarint64(&result)) return 0;
  return static_cast<uint32_t>(result);
}

bool CodedInputStream::Refresh() {
  if (buffer_size_after_limit_ > 0 || overflow_bytes_ > 0 || total_bytes_read_ == current_limit_) {
    if (total_bytes_read_ - buffer_size_after_limit_ >= total_bytes_limit_ &&
        total_bytes_limit_ != current_limit_) {
      PrintTotalBytesLimitError();
    }
    return false;
  }
  if (input_ == nullptr) return false;
  const void* void_buffer;
  int buffer_size;
  do {
    if (!input_->Next(&void_buffer, &buffer_size)) {
      buffer_ = nullptr;
      buffer_end_ = nullptr;
      return false;
    }
  } while (buffer_size == 0);
  MORRIN_CHECK_GE(buffer_size, 0);
  buffer_ = static_cast<const uint8_t*>(void_buffer);
  buffer_end_ = buffer_ + buffer_size;
  if (total_bytes_read_ <= INT_MAX - buffer_size) {
    total_bytes_read_ += buffer_size;
  } else {
    overflow_bytes_ = total_bytes_read_ - (INT_MAX - buffer_size);
    buffer_end_ -= overflow_bytes_;
    total_bytes_read_ = INT_MAX;
  }
  RecomputeBufferLimits();
  return true;
}

CodedOutputStream::CodedOutputStream(ZeroCopyOutputStream* output, bool do_eager_refresh)
    : output_(output),
      buffer_(nullptr),
      buffer_size_(0),
      total_bytes_(0),
      had_error_(false),
      aliasing_enabled_(false),
      serialization_deterministic_is_overridden_(false),
      serialization_deterministic_override_(false) {
  if (do_eager_refresh) {
    Refresh();
    had_error_ = false;
  }
}

CodedOutputStream::~CodedOutputStream() { Trim(); }

void CodedOutputStream::Trim() {
  if (buffer_size_ > 0) {
    output_->BackUp(buffer_size_);
    total_bytes_ -= buffer_size_;
    buffer_size_ = 0;
    buffer_ = nullptr;
  }
}

bool CodedOutputStream::Refresh() {
  void* void_buffer;
  if (output_->Next(&void_buffer, &buffer_size_)) {
    buffer_ = static_cast<uint8_t*>(void_buffer);
    total_bytes_ += buffer_size_;
    return true;
  }
  buffer_ = nullptr;
  buffer_size_ = 0;
  had_error_ = true;
  return false;
}

uint8_t* CodedOutputStream::GetDirectBufferForNBytesAndAdvance(int size) {
  if (buffer_size_ < size) return nullptr;
  uint8_t* result = buffer_;
  Advance(size);
  return result;
}

void CodedOutputStream::EnableAliasing(bool enabled) {
  aliasing_enabled_ = enabled && output_->AllowsAliasing();
}

void CodedOutputStream::WriteAliasedRaw(const void* data, int size) {
  if (size < buffer_size_) {
    WriteRaw(data, size);
  } else {
    Trim();
    total_bytes_ += size;
    had_error_ |= !output_->WriteAliasedRaw(data, size);
  }
}

void CodedOutputStream::WriteRawMaybeAliased(const void* data, int size) {
  if (aliasing_enabled_) {
    WriteAliasedRaw(data, size);
  } else {
    WriteRaw(data, size);
  }
}

}  // namespace io
}  // namespace protobuf
}  // namespace morrin
