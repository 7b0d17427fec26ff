/*
 * Drives the table-based serializer with a plain struct in place of a generated message. Each
 * table entry gives a field's offset, its tag, where its presence is recorded and its kind;
 * Serialize passes the struct and the table to the serializer and returns the bytes. The test
 * first writes an almost empty struct, then one with a value for each kind of field. Sizes are not
 * computed here, so the packed length must be stored by hand first.
 */
#include "messageruntime/generated_message_table.h"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "messageruntime/generated_message_util.h"
#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "messageruntime/repeated_field.h"
#include "messageruntime/wire_format_lite.h"

namespace morrin {
namespace protobuf {
namespace internal {
namespace {

using WFL = WireFormatLite;

// The fields of a message as a table describes them.
struct Fields {
  // Nothing passed to the serializer says where these bits are, so they have to stay at the start
  // of the struct.
  uint32_t has_bits[1];
  int cached_size;
  int32_t presence_int;
  int64_t no_presence_int;
  ArenaStringPtr text;
  RepeatedField<int32_t> repeated;
  RepeatedField<int32_t> packed;
  // No table entry names this field, so it must keep its place directly after packed.
  int packed_cached_size;
  uint32_t oneof_case;
  double oneof_double;
};

// Reached through a void pointer in the table, so the parameter list must match what the
// serializer calls, even though just the tag and the stream are used.
void WriteMarker(const uint8_t*, uint32_t, uint32_t tag, uint32_t, io::CodedOutputStream* output) {
  output->WriteVarint32(tag);
  output->WriteVarint32(42);
}

// The third column depends on the kind: a has-bit index for presence fields (0 and 1), or the
// offset of the case word for the oneof.
const FieldMetadata kTable[] = {
    {offsetof(Fields, cached_size), 0, 0, 0, nullptr},
    {offsetof(Fields, presence_int), WFL::MakeTag(1, WFL::WIRETYPE_VARINT), 0,
     FieldMetadata::CalculateType(WFL::TYPE_INT32, FieldMetadata::kPresence), nullptr},
    {offsetof(Fields, no_presence_int), WFL::MakeTag(2, WFL::WIRETYPE_VARINT), 0,
     FieldMetadata::CalculateType(WFL::TYPE_INT64, FieldMetadata::kNoPresence), nullptr},
    {offsetof(Fields, text), WFL::MakeTag(3, WFL::WIRETYPE_LENGTH_DELIMITED), 1,
     FieldMetadata::CalculateType(WFL::TYPE_STRING, FieldMetadata::kPresence), nullptr},
    {offsetof(Fields, repeated), WFL::MakeTag(4, WFL::WIRETYPE_VARINT), 0,
     FieldMetadata::CalculateType(WFL::TYPE_INT32, FieldMetadata::kRepeated), nullptr},
    {offsetof(Fields, packed), WFL::MakeTag(5, WFL::WIRETYPE_LENGTH_DELIMITED), 0,
     FieldMetadata::CalculateType(WFL::TYPE_INT32, FieldMetadata::kPacked), nullptr},
    {offsetof(Fields, oneof_double), WFL::MakeTag(6, WFL::WIRETYPE_FIXED64),
     offsetof(Fields, oneof_case),
     FieldMetadata::CalculateType(WFL::TYPE_DOUBLE, FieldMetadata::kOneOf), nullptr},
    {0, WFL::MakeTag(7, WFL::WIRETYPE_VARINT), 0, FieldMetadata::kSpecial,
     reinterpret_cast<const void*>(&WriteMarker)},
};

std::string Serialize(const Fields& fields) {
  std::string out(64, '\0');
  uint8_t* start = reinterpret_cast<uint8_t*>(&out[0]);
  // The first entry describes the cached size, not a field, so the table is passed from its second
  // entry with a count one lower.
  uint8_t* end = SerializeInternalToArray(reinterpret_cast<const uint8_t*>(&fields), kTable + 1,
                                          sizeof(kTable) / sizeof(kTable[0]) - 1, false, start);
  out.resize(end - start);
  return out;
}

TEST(GeneratedMessageTableTest, EachClassDecidesWhatIsWritten) {
  // Has to come first, because the shared empty string used below is expected to exist already.
  InitProtobufDefaults();
  Fields fields{};
  fields.text.UnsafeSetDefault(&GetEmptyStringAlreadyInited());
  // Nothing present, zero values, empty lists, another oneof member: only the special entry.
  EXPECT_EQ(Serialize(fields), "\x38\x2a");

  // Bit 0 stands for presence_int and bit 1 for text.
  fields.has_bits[0] = 0b11;
  fields.presence_int = 0;  // written: presence, not value, decides
  fields.no_presence_int = 300;
  fields.text.SetNoArena(&GetEmptyStringAlreadyInited(), "ab");
  fields.repeated.Add(1);
  fields.repeated.Add(2);
  fields.packed.Add(3);
  fields.packed.Add(150);
  // The payload of packed: one byte for 3 and two for 150.
  fields.packed_cached_size = 3;
  // The oneof is written when the case equals the entry's field number, here 6.
  fields.oneof_case = 6;
  fields.oneof_double = 1.0;
  // The length is given because the data contains zero bytes. "ab" is a literal of its own, as its
  // letters would otherwise be read as part of the hex escape before it.
  EXPECT_EQ(Serialize(fields), std::string("\x08\x00"
                                           "\x10\xac\x02"
                                           "\x1a\x02"
                                           "ab"
                                           "\x20\x01\x20\x02"
                                           "\x2a\x03\x03\x96\x01"
                                           "\x31\x00\x00\x00\x00\x00\x00\xf0\x3f"
                                           "\x38\x2a",
                                           29));
  // The struct does not free the string itself, so it is released by hand.
  fields.text.DestroyNoArena(&GetEmptyStringAlreadyInited());
}

}  // namespace
}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
