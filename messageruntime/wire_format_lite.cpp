#include "messageruntime/wire_format_lite.h"

#include "messageruntime/stubs/common.h"
#include "messageruntime/stubs/strutil.h"

namespace morrin {
namespace protobuf {
namespace internal {

const WireFormatLite::CppType WireFormatLite::kFieldTypeToCppTypeMap[MAX_FIELD_TYPE + 1] = {
    static_cast<CppType>(0),  // unused
    CPPTYPE_DOUBLE,           // TYPE_DOUBLE
    CPPTYPE_FLOAT,            // TYPE_FLOAT
    CPPTYPE_INT64,            // TYPE_INT64
    CPPTYPE_UINT64,           // TYPE_UINT64
    CPPTYPE_INT32,            // TYPE_INT32
    CPPTYPE_UINT64,           // TYPE_FIXED64
    CPPTYPE_UINT32,           // TYPE_FIXED32
    CPPTYPE_BOOL,             // TYPE_BOOL
    CPPTYPE_STRING,           // TYPE_STRING
    CPPTYPE_MESSAGE,          // TYPE_GROUP
    CPPTYPE_MESSAGE,          // TYPE_MESSAGE
    CPPTYPE_STRING,           // TYPE_BYTES
    CPPTYPE_UINT32,           // TYPE_UINT32
    CPPTYPE_ENUM,             // TYPE_ENUM
    CPPTYPE_INT32,            // TYPE_SFIXED32
    CPPTYPE_INT64,            // TYPE_SFIXED64
    CPPTYPE_INT32,            // TYPE_SINT32
    CPPTYPE_INT64,            // TYPE_SINT64
};

const int WireFormatLite::kWireTypeForFieldType[MAX_FIELD_TYPE + 1] = {
    -1,                         // unused
    WIRETYPE_FIXED64,           // TYPE_DOUBLE
    WIRETYPE_FIXED32,           // TYPE_FLOAT
    WIRETYPE_VARINT,            // TYPE_INT64
    WIRETYPE_VARINT,            // TYPE_UINT64
    WIRETYPE_VARINT,            // TYPE_INT32
    WIRETYPE_FIXED64,           // TYPE_FIXED64
    WIRETYPE_FIXED32,           // TYPE_FIXED32
    WIRETYPE_VARINT,            // TYPE_BOOL
    WIRETYPE_LENGTH_DELIMITED,  // TYPE_STRING
    WIRETYPE_START_GROUP,       // TYPE_GROUP
    WIRETYPE_LENGTH_DELIMITED,  // TYPE_MESSAGE
    WIRETYPE_LENGTH_DELIMITED,  // TYPE_BYTES
    WIRETYPE_VARINT,            // TYPE_UINT32
    WIRETYPE_VARINT,            // TYPE_ENUM
    WIRETYPE_FIXED32,           // TYPE_SFIXED32
    WIRETYPE_FIXED64,           // TYPE_SFIXED64
    WIRETYPE_VARINT,            // TYPE_SINT32
    WIRETYPE_VARINT,            // TYPE_SINT64
};

bool WireFormatLite::SkipField(io::CodedInputStream* input, uint32_t tag) {
  if (GetTagFieldNumber(tag) == 0) return false;
  switch (GetTagWireType(tag)) {
    case WIRETYPE_VARINT: {
      uint64_t value;
      return input->ReadVarint64(&value);
    }
    case WIRETYPE_FIXED64: {
      uint64_t value;
      return input->ReadLittleEndian64(&value);
    }
    case WIRETYPE_LENGTH_DELIMITED: {
      uint32_t length;
      if (!input->ReadVarint32(&length)) return false;
      if (static_cast<int32_t>(length) < 0) return false;
      return input->Skip(static_cast<int>(length));
    }
    case WIRETYPE_START_GROUP: {
      if (!input->IncrementRecursionDepth()) return false;
      if (!SkipMessage(input)) return false;
      input->DecrementRecursionDepth();
      return input->LastTagWas(MakeTag(GetTagFieldNumber(tag), WIRETYPE_END_GROUP));
    }
    case WIRETYPE_END_GROUP:
      return false;
    case WIRETYPE_FIXED32: {
      uint32_t value;
      return input->ReadLittleEndian32(&value);
    }
    default:
      return false;
  }
}

bool WireFormatLite::SkipField(io::CodedInputStream* input, uint32_t tag,
                               io::CodedOutputStream* output) {
  if (GetTagFieldNumber(tag) == 0) return false;
  switch (GetTagWireType(tag)) {
    case WIRETYPE_VARINT: {
      uint64_t value;
      if (!input->ReadVarint64(&value)) return false;
      output->WriteVarint32(tag);
      output->WriteVarint64(value);
      return true;
    }
    case WIRETYPE_FIXED64: {
      uint64_t value;
      if (!input->ReadLittleEndian64(&value)) return false;
      output->WriteVarint32(tag);
      output->WriteLittleEndian64(value);
      return true;
    }
    case WIRETYPE_LENGTH_DELIMITED: {
      uint32_t length;
      if (!input->ReadVarint32(&length)) return false;
      if (static_cast<int32_t>(length) < 0) return false;
      output->WriteVarint32(tag);
      output->WriteVarint32(length);
      std::string temp;
      if (!input->ReadString(&temp, static_cast<int>(length))) return false;
      output->WriteString(temp);
      return true;
    }
    case WIRETYPE_START_GROUP: {
      output->WriteVarint32(tag);
      if (!input->IncrementRecursionDepth()) return false;
      if (!SkipMessage(input, output)) return false;
      input->DecrementRecursionDepth();
      return input->LastTagWas(MakeTag(GetTagFieldNumber(tag), WIRETYPE_END_GROUP));
    }
    case WIRETYPE_END_GROUP:
      return false;
    case WIRETYPE_FIXED32: {
      uint32_t value;
      if (!input->ReadLittleEndian32(&value)) return false;
      output->WriteVarint32(tag);
      output->WriteLittleEndian32(value);
      return true;
    }
    default:
      return false;
  }
}

bool WireFormatLite::SkipMessage(io::CodedInputStream* input) {
  for (;;) {
    uint32_t tag = input->ReadTag();
    if (tag == 0) return true;
    if (GetTagWireType(tag) == WIRETYPE_END_GROUP) return true;
    if (!SkipField(input, tag)) return false;
  }
}

bool WireFormatLite::SkipMessage(io::CodedInputStream* input, io::CodedOutputStream* output) {
  for (;;) {
    uint32_t tag = input->ReadTag();
    if (tag == 0) return true;
    if (GetTagWireType(tag) == WIRETYPE_END_GROUP) {
      output->WriteVarint32(tag);
      return true;
    }
    if (!SkipField(input, tag, output)) return false;
  }
}

bool WireFormatLite::ReadPackedEnumPreserveUnknowns(io::CodedInputStream* input, int field_number,
                                                    bool (*is_valid)(int),
                                                    io::CodedOutputStream* unknown_fields_stream,
                                                    RepeatedField<int>* values) {
  int length;
  if (!input->ReadVarintSizeAsInt(&length)) return false;
  const int start = input->CurrentPosition();
  io::CodedInputStream::Limit limit = input->PushLimit(length);
  while (input->BytesUntilLimit() > 0) {
    int value;
    if (!ReadEnum(input, &value)) return false;
    if (is_valid == nullptr || is_valid(value)) {
      values->Add(value);
    } else {
      unknown_fields_stream->WriteVarint32(MakeTag(field_number, WIRETYPE_VARINT));
      unknown_fields_stream->WriteVarint32(static_cast<uint32_t>(value));
    }
  }
  input->PopLimit(limit);
  return input->CurrentPosition() - start == length;
}

namespace {
void WriteLengthPrefix(int field_number, const std::string& value, io::CodedOutputStream* output) {
  WireFormatLite::WriteTag(field_number, WireFormatLite::WIRETYPE_LENGTH_DELIMITED, output);
  MORRIN_LOG_IF(FATAL, value.size() > static_cast<size_t>(INT_MAX))
      << "CHECK failed: (value.size()) <= (kint32max): ";
  output->WriteVarint32(static_cast<uint32_t>(value.size()));
}
}  // namespace

void WireFormatLite::WriteString(int field_number, const std::string& value,
                                 io::CodedOutputStream* output) {
  WriteLengthPrefix(field_number, value, output);
  output->WriteString(value);
}

void WireFormatLite::WriteStringMaybeAliased(int field_number, const std::string& value,
                                             io::CodedOutputStream* output) {
  WriteLengthPrefix(field_number, value, output);
  output->WriteRawMaybeAliased(value.data(), static_cast<int>(value.size()));
}

void WireFormatLite::WriteGroup(int field_number, const MessageLite& value,
                                io::CodedOutputStream* output) {
  WriteTag(field_number, WIRETYPE_START_GROUP, output);
  value.SerializeWithCachedSizes(output);
  WriteTag(field_number, WIRETYPE_END_GROUP, output);
}

void WireFormatLite::WriteMessage(int field_number, const MessageLite& value,
                                  io::CodedOutputStream* output) {
  WriteTag(field_number, WIRETYPE_LENGTH_DELIMITED, output);
  const int size = value.GetCachedSize();
  output->WriteVarint32(static_cast<uint32_t>(size));
  value.SerializeWithCachedSizes(output);
}

void WireFormatLite::WriteMessageMaybeToArray(int field_number, const MessageLite& value,
                                              io::CodedOutputStream* output) {
  WriteTag(field_number, WIRETYPE_LENGTH_DELIMITED, output);
  const int size = value.GetCachedSize();
  output->WriteVarint32(static_cast<uint32_t>(size));
  uint8_t* target = output->GetDirectBufferForNBytesAndAdvance(size);
  if (target != nullptr) {
    uint8_t* end = value.InternalSerializeWithCachedSizesToArray(
        output->IsSerializationDeterministic(), target);
    MORRIN_CHECK_EQ(end - target, size);
  } else {
    value.SerializeWithCachedSizes(output);
  }
}

namespace {
template <typename T, typename F>
size_t SumSizes(const RepeatedField<T>& values, F size_of) {
  size_t total = 0;
  for (int i = 0; i < values.size(); ++i) total += size_of(values.Get(i));
  return total;
}
}  // namespace

size_t WireFormatLite::Int32Size(const RepeatedField<int32_t>& values) {
  return SumSizes(values, [](int32_t v) { return Int32Size(v); });
}
size_t WireFormatLite::Int64Size(const RepeatedField<int64_t>& values) {
  return SumSizes(values, [](int64_t v) { return Int64Size(v); });
}
size_t WireFormatLite::UInt32Size(const RepeatedField<uint32_t>& values) {
  return SumSizes(values, [](uint32_t v) { return UInt32Size(v); });
}
size_t WireFormatLite::UInt64Size(const RepeatedField<uint64_t>& values) {
  return SumSizes(values, [](uint64_t v) { return UInt64Size(v); });
}
size_t WireFormatLite::SInt32Size(const RepeatedField<int32_t>& values) {
  return SumSizes(values, [](int32_t v) { return SInt32Size(v); });
}
size_t WireFormatLite::SInt64Size(const RepeatedField<int64_t>& values) {
  return SumSizes(values, [](int64_t v) { return SInt64Size(v); });
}
size_t WireFormatLite::EnumSize(const RepeatedField<int>& values) {
  return SumSizes(values, [](int v) { return EnumSize(v); });
}

bool WireFormatLite::VerifyUtf8String(const char* data, int size, Operation op,
                                      const char* field_name) {
  if (IsStructurallyValidUTF8(data, size)) return true;
  const char* operation_str = op == PARSE ? "parsing" : "serializing";
  std::string quoted_field_name;
  if (field_name != nullptr) {
    char buffer[256];
    snprintf(buffer, sizeof(buffer), " '%s'", field_name);
    quoted_field_name = buffer;
  }
  MORRIN_LOG(ERROR) << "String field" << quoted_field_name << " contains invalid "
                    << "UTF-8 data when " << operation_str << " a protocol "
                    << "buffer. Use the 'bytes' type if you intend to send raw "
                    << "bytes. ";
  return false;
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
