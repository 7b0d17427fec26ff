#include "messageruntime/generated_message_table.h"

#include <climits>
#include <string>

#include "messageruntime/generated_message_util.h"
#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "messageruntime/message_lite.h"
#include "messageruntime/repeated_field.h"
#include "messageruntime/wire_format_lite.h"

namespace morrin {
namespace protobuf {
namespace internal {

namespace {

using WFL = WireFormatLite;

template <typename T>
const T& At(const uint8_t* base, uint32_t offset) {
  return *reinterpret_cast<const T*>(base + offset);
}

bool HasBit(const uint8_t* base, uint32_t bit) {
  return (reinterpret_cast<const uint32_t*>(base)[bit / 32] >> (bit % 32)) & 1;
}

// Writes one scalar value of the given field type, without its tag.
void WriteValue(uint32_t field_type, const uint8_t* field, io::CodedOutputStream* output) {
  switch (field_type) {
    case WFL::TYPE_DOUBLE:
    case WFL::TYPE_FIXED64:
    case WFL::TYPE_SFIXED64:
      output->WriteLittleEndian64(*reinterpret_cast<const uint64_t*>(field));
      break;
    case WFL::TYPE_FLOAT:
    case WFL::TYPE_FIXED32:
    case WFL::TYPE_SFIXED32:
      output->WriteLittleEndian32(*reinterpret_cast<const uint32_t*>(field));
      break;
    case WFL::TYPE_INT64:
    case WFL::TYPE_UINT64:
      output->WriteVarint64(*reinterpret_cast<const uint64_t*>(field));
      break;
    case WFL::TYPE_INT32:
    case WFL::TYPE_ENUM:
      output->WriteVarint32SignExtended(*reinterpret_cast<const int32_t*>(field));
      break;
    case WFL::TYPE_UINT32:
      output->WriteVarint32(*reinterpret_cast<const uint32_t*>(field));
      break;
    case WFL::TYPE_BOOL:
      output->WriteVarint32(*reinterpret_cast<const bool*>(field) ? 1 : 0);
      break;
    case WFL::TYPE_SINT32:
      output->WriteVarint32(WFL::ZigZagEncode32(*reinterpret_cast<const int32_t*>(field)));
      break;
    case WFL::TYPE_SINT64:
      output->WriteVarint64(WFL::ZigZagEncode64(*reinterpret_cast<const int64_t*>(field)));
      break;
    default:
      break;
  }
}

size_t ScalarSize(uint32_t field_type) {
  switch (field_type) {
    case WFL::TYPE_DOUBLE:
    case WFL::TYPE_FIXED64:
    case WFL::TYPE_SFIXED64:
    case WFL::TYPE_INT64:
    case WFL::TYPE_UINT64:
    case WFL::TYPE_SINT64:
      return 8;
    case WFL::TYPE_BOOL:
      return sizeof(bool);
    default:
      return 4;
  }
}

bool IsScalar(uint32_t field_type) {
  return field_type != WFL::TYPE_STRING && field_type != WFL::TYPE_BYTES &&
         field_type != WFL::TYPE_MESSAGE && field_type != WFL::TYPE_GROUP;
}

bool IsZero(uint32_t field_type, const uint8_t* field) {
  switch (field_type) {
    case WFL::TYPE_STRING:
    case WFL::TYPE_BYTES:
      return reinterpret_cast<const ArenaStringPtr*>(field)->Get().empty();
    case WFL::TYPE_MESSAGE:
    case WFL::TYPE_GROUP:
      return *reinterpret_cast<const MessageLite* const*>(field) == nullptr;
    case WFL::TYPE_DOUBLE:
      return *reinterpret_cast<const double*>(field) == 0;
    case WFL::TYPE_FLOAT:
      return *reinterpret_cast<const float*>(field) == 0;
    case WFL::TYPE_BOOL:
      return !*reinterpret_cast<const bool*>(field);
    default:
      return ScalarSize(field_type) == 8 ? *reinterpret_cast<const uint64_t*>(field) == 0
                                         : *reinterpret_cast<const uint32_t*>(field) == 0;
  }
}

// Requires: a table. Straight into the writer's buffer when the whole message fits there.
void WriteMessageBody(const MessageLite& message, const SerializationTable* table,
                      io::CodedOutputStream* output) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(&message);
  uint8_t* target =
      output->GetDirectBufferForNBytesAndAdvance(At<int>(base, table->field_table[0].offset));
  if (target != nullptr) {
    SerializeInternalToArray(base, table->field_table + 1, table->num_fields - 1,
                             output->IsSerializationDeterministic(), target);
  } else {
    SerializeInternal(base, table->field_table + 1, table->num_fields - 1, output);
  }
}

int CachedSizeOf(const MessageLite& message, const SerializationTable* table) {
  if (table != nullptr) {
    return At<int>(reinterpret_cast<const uint8_t*>(&message), table->field_table[0].offset);
  }
  return message.GetCachedSize();
}

// One element (or singular value) with its tag.
void WriteElement(uint32_t field_type, uint32_t tag, const void* ptr, const uint8_t* value,
                  io::CodedOutputStream* output) {
  switch (field_type) {
    case WFL::TYPE_STRING:
    case WFL::TYPE_BYTES: {
      const std::string& text = *reinterpret_cast<const std::string*>(value);
      output->WriteVarint32(tag);
      output->WriteVarint32(static_cast<uint32_t>(text.size()));
      output->WriteString(text);
      break;
    }
    case WFL::TYPE_MESSAGE: {
      const MessageLite& message = *reinterpret_cast<const MessageLite*>(value);
      const SerializationTable* table = static_cast<const SerializationTable*>(ptr);
      output->WriteVarint32(tag);
      output->WriteVarint32(static_cast<uint32_t>(CachedSizeOf(message, table)));
      if (table != nullptr) {
        WriteMessageBody(message, table, output);
      } else {
        message.SerializeWithCachedSizes(output);
      }
      break;
    }
    case WFL::TYPE_GROUP: {
      const MessageLite& message = *reinterpret_cast<const MessageLite*>(value);
      const SerializationTable* table = static_cast<const SerializationTable*>(ptr);
      output->WriteVarint32(tag);
      if (table != nullptr) {
        WriteMessageBody(message, table, output);
      } else {
        message.SerializeWithCachedSizes(output);
      }
      output->WriteVarint32(tag + 1);
      break;
    }
    default:
      output->WriteVarint32(tag);
      WriteValue(field_type, value, output);
  }
}

// The singular value of a field: the string of a string field, the message of a message field.
const uint8_t* SingularValue(uint32_t field_type, const uint8_t* field) {
  switch (field_type) {
    case WFL::TYPE_STRING:
    case WFL::TYPE_BYTES:
      return reinterpret_cast<const uint8_t*>(
          &reinterpret_cast<const ArenaStringPtr*>(field)->Get());
    case WFL::TYPE_MESSAGE:
    case WFL::TYPE_GROUP:
      return reinterpret_cast<const uint8_t*>(*reinterpret_cast<const MessageLite* const*>(field));
    default:
      return field;
  }
}

void WriteRepeated(uint32_t field_type, uint32_t tag, const void* ptr, const uint8_t* field,
                   io::CodedOutputStream* output) {
  if (IsScalar(field_type)) {
    // RepeatedField<T> has the same layout for every T of one width.
    if (ScalarSize(field_type) == 8) {
      const auto& values = *reinterpret_cast<const RepeatedField<uint64_t>*>(field);
      for (int i = 0; i < values.size(); ++i) {
        WriteElement(field_type, tag, ptr, reinterpret_cast<const uint8_t*>(&values.Get(i)),
                     output);
      }
    } else if (field_type == WFL::TYPE_BOOL) {
      const auto& values = *reinterpret_cast<const RepeatedField<bool>*>(field);
      for (int i = 0; i < values.size(); ++i) {
        WriteElement(field_type, tag, ptr, reinterpret_cast<const uint8_t*>(&values.Get(i)),
                     output);
      }
    } else {
      const auto& values = *reinterpret_cast<const RepeatedField<uint32_t>*>(field);
      for (int i = 0; i < values.size(); ++i) {
        WriteElement(field_type, tag, ptr, reinterpret_cast<const uint8_t*>(&values.Get(i)),
                     output);
      }
    }
    return;
  }
  if (field_type == WFL::TYPE_STRING || field_type == WFL::TYPE_BYTES) {
    const auto& values = *reinterpret_cast<const RepeatedPtrField<std::string>*>(field);
    for (int i = 0; i < values.size(); ++i) {
      WriteElement(field_type, tag, ptr, reinterpret_cast<const uint8_t*>(&values.Get(i)), output);
    }
    return;
  }
  const auto& values = *reinterpret_cast<const RepeatedPtrField<MessageLite>*>(field);
  for (int i = 0; i < values.size(); ++i) {
    WriteElement(field_type, tag, ptr, reinterpret_cast<const uint8_t*>(&values.Get(i)), output);
  }
}

template <typename T>
void WritePackedValues(uint32_t field_type, const uint8_t* field, io::CodedOutputStream* output) {
  const auto& values = *reinterpret_cast<const RepeatedField<T>*>(field);
  for (int i = 0; i < values.size(); ++i) {
    WriteValue(field_type, reinterpret_cast<const uint8_t*>(&values.Get(i)), output);
  }
}

void WritePacked(const FieldMetadata& entry, uint32_t field_type, const uint8_t* field,
                 io::CodedOutputStream* output) {
  if (!IsScalar(field_type)) {
    MORRIN_LOG(FATAL) << "Not implemented field number " << (entry.tag >> 3) << " with type "
                      << entry.type;
  }
  // Every RepeatedField starts with its size.
  int size = *reinterpret_cast<const int*>(field);
  if (size == 0) return;
  size_t field_bytes = ScalarSize(field_type) == 8    ? sizeof(RepeatedField<uint64_t>)
                       : field_type == WFL::TYPE_BOOL ? sizeof(RepeatedField<bool>)
                                                      : sizeof(RepeatedField<uint32_t>);
  int cached_size = *reinterpret_cast<const int*>(field + field_bytes);
  output->WriteVarint32(entry.tag);
  output->WriteVarint32(static_cast<uint32_t>(cached_size));
  if (ScalarSize(field_type) == 8) {
    WritePackedValues<uint64_t>(field_type, field, output);
  } else if (field_type == WFL::TYPE_BOOL) {
    WritePackedValues<bool>(field_type, field, output);
  } else {
    WritePackedValues<uint32_t>(field_type, field, output);
  }
}

}  // namespace

void SerializeInternal(const uint8_t* base, const FieldMetadata* table, int num_fields,
                       io::CodedOutputStream* output) {
  for (int i = 0; i < num_fields; ++i) {
    const FieldMetadata& entry = table[i];
    const uint8_t* field = base + entry.offset;
    if (entry.type == FieldMetadata::kSpecial) {
      reinterpret_cast<SpecialSerializer>(const_cast<void*>(entry.ptr))(
          base, entry.offset, entry.tag, entry.has_offset, output);
      continue;
    }
    uint32_t field_type = entry.type % 20 + 1;
    uint32_t type_class = entry.type / 20;
    if (field_type > FieldMetadata::kNumTypes || type_class >= FieldMetadata::kNumTypeClasses) {
      MORRIN_LOG(FATAL) << "Not implemented field number " << entry.type;
    }
    switch (type_class) {
      case FieldMetadata::kPresence:
        if (HasBit(base, entry.has_offset)) {
          WriteElement(field_type, entry.tag, entry.ptr, SingularValue(field_type, field), output);
        }
        break;
      case FieldMetadata::kNoPresence:
        if (!IsZero(field_type, field)) {
          WriteElement(field_type, entry.tag, entry.ptr, SingularValue(field_type, field), output);
        }
        break;
      case FieldMetadata::kRepeated:
        WriteRepeated(field_type, entry.tag, entry.ptr, field, output);
        break;
      case FieldMetadata::kPacked:
        WritePacked(entry, field_type, field, output);
        break;
      case FieldMetadata::kOneOf:
        if (At<uint32_t>(base, entry.has_offset) == (entry.tag >> 3)) {
          WriteElement(field_type, entry.tag, entry.ptr, SingularValue(field_type, field), output);
        }
        break;
    }
  }
}

uint8_t* SerializeInternalToArray(const uint8_t* base, const FieldMetadata* table, int num_fields,
                                  bool is_deterministic, uint8_t* buffer) {
  // One writer over the rest of the buffer serves every entry, special ones included.
  io::ArrayOutputStream array_stream(buffer, INT_MAX);
  io::CodedOutputStream output(&array_stream);
  output.SetSerializationDeterministic(is_deterministic);
  SerializeInternal(base, table, num_fields, &output);
  return buffer + output.ByteCount();
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
