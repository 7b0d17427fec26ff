// Byte-level reader and writer of the wire format: base-128 varints, little-endian words,
// length-prefixed bytes and tags, over a flat array or a zero-copy stream. The reader enforces
// the runtime's safety limits: nested byte limits, a total-bytes limit and a recursion budget.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "client/FileSyncExport.h"
#include "messageruntime/io/zero_copy_stream.h"

// Small readers of every field, inlined even into the largest generated parse functions, where
// the compiler's size limits would otherwise leave them as calls.
#ifndef MORRIN_HOT_INLINE
#if defined(__GNUC__)
#define MORRIN_HOT_INLINE inline __attribute__((always_inline))
#else
#define MORRIN_HOT_INLINE inline
#endif
#endif

// A message writer that takes in the writers of the parts defined beside it, since a call
// costs more than a small part's body; a larger part written into several parents stays a call.
#ifndef MORRIN_FLATTEN
#if defined(__GNUC__)
#define MORRIN_FLATTEN __attribute__((flatten))
#else
#define MORRIN_FLATTEN
#endif
#endif
#ifndef MORRIN_NOINLINE
#if defined(__GNUC__)
#define MORRIN_NOINLINE __attribute__((noinline))
#else
#define MORRIN_NOINLINE
#endif
#endif

namespace morrin {
namespace protobuf {

class DescriptorPool;
class MessageFactory;

namespace io {

class FILESYNC_EXPORT CodedInputStream {
 public:
  // Over a stream; fetches the first buffer at once. The stream stays the caller's; unread
  // buffered bytes are given back to it on destruction.
  explicit CodedInputStream(ZeroCopyInputStream* input);
  // Over a flat array that the caller keeps.
  CodedInputStream(const uint8_t* buffer, int size);
  ~CodedInputStream();
  CodedInputStream(const CodedInputStream&) = delete;
  CodedInputStream& operator=(const CodedInputStream&) = delete;

  // Raw reads; each fails on truncated input or a limit.
  bool Skip(int count);
  bool ReadRaw(void* buffer, int size);
  // Replaces the string's contents with the next `size` bytes.
  bool ReadString(std::string* buffer, int size);
  bool ReadLittleEndian32(uint32_t* value);
  bool ReadLittleEndian64(uint64_t* value);
  // Up to ten bytes; the 32-bit form keeps the low 32 bits.
  bool ReadVarint32(uint32_t* value);
  bool ReadVarint64(uint64_t* value);
  // A length; fails above INT_MAX.
  bool ReadVarintSizeAsInt(int* value);

  // Next tag, or 0 at the end of the message or on error.
  uint32_t ReadTag() { return last_tag_ = ReadTagNoLastTag(); }
  uint32_t ReadTagNoLastTag();
  // Consumes the next tag only when it equals `expected`; for tags of one or two bytes.
  bool ExpectTag(uint32_t expected);
  bool LastTagWas(uint32_t expected) const { return last_tag_ == expected; }
  void SetLastTag(uint32_t tag) { last_tag_ = tag; }
  // Whether the last tag read stopped at a byte limit or the end of the input.
  bool ConsumedEntireMessage() const { return legitimate_message_end_; }

  // Limits: PushLimit returns the previous limit, which PopLimit takes back.
  using Limit = int;
  Limit PushLimit(int byte_limit);
  void PopLimit(Limit limit);
  // Bytes before the current limit; -1 when there is none.
  int BytesUntilLimit() const;
  int CurrentPosition() const {
    return total_bytes_read_ - (BufferSize() + buffer_size_after_limit_);
  }

  void SetTotalBytesLimit(int total_bytes_limit);
  int BytesUntilTotalBytesLimit() const;

  // Recursion budget: groups take and give back one level; sub-messages do it with their limit.
  void SetRecursionLimit(int limit);
  bool IncrementRecursionDepth();
  void DecrementRecursionDepth();
  // Returns the previous limit and the budget left after taking one level (negative: too deep).
  std::pair<Limit, int> IncrementRecursionDepthAndPushLimit(int byte_limit);
  // Whether the sub-message ended exactly at its limit; pops it and gives the level back.
  bool DecrementRecursionDepthAndPopLimit(Limit limit);
  int RecursionBudget() const { return recursion_budget_; }

