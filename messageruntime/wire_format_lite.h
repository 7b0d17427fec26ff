// Static helpers that read, write, size and skip single fields of the binary wire format:
// tags of field number and wire type, varint, zigzag, fixed-width and length-delimited values,
// groups and packed repeated fields. Generated messages are written in terms of these.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "client/FileSyncExport.h"
#include "messageruntime/io/coded_stream.h"
#include "messageruntime/message_lite.h"
#include "messageruntime/repeated_field.h"

namespace morrin {
namespace protobuf {
namespace internal {

class FILESYNC_EXPORT WireFormatLite {
 public:
  enum WireType {
    WIRETYPE_VARINT = 0,
    WIRETYPE_FIXED64 = 1,
    WIRETYPE_LENGTH_DELIMITED = 2,
    WIRETYPE_START_GROUP = 3,
    WIRETYPE_END_GROUP = 4,
    WIRETYPE_FIXED32 = 5,
  };

  enum FieldType {
    TYPE_DOUBLE = 1,
    TYPE_FLOAT = 2,
    TYPE_INT64 = 3,
    TYPE_UINT64 = 4,
    TYPE_INT32 = 5,
    TYPE_FIXED64 = 6,
    TYPE_FIXED32 = 7,
    TYPE_BOOL = 8,
    TYPE_STRING = 9,
    TYPE_GROUP = 10,
    TYPE_MESSAGE = 11,
    TYPE_BYTES = 12,
    TYPE_UINT32 = 13,
    TYPE_ENUM = 14,
    TYPE_SFIXED32 = 15,
    TYPE_SFIXED64 = 16,
    TYPE_SINT32 = 17,
    TYPE_SINT64 = 18,
    MAX_FIELD_TYPE = 18,
  };

  // In-memory value kinds.
  enum CppType {
    CPPTYPE_INT32 = 1,
    CPPTYPE_INT64 = 2,
    CPPTYPE_UINT32 = 3,
    CPPTYPE_UINT64 = 4,
    CPPTYPE_DOUBLE = 5,
    CPPTYPE_FLOAT = 6,
    CPPTYPE_BOOL = 7,
    CPPTYPE_ENUM = 8,
    CPPTYPE_STRING = 9,
    CPPTYPE_MESSAGE = 10,
    MAX_CPPTYPE = 10,
  };

  static constexpr int kTagTypeBits = 3;
  static constexpr uint32_t kTagTypeMask = (1 << kTagTypeBits) - 1;

  static CppType FieldTypeToCppType(FieldType type) { return kFieldTypeToCppTypeMap[type]; }
  static WireType WireTypeForFieldType(FieldType type) {
    return static_cast<WireType>(kWireTypeForFieldType[type]);
  }

  static constexpr uint32_t MakeTag(int field_number, WireType type) {
    return (static_cast<uint32_t>(field_number) << kTagTypeBits) | type;
  }
  static WireType GetTagWireType(uint32_t tag) { return static_cast<WireType>(tag & kTagTypeMask); }
  static int GetTagFieldNumber(uint32_t tag) { return static_cast<int>(tag >> kTagTypeBits); }
  static size_t TagSize(int field_number, FieldType type) {
    size_t result =
        io::CodedOutputStream::VarintSize32(static_cast<uint32_t>(field_number) << kTagTypeBits);
    return type == TYPE_GROUP ? result * 2 : result;
  }

  static uint32_t ZigZagEncode32(int32_t n) {
    return (static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31);
  }
  static int32_t ZigZagDecode32(uint32_t n) {
    return static_cast<int32_t>((n >> 1) ^ (~(n & 1) + 1));
  }
  static uint64_t ZigZagEncode64(int64_t n) {
    return (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63);
  }
  static int64_t ZigZagDecode64(uint64_t n) {
    return static_cast<int64_t>((n >> 1) ^ (~(n & 1) + 1));
  }
  static uint32_t EncodeFloat(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
  }
  static float DecodeFloat(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
  }
  static uint64_t EncodeDouble(double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
  }
  static double DecodeDouble(uint64_t bits) {
    double value;
    memcpy(&value, &bits, sizeof(value));
    return value;
  }

  // Skipping: false on malformed data. The forms with an output writer re-encode every
  // skipped tag and value into it (how lite messages keep unknown fields).
  static bool SkipField(io::CodedInputStream* input, uint32_t tag);
  static bool SkipField(io::CodedInputStream* input, uint32_t tag, io::CodedOutputStream* output);
  // Until tag 0 or an end-group tag.
  static bool SkipMessage(io::CodedInputStream* input);
  static bool SkipMessage(io::CodedInputStream* input, io::CodedOutputStream* output);

