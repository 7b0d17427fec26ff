/*
 * Reads and writes the protobuf wire format without generated code, first for fields that no
 * schema describes and then for whole messages reached through descriptors and reflection. Parsing
 * loops over tags, matches each to a field or extension, and hands what it can't match to the
 * unknown-field skipper, which can store it so that a later write puts it back. Writing takes two
 * passes: the size methods walk the message and make sub-messages work out their sizes, then the
 * serializers emit bytes and use those cached sizes as length prefixes. The message must not
 * change between the passes, and a size method and its serializer must be edited together.
 */
#include "messageruntime/wire_format.h"

#include <string>

#include "messageruntime/io/coded_stream.h"
#include "messageruntime/unknown_field_set.h"
#include "messageruntime/wire_format_lite.h"

namespace morrin {
namespace protobuf {
namespace internal {

using WFL = WireFormatLite;

// Consumes the value that follows an already read tag and, when unknown_fields is given, stores it
// there under the tag's field number. A null set means the value is read past and dropped. False
// means malformed or truncated input, and callers pass it up to stop the parse.
bool WireFormat::SkipField(io::CodedInputStream* input, uint32_t tag,
                           UnknownFieldSet* unknown_fields) {
  const int number = WFL::GetTagFieldNumber(tag);
  // Field number 0 is not legal on the wire. A tag such as 5, which is wire type 5 with number 0,
  // ends here before any value is read.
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
      // Skip and ReadString take an int, so a length of 2^31 or more has to be refused before the
      // casts. For example 0x80000000 turns negative as int32_t and fails.
      if (static_cast<int32_t>(length) < 0) return false;
      if (unknown_fields == nullptr) return input->Skip(static_cast<int>(length));
      // Read into a local string first: a truncated input must not leave a half record.
      std::string bytes;
      if (!input->ReadString(&bytes, static_cast<int>(length))) return false;
      // Swapping hands the buffer over without copying the payload a second time.
      unknown_fields->AddLengthDelimited(number)->swap(bytes);
      return true;
    }
    // A group has no length prefix; its end is marked by a tag with the same field number. The
    // contents go into a nested set so the nesting survives a rewrite, and a null set is passed
    // down so inner fields are dropped too.
    case WFL::WIRETYPE_START_GROUP: {
      if (!input->IncrementRecursionDepth()) return false;
      UnknownFieldSet* group =
          unknown_fields != nullptr ? unknown_fields->AddGroup(number) : nullptr;
      if (!SkipMessage(input, group)) return false;
      input->DecrementRecursionDepth();
      // SkipMessage also succeeds at the end of the input and on an end tag of another group. This
      // check turns both into failures: a group opened as field 5 (tag 43) has to be closed by tag
      // 44.
      return input->LastTagWas(WFL::MakeTag(number, WFL::WIRETYPE_END_GROUP));
    }
    case WFL::WIRETYPE_FIXED32: {
      uint32_t value;
      if (!input->ReadLittleEndian32(&value)) return false;
      if (unknown_fields != nullptr) unknown_fields->AddFixed32(number, value);
      return true;
    }
    // An end group tag has no value to skip. The loops in this file test for it before calling, so
    // one that gets here is out of place, and 6 and 7 are not defined wire types.
    default:  // end group, 6 and 7
      return false;
  }
}

// Skips fields until a zero tag or any end group tag. It returns true for both and does not say
// which one it met, so a caller that is inside a group must check the last tag itself.
bool WireFormat::SkipMessage(io::CodedInputStream* input, UnknownFieldSet* unknown_fields) {
  for (;;) {
    const uint32_t tag = input->ReadTag();
    if (tag == 0) return true;
    if (WFL::GetTagWireType(tag) == WFL::WIRETYPE_END_GROUP) return true;
    if (!SkipField(input, tag, unknown_fields)) return false;
  }
}

// Writes the fields in stored order, each as its tag and then its value; nested groups recurse.
// ComputeUnknownFieldsSize has to count exactly these bytes, because SerializeWithCachedSizes
// checks the total.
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
        // Just the tag is written here, so this call has to write the length prefix as well as the
        // bytes.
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

// Same bytes as SerializeUnknownFields, but stored straight into memory. There is no bounds check:
// target must have room for ComputeUnknownFieldsSize bytes. Each write returns the position after
// its last byte, which must be assigned back to target or the next write would overlap it. The
// result is one past the end of the output.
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

// Adds up what the two serializers above emit. An unknown varint field 5 holding 300 has tag 40,
// one byte, and a two-byte value, so it adds 3. From field number 16 on, the tag itself takes two
// bytes or more.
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
        // A group pays for two tags, start and end, and has no length prefix.
        size += Out::VarintSize32(WFL::MakeTag(field.number(), WFL::WIRETYPE_END_GROUP));
        break;
    }
  }
  return size;
}