  // Lets callers keep pointers into the buffer.
  void EnableAliasing(bool enabled) { aliasing_enabled_ = enabled; }
  bool aliasing_enabled() const { return aliasing_enabled_; }
  // The buffered bytes without consuming them; false when none can be had.
  bool GetDirectBufferPointer(const void** data, int* size);

  // Where extensions parsed through reflection are looked up.
  void SetExtensionRegistry(const DescriptorPool* pool, MessageFactory* factory) {
    extension_pool_ = pool;
    extension_factory_ = factory;
  }
  const DescriptorPool* GetExtensionPool() const { return extension_pool_; }
  MessageFactory* GetExtensionFactory() const { return extension_factory_; }

  static int GetDefaultRecursionLimit() { return default_recursion_limit_; }
  static void SetDefaultRecursionLimit(int limit) { default_recursion_limit_ = limit; }

  // Decodes a varint of up to 10 bytes at `buffer`, which must hold them or end in a
  // terminating byte; returns the byte after it, or null when the varint runs past 10 bytes.
  static const uint8_t* ReadVarint32FromArray(const uint8_t* buffer, uint32_t* value);
  static const uint8_t* ReadVarint64FromArray(const uint8_t* buffer, uint64_t* value);
  static const uint8_t* ReadLittleEndian32FromArray(const uint8_t* buffer, uint32_t* value);
  static const uint8_t* ReadLittleEndian64FromArray(const uint8_t* buffer, uint64_t* value);

 private:
  static constexpr int kMaxVarintBytes = 10;
  int BufferSize() const { return static_cast<int>(buffer_end_ - buffer_); }
  void Advance(int amount) { buffer_ += amount; }
  bool Refresh();
  void RecomputeBufferLimits();
  void BackUpInputToCurrentPosition();
  void PrintTotalBytesLimitError();

  // The slow paths; the 32-bit fallback answers the value or -1.
  int64_t ReadVarint32Fallback(uint32_t first_byte);
  bool ReadVarint64Fallback(uint64_t* value);
  int ReadVarintSizeAsIntFallback();
  bool ReadVarint64Slow(uint64_t* value);
  uint32_t ReadTagFallback(uint32_t first_byte);
  uint32_t ReadTagSlow();
  bool ReadStringFallback(std::string* buffer, int size);

  const uint8_t* buffer_;
  const uint8_t* buffer_end_;
  ZeroCopyInputStream* input_;
  int total_bytes_read_;
  int overflow_bytes_;
  uint32_t last_tag_;
  bool legitimate_message_end_;
  bool aliasing_enabled_;
  int current_limit_;
  int buffer_size_after_limit_;
  int total_bytes_limit_;
  int recursion_budget_;
  int recursion_limit_;
  const DescriptorPool* extension_pool_;
  MessageFactory* extension_factory_;

  static int default_recursion_limit_;
};

class FILESYNC_EXPORT CodedOutputStream {
 public:
  // Fetches the first buffer at once unless told not to; a stream that refuses buffers is an
  // error only once something is written.
  explicit CodedOutputStream(ZeroCopyOutputStream* output, bool do_eager_refresh = true);
  // Trims: the unfilled part of the current buffer goes back to the stream.
  ~CodedOutputStream();
  CodedOutputStream(const CodedOutputStream&) = delete;
  CodedOutputStream& operator=(const CodedOutputStream&) = delete;

  void Trim();
  // The current buffer position, advanced by `size`, when that many bytes are free; else null.
  uint8_t* GetDirectBufferForNBytesAndAdvance(int size);