  // Readers of single values (the tag already read).
  MORRIN_HOT_INLINE static bool ReadInt32(io::CodedInputStream* input, int32_t* value) {
    uint32_t temp;
    if (!input->ReadVarint32(&temp)) return false;
    *value = static_cast<int32_t>(temp);
    return true;
  }
  MORRIN_HOT_INLINE static bool ReadInt64(io::CodedInputStream* input, int64_t* value) {
    uint64_t temp;
    if (!input->ReadVarint64(&temp)) return false;
    *value = static_cast<int64_t>(temp);
    return true;
  }
  MORRIN_HOT_INLINE static bool ReadUInt32(io::CodedInputStream* input, uint32_t* value) {
    return input->ReadVarint32(value);
  }
  MORRIN_HOT_INLINE static bool ReadUInt64(io::CodedInputStream* input, uint64_t* value) {
    return input->ReadVarint64(value);
  }
  static bool ReadSInt32(io::CodedInputStream* input, int32_t* value) {
    uint32_t temp;
    if (!input->ReadVarint32(&temp)) return false;
    *value = ZigZagDecode32(temp);
    return true;
  }
  static bool ReadSInt64(io::CodedInputStream* input, int64_t* value) {
    uint64_t temp;
    if (!input->ReadVarint64(&temp)) return false;
    *value = ZigZagDecode64(temp);
    return true;
  }
  static bool ReadFixed32(io::CodedInputStream* input, uint32_t* value) {
    return input->ReadLittleEndian32(value);
  }
  static bool ReadFixed64(io::CodedInputStream* input, uint64_t* value) {
    return input->ReadLittleEndian64(value);
  }
  static bool ReadSFixed32(io::CodedInputStream* input, int32_t* value) {
    uint32_t temp;
    if (!input->ReadLittleEndian32(&temp)) return false;
    *value = static_cast<int32_t>(temp);
    return true;
  }
  static bool ReadSFixed64(io::CodedInputStream* input, int64_t* value) {
    uint64_t temp;
    if (!input->ReadLittleEndian64(&temp)) return false;
    *value = static_cast<int64_t>(temp);
    return true;
  }
  static bool ReadFloat(io::CodedInputStream* input, float* value) {
    uint32_t temp;
    if (!input->ReadLittleEndian32(&temp)) return false;
    *value = DecodeFloat(temp);
    return true;
  }
  static bool ReadDouble(io::CodedInputStream* input, double* value) {
    uint64_t temp;
    if (!input->ReadLittleEndian64(&temp)) return false;
    *value = DecodeDouble(temp);
    return true;
  }
  // Any non-zero varint is true.
  MORRIN_HOT_INLINE static bool ReadBool(io::CodedInputStream* input, bool* value) {
    uint64_t temp;
    if (!input->ReadVarint64(&temp)) return false;
    *value = temp != 0;
    return true;
  }
  MORRIN_HOT_INLINE static bool ReadEnum(io::CodedInputStream* input, int* value) {
    uint32_t temp;
    if (!input->ReadVarint32(&temp)) return false;
    *value = static_cast<int>(temp);
    return true;
  }
  // Strings and bytes: a length, then the bytes.
  // A length of 2^31 or more turns negative and is refused by ReadString.
  MORRIN_HOT_INLINE static bool ReadBytes(io::CodedInputStream* input, std::string* value) {
    uint32_t length;
    if (!input->ReadVarint32(&length)) return false;
    return input->ReadString(value, static_cast<int>(length));
  }
  MORRIN_HOT_INLINE static bool ReadString(io::CodedInputStream* input, std::string* value) {
    return ReadBytes(input, value);
  }
  // A length-delimited sub-message within its limit and one level of the recursion budget.
  template <typename MessageType>
  static bool ReadMessage(io::CodedInputStream* input, MessageType* value);
  // A group's fields under one level of the budget, ending with its own end-group tag.
  template <typename MessageType>
  static bool ReadGroup(int field_number, io::CodedInputStream* input, MessageType* value);

  // Values of a packed payload, read inside a limit of its length.
  template <typename T, bool (*Reader)(io::CodedInputStream*, T*)>
  static bool ReadPackedPrimitive(io::CodedInputStream* input, RepeatedField<T>* values);
  // Packed enums: values the test accepts are appended, the others written to the unknown
  // fields as tag and 32-bit varint. A null test accepts everything.
  static bool ReadPackedEnumPreserveUnknowns(io::CodedInputStream* input, int field_number,
                                             bool (*is_valid)(int),
                                             io::CodedOutputStream* unknown_fields_stream,
                                             RepeatedField<int>* values);

