// The table-driven serializer: a message whose InternalGetTable answers a table is written by
// walking the table's field entries instead of generated code. The client's own messages carry
// no table; the serializer serves messages generated with one.
#pragma once

#include <cstdint>

#include "messageruntime/io/coded_stream.h"

namespace morrin {
namespace protobuf {
namespace internal {

// One field: where it lives, its tag, where its presence lives, and how it is written. `type`
// is the field type minus 1 (0 to 17) plus 20 times the class below; kSpecial marks an entry
// whose `ptr` is a SpecialSerializer.
struct FieldMetadata {
  uint32_t offset;
  uint32_t tag;
  uint32_t has_offset;
  uint32_t type;
  const void* ptr;

  enum {
    kPresence = 0,    // written when the has-bit at bit position has_offset is set
    kNoPresence = 1,  // written when not zero, empty or null
    kRepeated = 2,    // each element with its tag
    kPacked = 3,      // tag, cached payload size (the int after the field), bare values
    kOneOf = 4,       // written when the case word at has_offset equals the field number
    kNumTypeClasses = 5,
  };
  static constexpr uint32_t kNumTypes = 18;
  static constexpr uint32_t kSpecial = 100;

  static constexpr uint32_t CalculateType(uint32_t field_type, uint32_t type_class) {
    return (field_type - 1) + 20 * type_class;
  }
};

using SpecialSerializer = void (*)(const uint8_t* base, uint32_t offset, uint32_t tag,
                                   uint32_t has_offset, io::CodedOutputStream* output);

// The first entry describes no field: its offset names the message's cached-size int.
struct SerializationTable {
  int num_fields;
  const FieldMetadata* field_table;
};

void SerializeInternal(const uint8_t* base, const FieldMetadata* table, int num_fields,
                       io::CodedOutputStream* output);
uint8_t* SerializeInternalToArray(const uint8_t* base, const FieldMetadata* table, int num_fields,
                                  bool is_deterministic, uint8_t* buffer);

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