  void WriteRaw(const void* buffer, int size);
  void WriteRawMaybeAliased(const void* data, int size);
  void WriteAliasedRaw(const void* buffer, int size);
  void WriteString(const std::string& str) { WriteRaw(str.data(), static_cast<int>(str.size())); }
  void WriteLittleEndian32(uint32_t value);
  void WriteLittleEndian64(uint64_t value);
  void WriteVarint32(uint32_t value);
  void WriteVarint64(uint64_t value);
  // Negative values are sign-extended to ten bytes.
  void WriteVarint32SignExtended(int32_t value);
  void WriteTag(uint32_t value) { WriteVarint32(value); }

  // Aliasing takes effect only when the stream allows it.
  void EnableAliasing(bool enabled);
  bool HadError() const { return had_error_; }
  int ByteCount() const { return total_bytes_ - buffer_size_; }

  void SetSerializationDeterministic(bool value) {
    serialization_deterministic_is_overridden_ = true;
    serialization_deterministic_override_ = value;
  }
  bool IsSerializationDeterministic() const {
    return serialization_deterministic_is_overridden_ ? serialization_deterministic_override_
                                                      : default_serialization_deterministic_;
  }
  static bool IsDefaultSerializationDeterministic() { return default_serialization_deterministic_; }
  static void SetDefaultSerializationDeterministic(bool value) {
    default_serialization_deterministic_ = value;
  }

  // Writers to a raw pointer; each returns the position after the written bytes.
  static uint8_t* WriteRawToArray(const void* buffer, int size, uint8_t* target) {
    memcpy(target, buffer, size);
    return target + size;
  }
  static uint8_t* WriteStringToArray(const std::string& str, uint8_t* target) {
    return WriteRawToArray(str.data(), static_cast<int>(str.size()), target);
  }
  static uint8_t* WriteStringWithSizeToArray(const std::string& str, uint8_t* target);
  static uint8_t* WriteLittleEndian32ToArray(uint32_t value, uint8_t* target);
  static uint8_t* WriteLittleEndian64ToArray(uint64_t value, uint8_t* target);
  static uint8_t* WriteVarint32ToArray(uint32_t value, uint8_t* target);
  static uint8_t* WriteVarint64ToArray(uint64_t value, uint8_t* target);
  static uint8_t* WriteVarint32SignExtendedToArray(int32_t value, uint8_t* target);
  static uint8_t* WriteTagToArray(uint32_t value, uint8_t* target) {
    return WriteVarint32ToArray(value, target);
  }

  // Encoded sizes: 1 to 5, 1 to 10, and 10 for negative 32-bit values.
  static size_t VarintSize32(uint32_t value) {
    return (static_cast<size_t>(Log2FloorNonZero(value | 1)) * 9 + 73) / 64;
  }
  static size_t VarintSize64(uint64_t value) {
    return (static_cast<size_t>(Log2FloorNonZero64(value | 1)) * 9 + 73) / 64;
  }
  static size_t VarintSize32SignExtended(int32_t value) {
    return value < 0 ? 10 : VarintSize32(static_cast<uint32_t>(value));
  }

 private:
  static int Log2FloorNonZero(uint32_t n) { return 31 ^ __builtin_clz(n); }
  static int Log2FloorNonZero64(uint64_t n) { return 63 ^ __builtin_clzll(n); }
  bool Refresh();
  void Advance(int amount) {
    buffer_ += amount;
    buffer_size_ -= amount;
  }

  ZeroCopyOutputStream* output_;
  uint8_t* buffer_;
  int buffer_size_;
  int total_bytes_;
  bool had_error_;
  bool aliasing_enabled_;
  bool serialization_deterministic_is_overridden_;
  bool serialization_deterministic_override_;

