// The wire format of full-runtime messages: skipping input into an unknown-field set and
// writing and sizing such a set. Lite messages use wire_format_lite.h and never this file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "messageruntime/extension_set.h"

namespace morrin {
namespace protobuf {

class UnknownFieldSet;

namespace io {
class CodedInputStream;
class CodedOutputStream;
}  // namespace io

namespace internal {

class WireFormat {
 public:
  WireFormat() = delete;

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