  // Writers: tag, then value.
  static void WriteTag(int field_number, WireType type, io::CodedOutputStream* output) {
    output->WriteTag(MakeTag(field_number, type));
  }
  static void WriteInt32(int field_number, int32_t value, io::CodedOutputStream* output) {
    WriteTag(field_number, WIRETYPE_VARINT, output);
    output->WriteVarint32SignExtended(value);
  }
  static void WriteInt64(int field_number, int64_t value, io::CodedOutputStream* output) {
    WriteTag(field_number, WIRETYPE_VARINT, output);
    output->WriteVarint64(static_cast<uint64_t>(value));
  }
  static void WriteUInt32(int field_number, uint32_t value, io::CodedOutputStream* output) {
    WriteTag(field_number, WIRETYPE_VARINT, output);
    output->WriteVarint32(value);
  }
  static void WriteUInt64(int field_number, uint64_t value, io::CodedOutputStream* output) {
    WriteTag(field_number, WIRETYPE_VARINT, output);
    output->WriteVarint64(value);
  }
  static void WriteSInt32(int field_number, int32_t value, io::CodedOutputStream* output) {
    WriteTag(field_number, WIRETYPE_VARINT, output);
    output->WriteVarint32(ZigZagEncode32(value));
  }
  static void WriteSInt64(int field_number, int64_t value, io::CodedOutputStream* output) {
    WriteTag(field_number, WIRETYPE_VARINT, output);
    output->WriteVarint64(ZigZagEncode64(value));
  }
  static void WriteFixed32(int field_number, uint32_t value, io::CodedOutputStream* output) {
    WriteTag(field_number, WIRETYPE_FIXED32, output);
    output->WriteLittleEndian32(value);
  }
  static void WriteFixed64(int field_number, uint64_t value, io::CodedOutputStream* output) {
    WriteTag(field_number, WIRETYPE_FIXED64, output);
    output->WriteLittleEndian64(value);
  }
  static void WriteSFixed32(int field_number, int32_t value, io::CodedOutputStream* output) {
    WriteFixed32(field_number, static_cast<uint32_t>(value), output);
  }
  static void WriteSFixed64(int field_number, int64_t value, io::CodedOutputStream* output) {
    WriteFixed64(field_number, static_cast<uint64_t>(value), output);
  }
  static void WriteFloat(int field_number, float value, io::CodedOutputStream* output) {
    WriteFixed32(field_number, EncodeFloat(value), output);
  }
  static void WriteDouble(int field_number, double value, io::CodedOutputStream* output) {
    WriteFixed64(field_number, EncodeDouble(value), output);
  }
  static void WriteBool(int field_number, bool value, io::CodedOutputStream* output) {
    WriteTag(field_number, WIRETYPE_VARINT, output);
    output->WriteVarint32(value ? 1 : 0);
  }
  static void WriteEnum(int field_number, int value, io::CodedOutputStream* output) {
    WriteInt32(field_number, value, output);
  }
  static void WriteString(int field_number, const std::string& value,
                          io::CodedOutputStream* output);
  static void WriteBytes(int field_number, const std::string& value,
                         io::CodedOutputStream* output) {
    WriteString(field_number, value, output);
  }
  static void WriteStringMaybeAliased(int field_number, const std::string& value,
                                      io::CodedOutputStream* output);
  static void WriteBytesMaybeAliased(int field_number, const std::string& value,
                                     io::CodedOutputStream* output) {
    WriteStringMaybeAliased(field_number, value, output);
  }
  static void WriteGroup(int field_number, const MessageLite& value, io::CodedOutputStream* output);
  // The cached size as length, then the message.
  static void WriteMessage(int field_number, const MessageLite& value,
                           io::CodedOutputStream* output);
  // Straight into the writer's buffer when the whole message fits there.
  static void WriteMessageMaybeToArray(int field_number, const MessageLite& value,
                                       io::CodedOutputStream* output);
  // Length and message written in one pass after a tag: one byte is kept for the length, and a
  // body of 128 bytes or more moves up to make room for a longer one. Null when `end` comes
  // first.
  template <typename MessageType>
  MORRIN_HOT_INLINE static uint8_t* WriteMessageWithinBound(const MessageType& value,
                                                            uint8_t* target, uint8_t* end);