  static bool default_serialization_deterministic_;
};

// Inline fast paths: one-byte tags and varints and fully buffered words cost no call.

MORRIN_HOT_INLINE bool CodedInputStream::ReadVarint32(uint32_t* value) {
  uint32_t first = 0;
  if (buffer_ < buffer_end_) {
    first = *buffer_;
    if (first < 0x80) {
      *value = first;
      Advance(1);
      return true;
    }
  }
  int64_t result = ReadVarint32Fallback(first);
  *value = static_cast<uint32_t>(result);
  return result >= 0;
}

MORRIN_HOT_INLINE bool CodedInputStream::ReadVarint64(uint64_t* value) {
  if (buffer_ < buffer_end_ && *buffer_ < 0x80) {
    *value = *buffer_;
    Advance(1);
    return true;
  }
  if (buffer_end_ - buffer_ >= 2 && buffer_[1] < 0x80) {
    *value = (buffer_[0] & 0x7fu) | (static_cast<uint64_t>(buffer_[1]) << 7);
    Advance(2);
    return true;
  }
  // Longer ones (times, sizes) are read here too when the buffer holds any varint whole.
  if (BufferSize() >= kMaxVarintBytes) {
    const uint8_t* end = ReadVarint64FromArray(buffer_, value);
    if (end == nullptr) return false;
    buffer_ = end;
    return true;
  }
  return ReadVarint64Fallback(value);
}

MORRIN_HOT_INLINE bool CodedInputStream::ReadVarintSizeAsInt(int* value) {
  if (buffer_ < buffer_end_ && *buffer_ < 0x80) {
    *value = *buffer_;
    Advance(1);
    return true;
  }
  *value = ReadVarintSizeAsIntFallback();
  return *value >= 0;
}

MORRIN_HOT_INLINE uint32_t CodedInputStream::ReadTagNoLastTag() {
  uint32_t first = 0;
  if (buffer_ < buffer_end_) {
    first = *buffer_;
    if (first < 0x80) {
      Advance(1);
      return first;
    }
    // Field numbers 16 to 2047 take two bytes.
    if (buffer_end_ - buffer_ >= 2 && buffer_[1] < 0x80) {
      const uint32_t tag = (first & 0x7f) | (static_cast<uint32_t>(buffer_[1]) << 7);
      Advance(2);
      return tag;
    }
  } else if ((buffer_size_after_limit_ > 0 || total_bytes_read_ == current_limit_) &&
             total_bytes_read_ - buffer_size_after_limit_ < total_bytes_limit_) {
    // The end of every sub-message: a byte limit reached, not the total-bytes limit.
    legitimate_message_end_ = true;
    return 0;
  }
  return ReadTagFallback(first);
}

MORRIN_HOT_INLINE bool CodedInputStream::ExpectTag(uint32_t expected) {
  if (expected < (1u << 7)) {
    if (buffer_ < buffer_end_ && buffer_[0] == expected) {
      Advance(1);
      return true;
    }
    return false;
  }
  if (expected < (1u << 14)) {
    if (BufferSize() >= 2 && buffer_[0] == static_cast<uint8_t>(expected | 0x80) &&
        buffer_[1] == static_cast<uint8_t>(expected >> 7)) {
      Advance(2);
      return true;
    }
    return false;
  }
  return false;
}

// Limits and nested messages, on every field of a nested message.

MORRIN_HOT_INLINE void CodedInputStream::RecomputeBufferLimits() {
  buffer_end_ += buffer_size_after_limit_;
  int closest_limit = std::min(current_limit_, total_bytes_limit_);
  if (closest_limit < total_bytes_read_) {
    buffer_size_after_limit_ = total_bytes_read_ - closest_limit;
    buffer_end_ -= buffer_size_after_limit_;
  } else {
    buffer_size_after_limit_ = 0;
  }
}

MORRIN_HOT_INLINE CodedInputStream::Limit CodedInputStream::PushLimit(int byte_limit) {
  int current_position = CurrentPosition();
  Limit old_limit = current_limit_;
  if (byte_limit >= 0 && byte_limit <= INT_MAX - current_position &&
      byte_limit < current_limit_ - current_position) {
    current_limit_ = current_position + byte_limit;
    RecomputeBufferLimits();
  }
  return old_limit;
}

MORRIN_HOT_INLINE void CodedInputStream::PopLimit(Limit limit) {
  current_limit_ = limit;
  RecomputeBufferLimits();
  legitimate_message_end_ = false;
}

MORRIN_HOT_INLINE std::pair<CodedInputStream::Limit, int>
CodedInputStream::IncrementRecursionDepthAndPushLimit(int byte_limit) {
  return std::make_pair(PushLimit(byte_limit), --recursion_budget_);
}

MORRIN_HOT_INLINE bool CodedInputStream::DecrementRecursionDepthAndPopLimit(Limit limit) {
  bool result = ConsumedEntireMessage();
  PopLimit(limit);
  ++recursion_budget_;
  return result;
}

inline const uint8_t* CodedInputStream::ReadVarint64FromArray(const uint8_t* buffer,
                                                              uint64_t* value) {
  const uint8_t* ptr = buffer;
  uint64_t result = 0;
  for (int i = 0; i < kMaxVarintBytes; ++i) {
    uint64_t b = *ptr++;
    result |= (b & 0x7F) << (7 * i);
    if (!(b & 0x80)) {
      *value = result;
      return ptr;
    }
  }
  return nullptr;
}

inline const uint8_t* CodedInputStream::ReadLittleEndian32FromArray(const uint8_t* buffer,
                                                                    uint32_t* value) {
  *value = static_cast<uint32_t>(buffer[0]) | (static_cast<uint32_t>(buffer[1]) << 8) |
           (static_cast<uint32_t>(buffer[2]) << 16) | (static_cast<uint32_t>(buffer[3]) << 24);
  return buffer + 4;
}

inline const uint8_t* CodedInputStream::ReadLittleEndian64FromArray(const uint8_t* buffer,
                                                                    uint64_t* value) {
  uint32_t low, high;
  ReadLittleEndian32FromArray(buffer, &low);
  ReadLittleEndian32FromArray(buffer + 4, &high);
  *value = static_cast<uint64_t>(low) | (static_cast<uint64_t>(high) << 32);
  return buffer + 8;
}

inline bool CodedInputStream::ReadLittleEndian32(uint32_t* value) {
  if (BufferSize() >= 4) {
    buffer_ = ReadLittleEndian32FromArray(buffer_, value);
    return true;
  }
  uint8_t bytes[4];
  if (!ReadRaw(bytes, 4)) return false;
  ReadLittleEndian32FromArray(bytes, value);
  return true;
}

inline bool CodedInputStream::ReadLittleEndian64(uint64_t* value) {
  if (BufferSize() >= 8) {
    buffer_ = ReadLittleEndian64FromArray(buffer_, value);
    return true;
  }
  uint8_t bytes[8];
  if (!ReadRaw(bytes, 8)) return false;
  ReadLittleEndian64FromArray(bytes, value);
  return true;
}

inline bool CodedInputStream::ReadString(std::string* buffer, int size) {
  if (size < 0) return false;
  if (BufferSize() >= size) {
    buffer->assign(reinterpret_cast<const char*>(buffer_), size);
    Advance(size);
    return true;
  }
  return ReadStringFallback(buffer, size);
}

MORRIN_HOT_INLINE uint8_t* CodedOutputStream::WriteVarint32ToArray(uint32_t value,
                                                                   uint8_t* target) {
  while (value >= 0x80) {
    *target++ = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  *target++ = static_cast<uint8_t>(value);
  return target;
}

MORRIN_HOT_INLINE uint8_t* CodedOutputStream::WriteVarint64ToArray(uint64_t value,
                                                                   uint8_t* target) {
  while (value >= 0x80) {
    *target++ = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  *target++ = static_cast<uint8_t>(value);
  return target;
}

MORRIN_HOT_INLINE uint8_t* CodedOutputStream::WriteVarint32SignExtendedToArray(int32_t value,
                                                                               uint8_t* target) {
  return WriteVarint64ToArray(static_cast<uint64_t>(static_cast<int64_t>(value)), target);
}

inline uint8_t* CodedOutputStream::WriteLittleEndian32ToArray(uint32_t value, uint8_t* target) {
  target[0] = static_cast<uint8_t>(value);
  target[1] = static_cast<uint8_t>(value >> 8);
  target[2] = static_cast<uint8_t>(value >> 16);
  target[3] = static_cast<uint8_t>(value >> 24);
  return target + 4;
}

inline uint8_t* CodedOutputStream::WriteLittleEndian64ToArray(uint64_t value, uint8_t* target) {
  WriteLittleEndian32ToArray(static_cast<uint32_t>(value), target);
  WriteLittleEndian32ToArray(static_cast<uint32_t>(value >> 32), target + 4);
  return target + 8;
}

// Short texts (most field values) are copied as two overlapping words instead of through a
// library call.
MORRIN_HOT_INLINE uint8_t* CopyShortOrLong(const char* from, size_t size, uint8_t* target) {
  if (size >= 8 && size <= 16) {
    uint64_t head, tail;
    memcpy(&head, from, 8);
    memcpy(&tail, from + size - 8, 8);
    memcpy(target, &head, 8);
    memcpy(target + size - 8, &tail, 8);
  } else if (size >= 4 && size < 8) {
    uint32_t head, tail;
    memcpy(&head, from, 4);
    memcpy(&tail, from + size - 4, 4);
    memcpy(target, &head, 4);
    memcpy(target + size - 4, &tail, 4);
  } else if (size < 4) {
    for (size_t i = 0; i < size; ++i) target[i] = static_cast<uint8_t>(from[i]);
  } else {
    memcpy(target, from, size);
  }
  return target + size;
}

MORRIN_HOT_INLINE uint8_t* CodedOutputStream::WriteStringWithSizeToArray(const std::string& str,
                                                                         uint8_t* target) {
  target = WriteVarint32ToArray(static_cast<uint32_t>(str.size()), target);
  return CopyShortOrLong(str.data(), str.size(), target);
}

inline void CodedOutputStream::WriteVarint32(uint32_t value) {
  if (buffer_size_ >= 5) {
    uint8_t* end = WriteVarint32ToArray(value, buffer_);
    Advance(static_cast<int>(end - buffer_));
  } else {
    uint8_t bytes[5];
    uint8_t* end = WriteVarint32ToArray(value, bytes);
    WriteRaw(bytes, static_cast<int>(end - bytes));
  }
}

inline void CodedOutputStream::WriteVarint64(uint64_t value) {
  if (buffer_size_ >= 10) {
    uint8_t* end = WriteVarint64ToArray(value, buffer_);
    Advance(static_cast<int>(end - buffer_));
  } else {
    uint8_t bytes[10];
    uint8_t* end = WriteVarint64ToArray(value, bytes);
    WriteRaw(bytes, static_cast<int>(end - bytes));
  }
}

inline void CodedOutputStream::WriteVarint32SignExtended(int32_t value) {
  WriteVarint64(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

inline void CodedOutputStream::WriteLittleEndian32(uint32_t value) {
  if (buffer_size_ >= 4) {
    WriteLittleEndian32ToArray(value, buffer_);
    Advance(4);
  } else {
    uint8_t bytes[4];
    WriteLittleEndian32ToArray(value, bytes);
    WriteRaw(bytes, 4);
  }
}

inline void CodedOutputStream::WriteLittleEndian64(uint64_t value) {
  if (buffer_size_ >= 8) {
    WriteLittleEndian64ToArray(value, buffer_);
    Advance(8);
  } else {
    uint8_t bytes[8];
    WriteLittleEndian64ToArray(value, bytes);
    WriteRaw(bytes, 8);
  }
}

inline void CodedOutputStream::WriteRaw(const void* data, int size) {
  if (size <= 0) return;
  if (size <= buffer_size_) {
    memcpy(buffer_, data, size);
    Advance(size);
    return;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (buffer_size_ < size) {
    if (buffer_size_ > 0) memcpy(buffer_, bytes, buffer_size_);
    bytes += buffer_size_;
    size -= buffer_size_;
    Advance(buffer_size_);
    if (!Refresh()) return;
  }
  memcpy(buffer_, bytes, size);
  Advance(size);
}

}  // namespace io
}  // namespace protobuf
}  // namespace morrin
