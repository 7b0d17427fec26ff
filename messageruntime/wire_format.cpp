#include "messageruntime/wire_format.h"

#include <string>

#include "messageruntime/io/coded_stream.h"
#include "messageruntime/unknown_field_set.h"
#include "messageruntime/wire_format_lite.h"

namespace morrin {
namespace protobuf {
namespace internal {

using WFL = WireFormatLite;

bool WireFormat::SkipField(io::CodedInputStream* input, uint32_t tag,
                           UnknownFieldSet* unknown_fields) {
  const int number = WFL::GetTagFieldNumber(tag);
  if (number == 0) return false;
  switch (WFL::GetTagWireType(tag)) {
    case WFL::WIRETYPE_VARINT: {
      uint64_t value;
      if (!input->ReadVarint64(&value)) return false;
      if (unknown_fields != nullptr) unknown_fields->AddVarint(number, value);
      return true;
    }
    case WFL::WIRETYPE_FIXED64: {
      uint64_t value;
      if (!input->ReadLittleEndian64(&value)) return false;
      if (unknown_fields != nullptr) unknown_fields->AddFixed64(number, value);
      return true;
    }
    case WFL::WIRETYPE_LENGTH_DELIMITED: {
      uint32_t length;
      if (!input->ReadVarint32(&length)) return false;
      if (static_cast<int32_t>(length) < 0) return false;
      if (unknown_fields == nullptr) return input->Skip(static_cast<int>(length));
      // Read into a local string first: a truncated input must not leave a half record.
      std::string bytes;
      if (!input->ReadString(&bytes, static_cast<int>(length))) return false;
      unknown_fields->AddLengthDelimited(number)->swap(bytes);
      return true;
    }
    case WFL::WIRETYPE_START_GROUP: {
      if (!input->IncrementRecursionDepth()) return false;
      UnknownFieldSet* group =
          unknown_fields != nullptr ? unknown_fields->AddGroup(number) : nullptr;
      if (!SkipMessage(input, group)) return false;
      input->DecrementRecursionDepth();
      return input->LastTagWas(WFL::MakeTag(number, WFL::WIRETYPE_END_GROUP));
    }
    case WFL::WIRETYPE_FIXED32: {
      uint32_t value;
      if (!input->ReadLittleEndian32(&value)) return false;
      if (unknown_fields != nullptr) unknown_fields->AddFixed32(number, value);
      return true;
    }
    default:  // end group, 6 and 7
      return false;
  }
}

bool WireFormat::SkipMessage(io::CodedInputStream* input, UnknownFieldSet* unknown_fields) {
  for (;;) {
    const uint32_t tag = input->ReadTag();
    if (tag == 0) return true;
    if (WFL::GetTagWireType(tag) == WFL::WIRETYPE_END_GROUP) return true;
    if (!SkipField(input, tag, unknown_fields)) return false;
  }
}

void WireFormat::SerializeUnknownFields(const UnknownFieldSet& unknown_fields,
                                        io::CodedOutputStream* output) {
  for (int i = 0; i < unknown_fields.field_count(); ++i) {
    const UnknownField& field = unknown_fields.field(i);
    switch (field.type()) {
      case UnknownField::TYPE_VARINT:
        output->WriteVarint32(WFL::MakeTag(field.number(), WFL::WIRETYPE_VARINT));
        output->WriteVarint64(field.varint());
        break;
      case UnknownField::TYPE_FIXED32:
        output->WriteVarint32(WFL::MakeTag(field.number(), WFL::WIRETYPE_FIXED32));
        output->WriteLittleEndian32(field.fixed32());
        break;
      case UnknownField::TYPE_FIXED64:
        output->WriteVarint32(WFL::MakeTag(field.number(), WFL::WIRETYPE_FIXED64));
        output->WriteLittleEndian64(field.fixed64());
        break;
      case UnknownField::TYPE_LENGTH_DELIMITED:
        output->WriteVarint32(WFL::MakeTag(field.number(), WFL::WIRETYPE_LENGTH_DELIMITED));
        field.SerializeLengthDelimitedNoTag(output);
        break;
      case UnknownField::TYPE_GROUP:
        output->WriteVarint32(WFL::MakeTag(field.number(), WFL::WIRETYPE_START_GROUP));
        SerializeUnknownFields(field.group(), output);
        output->WriteVarint32(WFL::MakeTag(field.number(), WFL::WIRETYPE_END_GROUP));
        break;
    }
  }
}

uint8_t* WireFormat::SerializeUnknownFieldsToArray(const UnknownFieldSet& unknown_fields,
                                                   uint8_t* target) {
  using Out = io::CodedOutputStream;
  for (int i = 0; i < unknown_fields.field_count(); ++i) {
    const UnknownField& field = unknown_fields.field(i);
    switch (field.type()) {
      case UnknownField::TYPE_VARINT:
        target =
            Out::WriteVarint32ToArray(WFL::MakeTag(field.number(), WFL::WIRETYPE_VARINT), target);
        target = Out::WriteVarint64ToArray(field.varint(), target);
        break;
      case UnknownField::TYPE_FIXED32:
        target =
            Out::WriteVarint32ToArray(WFL::MakeTag(field.number(), WFL::WIRETYPE_FIXED32), target);
        target = Out::WriteLittleEndian32ToArray(field.fixed32(), target);
        break;
      case UnknownField::TYPE_FIXED64:
        target =
            Out::WriteVarint32ToArray(WFL::MakeTag(field.number(), WFL::WIRETYPE_FIXED64), target);
        target = Out::WriteLittleEndian64ToArray(field.fixed64(), target);
        break;
      case UnknownField::TYPE_LENGTH_DELIMITED:
        target = Out::WriteVarint32ToArray(
            WFL::MakeTag(field.number(), WFL::WIRETYPE_LENGTH_DELIMITED), target);
        target = field.SerializeLengthDelimitedNoTagToArray(target);
        break;
      case UnknownField::TYPE_GROUP:
        target = Out::WriteVarint32ToArray(WFL::MakeTag(field.number(), WFL::WIRETYPE_START_GROUP),
                                           target);
        target = SerializeUnknownFieldsToArray(field.group(), target);
        target = Out::WriteVarint32ToArray(WFL::MakeTag(field.number(), WFL::WIRETYPE_END_GROUP),
                                           target);
        break;
    }
  }
  return target;
}

size_t WireFormat::ComputeUnknownFieldsSize(const UnknownFieldSet& unknown_fields) {
  using Out = io::CodedOutputStream;
  size_t size = 0;
  for (int i = 0; i < unknown_fields.field_count(); ++i) {
    const UnknownField& field = unknown_fields.field(i);
    switch (field.type()) {
      case UnknownField::TYPE_VARINT:
        size += Out::VarintSize32(WFL::MakeTag(field.number(), WFL::WIRETYPE_VARINT));
        size += Out::VarintSize64(field.varint());
        break;
      case UnknownField::TYPE_FIXED32:
        size += Out::VarintSize32(WFL::MakeTag(field.number(), WFL::WIRETYPE_FIXED32)) + 4;
        break;
      case UnknownField::TYPE_FIXED64:
        size += Out::VarintSize32(WFL::MakeTag(field.number(), WFL::WIRETYPE_FIXED64)) + 8;
        break;
      case UnknownField::TYPE_LENGTH_DELIMITED:
        size += Out::VarintSize32(WFL::MakeTag(field.number(), WFL::WIRETYPE_LENGTH_DELIMITED));
        size += field.GetLengthDelimitedSize();
        break;
      case UnknownField::TYPE_GROUP:
        size += Out::VarintSize32(WFL::MakeTag(field.number(), WFL::WIRETYPE_START_GROUP));
        size += ComputeUnknownFieldsSize(field.group());
        size += Out::VarintSize32(WFL::MakeTag(field.number(), WFL::WIRETYPE_END_GROUP));
        break;
    }
  }
  return size;
}

// A MessageSet item: start group 1, type id as field 2, the message as field 3, end group 1.
constexpr uint8_t kItemStartTag = 11;
constexpr uint8_t kTypeIdTag = 16;
constexpr uint8_t kMessageTag = 26;
constexpr uint8_t kItemEndTag = 12;

void WireFormat::SerializeUnknownMessageSetItems(const UnknownFieldSet& unknown_fields,
                                                 io::CodedOutputStream* output) {
  for (int i = 0; i < unknown_fields.field_count(); ++i) {
    const UnknownField& field = unknown_fields.field(i);
    if (field.type() != UnknownField::TYPE_LENGTH_DELIMITED) continue;
    output->WriteVarint32(kItemStartTag);
    output->WriteVarint32(kTypeIdTag);
    output->WriteVarint32(static_cast<uint32_t>(field.number()));
    output->WriteVarint32(kMessageTag);
    field.SerializeLengthDelimitedNoTag(output);
    output->WriteVarint32(kItemEndTag);
  }
}

uint8_t* WireFormat::SerializeUnknownMessageSetItemsToArray(const UnknownFieldSet& unknown_fields,
                                                            uint8_t* target) {
  using Out = io::CodedOutputStream;
  for (int i = 0; i < unknown_fields.field_count(); ++i) {
    const UnknownField& field = unknown_fields.field(i);
    if (field.type() != UnknownField::TYPE_LENGTH_DELIMITED) continue;
    *target++ = kItemStartTag;
    *target++ = kTypeIdTag;
    target = Out::WriteVarint32ToArray(static_cast<uint32_t>(field.number()), target);
    *target++ = kMessageTag;
    target = field.SerializeLengthDelimitedNoTagToArray(target);
    *target++ = kItemEndTag;
  }
  return target;
}

size_t WireFormat::ComputeUnknownMessageSetItemsSize(const UnknownFieldSet& unknown_fields) {
  size_t size = 0;
  for (int i = 0; i < unknown_fields.field_count(); ++i) {
    const UnknownField& field = unknown_fields.field(i);
    if (field.type() != UnknownField::TYPE_LENGTH_DELIMITED) continue;
    size += 4 + io::CodedOutputStream::VarintSize32(static_cast<uint32_t>(field.number())) +
            field.GetLengthDelimitedSize();
  }
  return size;
}

bool UnknownFieldSetFieldSkipper::SkipField(io::CodedInputStream* input, uint32_t tag) {
  return WireFormat::SkipField(input, tag, unknown_fields_);
}

bool UnknownFieldSetFieldSkipper::SkipMessage(io::CodedInputStream* input) {
  return WireFormat::SkipMessage(input, unknown_fields_);
}

void UnknownFieldSetFieldSkipper::SkipUnknownEnum(int field_number, int value) {
  unknown_fields_->AddVarint(field_number, static_cast<uint64_t>(static_cast<int64_t>(value)));
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