  // Sizes of values without their tags.
  static size_t Int32Size(int32_t value) {
    return io::CodedOutputStream::VarintSize32SignExtended(value);
  }
  static size_t Int64Size(int64_t value) {
    return io::CodedOutputStream::VarintSize64(static_cast<uint64_t>(value));
  }
  static size_t UInt32Size(uint32_t value) { return io::CodedOutputStream::VarintSize32(value); }
  static size_t UInt64Size(uint64_t value) { return io::CodedOutputStream::VarintSize64(value); }
  static size_t SInt32Size(int32_t value) { return UInt32Size(ZigZagEncode32(value)); }
  static size_t SInt64Size(int64_t value) { return UInt64Size(ZigZagEncode64(value)); }
  static size_t EnumSize(int value) {
    return io::CodedOutputStream::VarintSize32SignExtended(value);
  }
  static size_t Int32Size(const RepeatedField<int32_t>& values);
  static size_t Int64Size(const RepeatedField<int64_t>& values);
  static size_t UInt32Size(const RepeatedField<uint32_t>& values);
  static size_t UInt64Size(const RepeatedField<uint64_t>& values);
  static size_t SInt32Size(const RepeatedField<int32_t>& values);
  static size_t SInt64Size(const RepeatedField<int64_t>& values);
  static size_t EnumSize(const RepeatedField<int>& values);
  static constexpr size_t kFixed32Size = 4;
  static constexpr size_t kFixed64Size = 8;
  static constexpr size_t kSFixed32Size = 4;
  static constexpr size_t kSFixed64Size = 8;
  static constexpr size_t kFloatSize = 4;
  static constexpr size_t kDoubleSize = 8;
  static constexpr size_t kBoolSize = 1;
  static size_t LengthDelimitedSize(size_t length) {
    return length + io::CodedOutputStream::VarintSize32(static_cast<uint32_t>(length));
  }
  static size_t StringSize(const std::string& value) { return LengthDelimitedSize(value.size()); }
  static size_t BytesSize(const std::string& value) { return LengthDelimitedSize(value.size()); }
  template <typename MessageType>
  static size_t MessageSize(const MessageType& value) {
    return LengthDelimitedSize(value.ByteSizeLong());
  }
  template <typename MessageType>
  static size_t GroupSize(const MessageType& value) {
    return value.ByteSizeLong();
  }

  // Logs and returns false when the bytes are not well-formed UTF-8.
  enum Operation { PARSE = 0, SERIALIZE = 1 };
  static bool VerifyUtf8String(const char* data, int size, Operation op, const char* field_name);

 private:
  static const CppType kFieldTypeToCppTypeMap[MAX_FIELD_TYPE + 1];
  static const int kWireTypeForFieldType[MAX_FIELD_TYPE + 1];
};

// A length that runs past the enclosing input cannot be pushed as a limit; the position check
// keeps such a cut-off sub-message or payload from passing as complete.
template <typename MessageType>
bool WireFormatLite::ReadMessage(io::CodedInputStream* input, MessageType* value) {
  int length;
  if (!input->ReadVarintSizeAsInt(&length)) return false;
  const int start = input->CurrentPosition();
  std::pair<io::CodedInputStream::Limit, int> p =
      input->IncrementRecursionDepthAndPushLimit(length);
  if (p.second < 0 || !value->MergePartialFromCodedStream(input)) return false;
  if (!input->DecrementRecursionDepthAndPopLimit(p.first)) return false;
  return input->CurrentPosition() - start == length;
}

template <typename MessageType>
MORRIN_HOT_INLINE uint8_t* WireFormatLite::WriteMessageWithinBound(const MessageType& value,
                                                                   uint8_t* target, uint8_t* end) {
  if (end - target < 1) return nullptr;
  uint8_t* body = target + 1;
  // Named, not virtual: a field holds exactly its declared type, and small bodies inline.
  uint8_t* body_end = value.MessageType::InternalSerializeWithinBound(body, end);
  if (body_end == nullptr) return nullptr;
  const auto length = static_cast<uint32_t>(body_end - body);
  if (length < 0x80) {
    *target = static_cast<uint8_t>(length);
    return body_end;
  }
  const size_t extra = io::CodedOutputStream::VarintSize32(length) - 1;
  if (static_cast<size_t>(end - body_end) < extra) return nullptr;
  memmove(body + extra, body, length);
  io::CodedOutputStream::WriteVarint32ToArray(length, target);
  return body_end + extra;
}

template <typename MessageType>
bool WireFormatLite::ReadGroup(int field_number, io::CodedInputStream* input, MessageType* value) {
  if (!input->IncrementRecursionDepth()) return false;
  if (!value->MergePartialFromCodedStream(input)) return false;
  input->DecrementRecursionDepth();
  return input->LastTagWas(MakeTag(field_number, WIRETYPE_END_GROUP));
}

template <typename T, bool (*Reader)(io::CodedInputStream*, T*)>
bool WireFormatLite::ReadPackedPrimitive(io::CodedInputStream* input, RepeatedField<T>* values) {
  int length;
  if (!input->ReadVarintSizeAsInt(&length)) return false;
  const int start = input->CurrentPosition();
  io::CodedInputStream::Limit limit = input->PushLimit(length);
  while (input->BytesUntilLimit() > 0) {
    T value;
    if (!Reader(input, &value)) return false;
    values->Add(value);
  }
  input->PopLimit(limit);
  return input->CurrentPosition() - start == length;
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
