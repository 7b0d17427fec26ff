// The wire format of full-runtime messages: parsing, writing and sizing any message through its
// descriptor and reflection, MessageSet items, skipping input into an unknown-field set and
// writing and sizing such a set. Lite messages use wire_format_lite.h and never this file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "messageruntime/extension_set.h"

namespace morrin {
namespace protobuf {

class FieldDescriptor;
class Message;
class UnknownFieldSet;

namespace io {
class CodedInputStream;
class CodedOutputStream;
}  // namespace io

namespace internal {

class WireFormat {
 public:
  WireFormat() = delete;

  // Merges fields into `message` until tag 0 or an end-group tag; false on malformed input.
  static bool ParseAndMergePartial(io::CodedInputStream* input, Message* message);
  // One field after its tag; a null `field` (unknown) is skipped into the unknown fields, as is
  // a field whose wire type is neither its own nor the packed form.
  static bool ParseAndMergeField(uint32_t tag, const FieldDescriptor* field, Message* message,
                                 io::CodedInputStream* input);
  // One MessageSet item after its start-group tag.
  static bool ParseAndMergeMessageSetItem(io::CodedInputStream* input, Message* message);

  // Writes the message; `size` is its ByteSize just computed (checked after writing).
  static void SerializeWithCachedSizes(const Message& message, int size,
                                       io::CodedOutputStream* output);
  static void SerializeFieldWithCachedSizes(const FieldDescriptor* field, const Message& message,
                                            io::CodedOutputStream* output);
  static void SerializeMessageSetItemWithCachedSizes(const FieldDescriptor* field,
                                                     const Message& message,
                                                     io::CodedOutputStream* output);
  static size_t ByteSize(const Message& message);
  static size_t FieldByteSize(const FieldDescriptor* field, const Message& message);
  static size_t FieldDataOnlyByteSize(const FieldDescriptor* field, const Message& message);
  static size_t MessageSetItemByteSize(const FieldDescriptor* field, const Message& message);

  // Skips one field (after its tag was read) or a run of fields up to tag 0 or an end-group
  // tag, recording what was skipped when `unknown_fields` is not null. Field number 0, a stray
  // end-group tag and wire types 6 and 7 fail.
  static bool SkipField(io::CodedInputStream* input, uint32_t tag, UnknownFieldSet* unknown_fields);
  static bool SkipMessage(io::CodedInputStream* input, UnknownFieldSet* unknown_fields);

  // The set's records as tags and values, in arrival order.
  static void SerializeUnknownFields(const UnknownFieldSet& unknown_fields,
                                     io::CodedOutputStream* output);
  static uint8_t* SerializeUnknownFieldsToArray(const UnknownFieldSet& unknown_fields,
                                                uint8_t* target);
  static size_t ComputeUnknownFieldsSize(const UnknownFieldSet& unknown_fields);

  // For MessageSet messages: each length-delimited record as an item whose type id is the
  // record's number; records of other types are left out.
  static void SerializeUnknownMessageSetItems(const UnknownFieldSet& unknown_fields,
                                              io::CodedOutputStream* output);
  static uint8_t* SerializeUnknownMessageSetItemsToArray(const UnknownFieldSet& unknown_fields,
                                                         uint8_t* target);
  static size_t ComputeUnknownMessageSetItemsSize(const UnknownFieldSet& unknown_fields);
};

// The field skipper of full-runtime messages: records into an unknown-field set.
class UnknownFieldSetFieldSkipper : public FieldSkipper {
 public:
  explicit UnknownFieldSetFieldSkipper(UnknownFieldSet* unknown_fields)
      : unknown_fields_(unknown_fields) {}
  bool SkipField(io::CodedInputStream* input, uint32_t tag) override;
  bool SkipMessage(io::CodedInputStream* input) override;
  // Adds a varint record with the value sign-extended to 64 bits.
  void SkipUnknownEnum(int field_number, int value) override;

 private:
  UnknownFieldSet* unknown_fields_;
};

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