// A MessageSet item: start group 1, type id as field 2, the message as field 3, end group 1.
constexpr uint8_t kItemStartTag = 11;
// A tag is the field number shifted left by three plus the wire type: 1 and 3 give 11, 2 and 0
// give 16, 3 and 2 give 26, 1 and 4 give 12. These are all below 128, so each is a one-byte varint
// and the array writer can store it as a plain byte.
constexpr uint8_t kTypeIdTag = 16;
constexpr uint8_t kMessageTag = 26;
constexpr uint8_t kItemEndTag = 12;

// Writes each length-delimited unknown field as a MessageSet item, with the field number as the
// type id. This is the reverse of ParseAndMergeMessageSetItem, which files an unrecognised item as
// a length-delimited field under its type id.
void WireFormat::SerializeUnknownMessageSetItems(const UnknownFieldSet& unknown_fields,
                                                 io::CodedOutputStream* output) {
  for (int i = 0; i < unknown_fields.field_count(); ++i) {
    const UnknownField& field = unknown_fields.field(i);
    // An item can carry just a message payload, so other kinds of unknown field are left out. The
    // array writer and the size method below apply the same test; if one of the three differed,
    // sizes and bytes would no longer agree.
    if (field.type() != UnknownField::TYPE_LENGTH_DELIMITED) continue;
    output->WriteVarint32(kItemStartTag);
    output->WriteVarint32(kTypeIdTag);
    output->WriteVarint32(static_cast<uint32_t>(field.number()));
    output->WriteVarint32(kMessageTag);
    field.SerializeLengthDelimitedNoTag(output);
    output->WriteVarint32(kItemEndTag);
  }
}

// Needs ComputeUnknownMessageSetItemsSize bytes at target, with no bounds check, and returns the
// position after the last item.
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
    // The 4 stands for the four one-byte tags. With type id 1000 (a two-byte varint) and a 5-byte
    // payload behind a one-byte length, the item takes 4 + 2 + 6 = 12 bytes.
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

// Keeps an enum number the schema doesn't know as a varint field. The value is widened with its
// sign, so -1 becomes 2^64 - 1 and takes ten bytes, the same form in which negative enum values
// are written elsewhere. unknown_fields_ must not be null here, whereas the two skip methods
// accept null as a request to discard.
void UnknownFieldSetFieldSkipper::SkipUnknownEnum(int field_number, int value) {
  unknown_fields_->AddVarint(field_number, static_cast<uint64_t>(static_cast<int64_t>(value)));
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin

// ----- messages over reflection --------------------------------------------------------------

#include "messageruntime/descriptor.h"
#include "messageruntime/extension_finder.h"
#include "messageruntime/generated_message_reflection.h"
#include "messageruntime/map_field.h"
#include "messageruntime/message.h"
#include "messageruntime/stubs/common.h"
#include "morrin/protobuf/descriptor.pb.h"

namespace morrin {
namespace protobuf {
namespace internal {
namespace {

using WFL = WireFormatLite;

// Same tag values as the byte constants above, but as uint32_t so they compare directly with a tag
// read from the stream.
constexpr uint32_t kMessageSetItemStartTag = 11;
constexpr uint32_t kMessageSetItemEndTag = 12;
constexpr uint32_t kMessageSetTypeIdTag = 16;
constexpr uint32_t kMessageSetMessageTag = 26;
constexpr int kMessageSetItemTagsSize = 4;

// The cast relies on both enums giving a field type the same number.
WFL::FieldType TypeOf(const FieldDescriptor* field) {
  return static_cast<WFL::FieldType>(field->type());
}

bool IsProto3(const FieldDescriptor* field) {
  return field->file()->syntax() == FileDescriptor::SYNTAX_PROTO3;
}

// Keeps the reader's view of the unknown enum rule in one place.
bool KeepsEnumValue(const FieldDescriptor* field, int value) {
  // The syntax of the file that declares the field decides. Under proto3 any number is kept in the
  // field; otherwise the number must be one the enum declares, and ReadPrimitive moves the rest to
  // the unknown fields.
  return IsProto3(field) || field->enum_type()->FindValueByNumber(value) != nullptr;
}

// Checks UTF-8 just for proto3 string fields. Bytes fields and fields from other files pass
// unchecked, since their content may be arbitrary.
bool VerifyProto3String(const FieldDescriptor* field, const std::string& value) {
  if (field->type() != FieldDescriptor::TYPE_STRING || !IsProto3(field)) return true;
  return WFL::VerifyUtf8String(value.data(), static_cast<int>(value.size()), WFL::PARSE,
                               field->full_name().c_str());
}

// Numbers outside the declared extension ranges are ruled out first. A pool set on the stream then
// replaces the built-in lookup entirely: if the pool has no match the result is null, with no
// second try through reflection, and the field is treated as unknown.
const FieldDescriptor* FindExtension(io::CodedInputStream* input, const Message* message,
                                     int number) {
  const Descriptor* descriptor = message->GetDescriptor();
  if (descriptor->FindExtensionRangeContainingNumber(number) == nullptr) return nullptr;
  if (input->GetExtensionPool() != nullptr) {
    return input->GetExtensionPool()->FindExtensionByNumber(descriptor, number);
  }
  return message->GetReflection()->FindKnownExtensionByNumber(number);
}

// Picks who creates sub-messages. The stream's factory is used just when a pool is set too, so
// that messages come from the same source as the extension descriptors.
MessageFactory* FactoryFor(io::CodedInputStream* input, const Reflection* reflection) {
  if (input->GetExtensionPool() != nullptr && input->GetExtensionFactory() != nullptr) {
    return input->GetExtensionFactory();
  }
  return reflection->GetMessageFactory();
}

// A sub-message of `length` bytes under one level of the recursion budget; a body cut off by
// the end of the input fails.
bool ReadMessageBody(io::CodedInputStream* input, int length, Message* sub) {
  const int start = input->CurrentPosition();
  std::pair<io::CodedInputStream::Limit, int> limit =
      input->IncrementRecursionDepthAndPushLimit(length);
  // A negative second value means the nesting budget is used up, which stops deeply nested input
  // from exhausting the stack.
  if (limit.second < 0 || !sub->MergePartialFromCodedStream(input)) return false;
  if (!input->DecrementRecursionDepthAndPopLimit(limit.first)) return false;
  // Popping the limit can't tell a full body from one that ended with the input. If the prefix
  // says 10 and 6 bytes remain, the position moves by 6 and the comparison fails.
  return input->CurrentPosition() - start == length;
}

bool ReadLengthDelimitedMessage(io::CodedInputStream* input, Message* sub) {
  int length;
  if (!input->ReadVarintSizeAsInt(&length)) return false;
  return ReadMessageBody(input, length, sub);
}

// One value of a scalar field, set or added through reflection.
bool ReadPrimitive(const FieldDescriptor* field, Message* message, io::CodedInputStream* input) {
  const Reflection* reflection = message->GetReflection();
  bool repeated = field->is_repeated();
  switch (field->type()) {
// One case per scalar type: read with the type's own WFL reader, then add to a repeated field or
// overwrite a singular one. For a singular field that occurs twice, the last value therefore wins.
#define HANDLE_TYPE(TYPE, CPPTYPE, METHOD, READER)    \
  case FieldDescriptor::TYPE_##TYPE: {                \
    CPPTYPE value;                                    \
    if (!WFL::READER(input, &value)) return false;    \
    if (repeated) {                                   \
      reflection->Add##METHOD(message, field, value); \
    } else {                                          \
      reflection->Set##METHOD(message, field, value); \
    }                                                 \
    return true;                                      \
  }
    // Several wire types share one C++ type and differ just in the reader. INT32, SINT32 and
    // SFIXED32 all end in the Int32 setters, but are read as a plain varint, a zigzag varint and
    // four fixed bytes.
    HANDLE_TYPE(INT32, int32_t, Int32, ReadInt32)
    HANDLE_TYPE(INT64, int64_t, Int64, ReadInt64)
    HANDLE_TYPE(SINT32, int32_t, Int32, ReadSInt32)
    HANDLE_TYPE(SINT64, int64_t, Int64, ReadSInt64)
    HANDLE_TYPE(UINT32, uint32_t, UInt32, ReadUInt32)
    HANDLE_TYPE(UINT64, uint64_t, UInt64, ReadUInt64)
    HANDLE_TYPE(FIXED32, uint32_t, UInt32, ReadFixed32)
    HANDLE_TYPE(FIXED64, uint64_t, UInt64, ReadFixed64)
    HANDLE_TYPE(SFIXED32, int32_t, Int32, ReadSFixed32)
    HANDLE_TYPE(SFIXED64, int64_t, Int64, ReadSFixed64)
    HANDLE_TYPE(FLOAT, float, Float, ReadFloat)
    HANDLE_TYPE(DOUBLE, double, Double, ReadDouble)
    HANDLE_TYPE(BOOL, bool, Bool, ReadBool)
#undef HANDLE_TYPE
    case FieldDescriptor::TYPE_ENUM: {
      int value;
      if (!WFL::ReadEnum(input, &value)) return false;
      // An undeclared number is filed under the field's own number, so it is still written back
      // later. From a packed list 1, 99 where 99 is undeclared, 1 is added to the field and 99
      // becomes a separate unknown varint. This is not an error, and the parse goes on.
      if (!KeepsEnumValue(field, value)) {
        reflection->MutableUnknownFields(message)->AddVarint(
            field->number(), static_cast<uint64_t>(static_cast<int64_t>(value)));
      } else if (repeated) {
        reflection->AddEnumValue(message, field, value);
      } else {
        reflection->SetEnumValue(message, field, value);
      }
      return true;
    }
    // Strings, bytes, groups and messages are handled in ParseAndMergeField before this function
    // is reached.
    default:
      return false;
  }
}

}  // namespace

// Merges fields into message until the input, the current limit or the enclosing group ends.
// Existing content is kept, and required fields are not checked. As with SkipMessage, an end group
// tag counts as success, so whoever opened a group must verify which tag stopped the loop.
bool WireFormat::ParseAndMergePartial(io::CodedInputStream* input, Message* message) {
  const Descriptor* descriptor = message->GetDescriptor();
  for (;;) {
    uint32_t tag = input->ReadTag();
    if (tag == 0) return true;  // end of input, or a limit
    if (WFL::GetTagWireType(tag) == WFL::WIRETYPE_END_GROUP) return true;
    int number = WFL::GetTagFieldNumber(tag);
    const FieldDescriptor* field = descriptor->FindFieldByNumber(number);
    if (field == nullptr) field = FindExtension(input, message, number);
    // Tag 11 gets special handling just when the descriptor asks for the MessageSet format and
    // declares no field 1. In other messages the same tag is an ordinary group and goes through
    // ParseAndMergeField.
    if (field == nullptr && descriptor->options().message_set_wire_format() &&
        tag == kMessageSetItemStartTag) {
      if (!ParseAndMergeMessageSetItem(input, message)) return false;
      continue;
    }
    // field may still be null here; ParseAndMergeField then stores the value as unknown.
    if (!ParseAndMergeField(tag, field, message, input)) return false;
  }
}

// Chooses how to read a value by comparing the tag's wire type with the one the field declares.
// For an int32 field number 4, tag 32 is a single value. If the field is repeated, tag 34 is a
// packed list, and this holds whether or not the schema says packed. Any other wire type is not an
// error: the value goes to the unknown fields.
bool WireFormat::ParseAndMergeField(uint32_t tag, const FieldDescriptor* field, Message* message,
                                    io::CodedInputStream* input) {
  const Reflection* reflection = message->GetReflection();
  enum { UNKNOWN, NORMAL, PACKED } format;
  if (field == nullptr) {
    format = UNKNOWN;
  } else if (WFL::GetTagWireType(tag) == WFL::WireTypeForFieldType(TypeOf(field))) {
    format = NORMAL;
  } else if (field->is_packable() && WFL::GetTagWireType(tag) == WFL::WIRETYPE_LENGTH_DELIMITED) {
    format = PACKED;
  } else {
    format = UNKNOWN;
  }
  if (format == UNKNOWN) return SkipField(input, tag, reflection->MutableUnknownFields(message));

  if (format == PACKED) {
    int length;
    if (!input->ReadVarintSizeAsInt(&length)) return false;
    const int start = input->CurrentPosition();
    // The limit makes an element that would run past the payload fail to read. With length 3 and
    // bytes 01 AC 02, the loop adds 1, then 300, and finds no bytes left. Length 0 adds nothing
    // and succeeds.
    io::CodedInputStream::Limit limit = input->PushLimit(length);
    while (input->BytesUntilLimit() > 0) {
      if (!ReadPrimitive(field, message, input)) return false;
    }
    input->PopLimit(limit);
    // A payload cut off by the end of the input is no payload.
    return input->CurrentPosition() - start == length;
  }

  switch (field->type()) {
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES: {
      std::string value;
      if (!WFL::ReadBytes(input, &value)) return false;
      // Checked before storing, so text that isn't valid UTF-8 never gets into the message.
      if (!VerifyProto3String(field, value)) return false;
      if (field->is_repeated()) {
        reflection->AddString(message, field, value);
      } else {
        reflection->SetString(message, field, value);
      }
      return true;
    }
    case FieldDescriptor::TYPE_GROUP: {
      MessageFactory* factory = FactoryFor(input, reflection);
      // A repeated field gets a new element, while a singular one reuses the sub-message already
      // there, so two occurrences on the wire are merged instead of the second replacing the
      // first.
      Message* sub = field->is_repeated() ? reflection->AddMessage(message, field, factory)
                                          : reflection->MutableMessage(message, field, factory);
      if (!input->IncrementRecursionDepth()) return false;
      if (!sub->MergePartialFromCodedStream(input)) return false;
      input->DecrementRecursionDepth();
      // The nested parse also returns true at the end of the input; requiring the matching end tag
      // rejects an unclosed group.
      return input->LastTagWas(WFL::MakeTag(field->number(), WFL::WIRETYPE_END_GROUP));
    }
    case FieldDescriptor::TYPE_MESSAGE: {
      MessageFactory* factory = FactoryFor(input, reflection);
      Message* sub = field->is_repeated() ? reflection->AddMessage(message, field, factory)
                                          : reflection->MutableMessage(message, field, factory);
      return ReadLengthDelimitedMessage(input, sub);
    }
    default:
      return ReadPrimitive(field, message, input);
  }
}

// Reads one item after its start tag 11 has been consumed. Type id and message may come in either
// order: with the id first the payload is parsed straight from the stream, otherwise it is
// buffered until the id shows which extension it belongs to. Payloads with an unrecognised id
// become length-delimited unknown fields, which SerializeUnknownMessageSetItems can turn back into
// items.
bool WireFormat::ParseAndMergeMessageSetItem(io::CodedInputStream* input, Message* message) {
  const Reflection* reflection = message->GetReflection();
  uint32_t type_id = 0;
  const FieldDescriptor* field = nullptr;
  std::string held_bytes;  // message bytes that came before the type id
  bool have_held_bytes = false;

  // Shared by both orders of arrival, so it takes the stream to read from. field must be non-null
  // when it is called. The extension's type and label are tested first because MutableMessage
  // works on a singular message field.
  auto parse_into_extension = [&](io::CodedInputStream* from, int length) -> bool {
    if (field->type() != FieldDescriptor::TYPE_MESSAGE || !field->is_optional()) {
      MORRIN_LOG_AT(ERROR, "protobuf/wire_format")
          << "Extensions of MessageSets must be optional messages.";
      return false;
    }
    Message* sub = reflection->MutableMessage(message, field, FactoryFor(from, reflection));
    return ReadMessageBody(from, length, sub);
  };

  for (;;) {
    uint32_t tag = input->ReadTagNoLastTag();
    // An item has to be closed by its end tag, so running out of input here is a failure, unlike
    // in ParseAndMergePartial.
    if (tag == 0) return false;
    switch (tag) {
      case kMessageSetTypeIdTag: {
        if (!input->ReadVarint32(&type_id)) return false;
        field = FindExtension(input, message, static_cast<int>(type_id));
        if (have_held_bytes) {
          have_held_bytes = false;
          if (field == nullptr) {
            reflection->MutableUnknownFields(message)->AddLengthDelimited(static_cast<int>(type_id),
                                                                          held_bytes);
          } else {
            io::CodedInputStream sub_input(reinterpret_cast<const uint8_t*>(held_bytes.data()),
                                           static_cast<int>(held_bytes.size()));
            // The buffered bytes are read through a new stream that knows nothing of the outer
            // one. It is given the remaining nesting budget, so buffering doesn't buy extra depth,
            // and the same pool and factory, so nested extensions resolve as they would have in
            // place. Both must be set before the parse starts.
            sub_input.SetRecursionLimit(input->RecursionBudget());
            if (input->GetExtensionPool() != nullptr) {
              sub_input.SetExtensionRegistry(input->GetExtensionPool(),
                                             input->GetExtensionFactory());
            }
            if (!parse_into_extension(&sub_input, static_cast<int>(held_bytes.size()))) {
              return false;
            }
          }
        }
        break;
      }
      case kMessageSetMessageTag: {
        int length;
        if (!input->ReadVarintSizeAsInt(&length)) return false;
        // Zero doubles as the mark for an id not seen yet.
        if (type_id == 0) {
          // The type id comes later: hold the bytes until then.
          if (!input->ReadString(&held_bytes, length)) return false;
          have_held_bytes = true;
        } else if (field == nullptr) {
          std::string bytes;
          if (!input->ReadString(&bytes, length)) return false;
          reflection->MutableUnknownFields(message)->AddLengthDelimited(static_cast<int>(type_id),
                                                                        bytes);
        } else {
          if (!parse_into_extension(input, length)) return false;
        }
        break;
      }
      case kMessageSetItemEndTag:
        return true;
      default:
        // Other fields inside an item are read past and dropped, because the null set gives them
        // nowhere to go. A stray end group tag with another number makes SkipField fail.
        if (!SkipField(input, tag, nullptr)) return false;
        break;
    }
  }
}

// ----- writing -------------------------------------------------------------------------------

bool MapKeyLess(const Message* a, const Message* b, const FieldDescriptor* key_field,
                const char* log_file) {
  const Reflection* ra = a->GetReflection();
  const Reflection* rb = b->GetReflection();
  // A strict less-than on the key's C++ type, so signed and unsigned keys sort by numeric value
  // and strings by their bytes.
  switch (key_field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return ra->GetInt32(*a, key_field) < rb->GetInt32(*b, key_field);
    case FieldDescriptor::CPPTYPE_INT64:
      return ra->GetInt64(*a, key_field) < rb->GetInt64(*b, key_field);
    case FieldDescriptor::CPPTYPE_UINT32:
      return ra->GetUInt32(*a, key_field) < rb->GetUInt32(*b, key_field);
    case FieldDescriptor::CPPTYPE_UINT64:
      return ra->GetUInt64(*a, key_field) < rb->GetUInt64(*b, key_field);
    case FieldDescriptor::CPPTYPE_BOOL:
      // Orders false before true and gives false for equal keys.
      return !ra->GetBool(*a, key_field) && rb->GetBool(*b, key_field);
    case FieldDescriptor::CPPTYPE_STRING:
      return ra->GetString(*a, key_field) < rb->GetString(*b, key_field);
    // Float, enum and message types are not legal map keys. Returning false makes such entries
    // compare as equal, so the stable sort leaves them in their original order.
    default:
      MORRIN_LOG_AT(ERROR, log_file) << "Invalid key for map field.";
      return false;
  }
}

namespace {

// Writes one value. index matters just for repeated fields; singular callers pass 0. with_tag is
// false for elements of a packed list, whose single tag and length the caller has already written.
// Strings, groups and messages can't be packed, so those cases write their tag regardless.
void WriteValue(const FieldDescriptor* field, const Message& message, int index, bool with_tag,
                io::CodedOutputStream* output) {
  const Reflection* reflection = message.GetReflection();
  const int number = field->number();
  const bool repeated = field->is_repeated();
#define VALUE(METHOD)                                                \
  (repeated ? reflection->GetRepeated##METHOD(message, field, index) \
            : reflection->Get##METHOD(message, field))
  switch (field->type()) {
// BARE must produce the same value bytes as WRITER, since the size pass uses one size per type for
// both forms.
#define HANDLE(TYPE, METHOD, WRITER, BARE)        \
  case FieldDescriptor::TYPE_##TYPE:              \
    if (with_tag) {                               \
      WFL::WRITER(number, VALUE(METHOD), output); \
    } else {                                      \
      BARE;                                       \
    }                                             \
    break;
    // Negative int32 and enum values are sign-extended to 64 bits, so -1 takes ten bytes, while
    // the zigzag encoding of SINT32 turns -1 into 1 and takes one.
    HANDLE(INT32, Int32, WriteInt32, output->WriteVarint32SignExtended(VALUE(Int32)))
    HANDLE(INT64, Int64, WriteInt64, output->WriteVarint64(static_cast<uint64_t>(VALUE(Int64))))
    HANDLE(SINT32, Int32, WriteSInt32, output->WriteVarint32(WFL::ZigZagEncode32(VALUE(Int32))))
    HANDLE(SINT64, Int64, WriteSInt64, output->WriteVarint64(WFL::ZigZagEncode64(VALUE(Int64))))
    HANDLE(UINT32, UInt32, WriteUInt32, output->WriteVarint32(VALUE(UInt32)))
    HANDLE(UINT64, UInt64, WriteUInt64, output->WriteVarint64(VALUE(UInt64)))
    HANDLE(FIXED32, UInt32, WriteFixed32, output->WriteLittleEndian32(VALUE(UInt32)))
    HANDLE(FIXED64, UInt64, WriteFixed64, output->WriteLittleEndian64(VALUE(UInt64)))
    HANDLE(SFIXED32, Int32, WriteSFixed32,
           output->WriteLittleEndian32(static_cast<uint32_t>(VALUE(Int32))))
    HANDLE(SFIXED64, Int64, WriteSFixed64,
           output->WriteLittleEndian64(static_cast<uint64_t>(VALUE(Int64))))
    HANDLE(FLOAT, Float, WriteFloat, output->WriteLittleEndian32(WFL::EncodeFloat(VALUE(Float))))
    HANDLE(DOUBLE, Double, WriteDouble,
           output->WriteLittleEndian64(WFL::EncodeDouble(VALUE(Double))))
    HANDLE(BOOL, Bool, WriteBool, output->WriteVarint32(VALUE(Bool) ? 1 : 0))
    HANDLE(ENUM, EnumValue, WriteEnum, output->WriteVarint32SignExtended(VALUE(EnumValue)))
#undef HANDLE
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES: {
      // The returned reference may point into scratch, so scratch has to live as long as value is
      // in use.
      std::string scratch;
      const std::string& value =
          repeated ? reflection->GetRepeatedStringReference(message, field, index, &scratch)
                   : reflection->GetStringReference(message, field, &scratch);
      WFL::WriteStringMaybeAliased(number, value, output);
      break;
    }
    case FieldDescriptor::TYPE_GROUP: {
      const Message& sub = repeated ? reflection->GetRepeatedMessage(message, field, index)
                                    : reflection->GetMessage(message, field);
      WFL::WriteTag(number, WFL::WIRETYPE_START_GROUP, output);
      sub.SerializeWithCachedSizes(output);
      WFL::WriteTag(number, WFL::WIRETYPE_END_GROUP, output);
      break;
    }
    case FieldDescriptor::TYPE_MESSAGE: {
      const Message& sub = repeated ? reflection->GetRepeatedMessage(message, field, index)
                                    : reflection->GetMessage(message, field);
      WFL::WriteTag(number, WFL::WIRETYPE_LENGTH_DELIMITED, output);
      // The length goes out before the body, so it comes from the size cached when ByteSizeLong
      // ran on the sub-message. A stale value would give a wrong prefix.
      output->WriteVarint32(static_cast<uint32_t>(sub.GetCachedSize()));
      sub.SerializeWithCachedSizes(output);
      break;
    }
  }
#undef VALUE
}

}  // namespace

// Second pass of writing: size must be the result of a size computation on the unchanged message.
// Known fields go first, then the unknown ones in the format the message uses.
void WireFormat::SerializeWithCachedSizes(const Message& message, int size,
                                          io::CodedOutputStream* output) {
  const Descriptor* descriptor = message.GetDescriptor();
  const Reflection* reflection = message.GetReflection();
  int expected_endpoint = output->ByteCount() + size;
  std::vector<const FieldDescriptor*> fields;
  // ListFields reports just the fields that are present. Map entries list their declared fields
  // instead, so key and value are written even when they hold defaults such as 0. ByteSize makes
  // the same choice.
  if (descriptor->options().map_entry()) {
    for (int i = 0; i < descriptor->field_count(); ++i) fields.push_back(descriptor->field(i));
  } else {
    reflection->ListFields(message, &fields);
  }
  for (const FieldDescriptor* field : fields) SerializeFieldWithCachedSizes(field, message, output);
  if (descriptor->options().message_set_wire_format()) {
    SerializeUnknownMessageSetItems(reflection->GetUnknownFields(message), output);
  } else {
    SerializeUnknownFields(reflection->GetUnknownFields(message), output);
  }
  // Compares the bytes really written with the promised size. A mismatch is fatal, because
  // enclosing length prefixes may already be in the output.
  MORRIN_CHECK_EQ(output->ByteCount(), expected_endpoint)
      << ": Protocol message serialized to a size different from what was originally expected.  "
         "Perhaps it was modified by another thread during serialization?";
}

void WireFormat::SerializeFieldWithCachedSizes(const FieldDescriptor* field, const Message& message,
                                               io::CodedOutputStream* output) {
  const Reflection* reflection = message.GetReflection();
  // A singular message extension of a MessageSet is wrapped as an item. FieldByteSize has the same
  // condition, and the two must stay alike.
  if (field->is_extension() && field->containing_type()->options().message_set_wire_format() &&
      field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && !field->is_repeated()) {
    SerializeMessageSetItemWithCachedSizes(field, message, output);
    return;
  }
  if (!field->is_repeated()) {
    WriteValue(field, message, 0, true, output);
    return;
  }
  int count = reflection->FieldSize(message, field);
  if (field->is_packed()) {
    // An empty packed list leaves no trace, not even a tag with length 0. FieldByteSize returns 0
    // for it.
    if (count == 0) return;
    WFL::WriteTag(field->number(), WFL::WIRETYPE_LENGTH_DELIMITED, output);
    // The payload length isn't cached, so it is computed again from the elements. Three int32
    // values 1, 2 and 300 give 1 + 1 + 2 = 4.
    output->WriteVarint32(static_cast<uint32_t>(FieldDataOnlyByteSize(field, message)));
    for (int i = 0; i < count; ++i) WriteValue(field, message, i, false, output);
    return;
  }
  // Sorting costs an extra vector and is skipped unless the stream asks for deterministic output
  // and there are at least two entries.
  if (field->is_map() && output->IsSerializationDeterministic() && count > 1) {
    // Entries in key order: the bytes do not depend on the map's iteration order.
    const FieldDescriptor* key_field = field->message_type()->FindFieldByName("key");
    std::vector<const Message*> entries;
    for (int i = 0; i < count; ++i) {
      entries.push_back(&reflection->GetRepeatedMessage(message, field, i));
    }
    // Sorts pointers, so the map itself stays as it is. Entry sizes don't depend on order, which
    // is why the size pass needs no sorting.
    std::stable_sort(entries.begin(), entries.end(),
                     [key_field](const Message* a, const Message* b) {
                       return MapKeyLess(a, b, key_field, "protobuf/wire_format");
                     });
    for (const Message* entry : entries) {
      WFL::WriteTag(field->number(), WFL::WIRETYPE_LENGTH_DELIMITED, output);
      output->WriteVarint32(static_cast<uint32_t>(entry->GetCachedSize()));
      entry->SerializeWithCachedSizes(output);
    }
    return;
  }
  for (int i = 0; i < count; ++i) WriteValue(field, message, i, true, output);
}

// Writes the type id before the message, so a reader can parse the payload in place without
// buffering it.
void WireFormat::SerializeMessageSetItemWithCachedSizes(const FieldDescriptor* field,
                                                        const Message& message,
                                                        io::CodedOutputStream* output) {
  const Reflection* reflection = message.GetReflection();
  output->WriteVarint32(kMessageSetItemStartTag);
  output->WriteVarint32(kMessageSetTypeIdTag);
  output->WriteVarint32(static_cast<uint32_t>(field->number()));
  output->WriteVarint32(kMessageSetMessageTag);
  const Message& sub = reflection->GetMessage(message, field);
  output->WriteVarint32(static_cast<uint32_t>(sub.GetCachedSize()));
  sub.SerializeWithCachedSizes(output);
  output->WriteVarint32(kMessageSetItemEndTag);
}

// First pass of writing. Besides returning the total, it reaches ByteSizeLong on the sub-messages,
// which caches the sizes that the serializers later read with GetCachedSize. Its choice of fields
// and of unknown-field format mirrors SerializeWithCachedSizes.
size_t WireFormat::ByteSize(const Message& message) {
  const Descriptor* descriptor = message.GetDescriptor();
  const Reflection* reflection = message.GetReflection();
  size_t total = 0;
  std::vector<const FieldDescriptor*> fields;
  if (descriptor->options().map_entry()) {
    for (int i = 0; i < descriptor->field_count(); ++i) fields.push_back(descriptor->field(i));
  } else {
    reflection->ListFields(message, &fields);
  }
  for (const FieldDescriptor* field : fields) total += FieldByteSize(field, message);
  if (descriptor->options().message_set_wire_format()) {
    total += ComputeUnknownMessageSetItemsSize(reflection->GetUnknownFields(message));
  } else {
    total += ComputeUnknownFieldsSize(reflection->GetUnknownFields(message));
  }
  return total;
}

// Adds tags, and for packed lists the length prefix, to the data size. Singular fields count as
// one value whether set or not, so callers pass in just the fields that will be written.
size_t WireFormat::FieldByteSize(const FieldDescriptor* field, const Message& message) {
  const Reflection* reflection = message.GetReflection();
  if (field->is_extension() && field->containing_type()->options().message_set_wire_format() &&
      field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && !field->is_repeated()) {
    return MessageSetItemByteSize(field, message);
  }
  size_t count =
      field->is_repeated() ? static_cast<size_t>(reflection->FieldSize(message, field)) : 1;
  size_t data_size = FieldDataOnlyByteSize(field, message);
  if (field->is_packed()) {
    // A packable value takes at least one byte, so zero data means an empty list, matching the
    // early return in the serializer.
    if (data_size == 0) return 0;
    return WFL::TagSize(field->number(), WFL::TYPE_BYTES) +
           io::CodedOutputStream::VarintSize32(static_cast<uint32_t>(data_size)) + data_size;
  }
  // An unpacked field repeats its tag for each value: int32 values 1 and 300 in field 4 take 2 * 1
  // + 3 = 5 bytes. For groups, TagSize has to cover both the start and the end tag, as the data
  // size holds the body alone.
  return count * WFL::TagSize(field->number(), TypeOf(field)) + data_size;
}

// Size of the values without field tags. Strings and messages include their own length prefixes;
// groups have none. For a packed field the result is exactly the payload length.
size_t WireFormat::FieldDataOnlyByteSize(const FieldDescriptor* field, const Message& message) {
  const Reflection* reflection = message.GetReflection();
  const bool repeated = field->is_repeated();
  const int count = repeated ? reflection->FieldSize(message, field) : 1;
  size_t total = 0;
  switch (field->type()) {
// Varint sizes depend on the value, so these types must visit each element. The fixed-width types
// below just multiply by the count.
#define VARIABLE(TYPE, METHOD, SIZER)                                                   \
  case FieldDescriptor::TYPE_##TYPE:                                                    \
    for (int i = 0; i < count; ++i) {                                                   \
      total += WFL::SIZER(repeated ? reflection->GetRepeated##METHOD(message, field, i) \
                                   : reflection->Get##METHOD(message, field));          \
    }                                                                                   \
    break;
    VARIABLE(INT32, Int32, Int32Size)
    VARIABLE(INT64, Int64, Int64Size)
    VARIABLE(SINT32, Int32, SInt32Size)
    VARIABLE(SINT64, Int64, SInt64Size)
    VARIABLE(UINT32, UInt32, UInt32Size)
    VARIABLE(UINT64, UInt64, UInt64Size)
    VARIABLE(ENUM, EnumValue, EnumSize)
#undef VARIABLE
#define FIXED(TYPE, SIZE)                            \
  case FieldDescriptor::TYPE_##TYPE:                 \
    total += static_cast<size_t>(count) * WFL::SIZE; \
    break;
    FIXED(FIXED32, kFixed32Size)
    FIXED(FIXED64, kFixed64Size)
    FIXED(SFIXED32, kSFixed32Size)
    FIXED(SFIXED64, kSFixed64Size)
    FIXED(FLOAT, kFloatSize)
    FIXED(DOUBLE, kDoubleSize)
    FIXED(BOOL, kBoolSize)
#undef FIXED
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
      for (int i = 0; i < count; ++i) {
        std::string scratch;
        const std::string& value =
            repeated ? reflection->GetRepeatedStringReference(message, field, i, &scratch)
                     : reflection->GetStringReference(message, field, &scratch);
        total += WFL::StringSize(value);
      }
      break;
    case FieldDescriptor::TYPE_GROUP:
      for (int i = 0; i < count; ++i) {
        const Message& sub = repeated ? reflection->GetRepeatedMessage(message, field, i)
                                      : reflection->GetMessage(message, field);
        total += sub.ByteSizeLong();
      }
      break;
    case FieldDescriptor::TYPE_MESSAGE:
      for (int i = 0; i < count; ++i) {
        const Message& sub = repeated ? reflection->GetRepeatedMessage(message, field, i)
                                      : reflection->GetMessage(message, field);
        // ByteSizeLong gives the body size and LengthDelimitedSize adds the varint prefix: a
        // 200-byte body counts as 202.
        total += WFL::LengthDelimitedSize(sub.ByteSizeLong());
      }
      break;
  }
  return total;
}

// Counts what SerializeMessageSetItemWithCachedSizes writes. For type id 100 and a 7-byte message
// that is 4 tag bytes, 1 for the id and 1 + 7 for the message, 13 in total.
size_t WireFormat::MessageSetItemByteSize(const FieldDescriptor* field, const Message& message) {
  const Reflection* reflection = message.GetReflection();
  size_t size = kMessageSetItemTagsSize;
  size += io::CodedOutputStream::VarintSize32(static_cast<uint32_t>(field->number()));
  const Message& sub = reflection->GetMessage(message, field);
  size += WFL::LengthDelimitedSize(sub.ByteSizeLong());
  return size;
}

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
