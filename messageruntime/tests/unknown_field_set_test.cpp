/*
 * Feeds hand-built wire bytes to unknown field sets and checks what they hold, what they write
 * back and how much memory they report. The cases share one pattern: fill a set by parsing or with
 * the Add calls, inspect its records by index, then compare its output with exact bytes. A shared
 * helper writes a set both to an array and to a stream, so the two writers and the size
 * computation are checked against each other. Failed parses, nested groups and message set items
 * have their own cases.
 */
#include "messageruntime/unknown_field_set.h"

#include <string>

#include <gtest/gtest.h>

#include "messageruntime/io/coded_stream.h"
#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "messageruntime/wire_format.h"

namespace morrin {
namespace protobuf {
namespace {

// Taking int lets a braced list mix values above 0x7f with characters, which would be a narrowing
// error for a signed char; zero bytes are kept.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The buffer gets exactly the computed size, so the end pointer shows whether size and writer
// agree. The inner scope destroys the coded stream before the comparison, because its unused
// buffer space is handed back only then.
std::string Serialize(const UnknownFieldSet& set) {
  std::string out(internal::WireFormat::ComputeUnknownFieldsSize(set), '\0');
  uint8_t* end =
      internal::WireFormat::SerializeUnknownFieldsToArray(set, reinterpret_cast<uint8_t*>(&out[0]));
  EXPECT_EQ(end, reinterpret_cast<uint8_t*>(&out[0]) + out.size());
  std::string streamed;
  {
    io::StringOutputStream output(&streamed);
    io::CodedOutputStream coded(&output);
    internal::WireFormat::SerializeUnknownFields(set, &coded);
  }
  EXPECT_EQ(streamed, out);
  return out;
}

// Every wire type once, a group holding two records, and a repeated number.
const std::string kAllKinds = Bytes({
    0x08, 0x96, 0x01,                             // 1: varint 150
    0x15, 0x01, 0x02, 0x03, 0x04,                 // 2: fixed32
    0x19, 1,    2,    3,    4,    5,    6, 7, 8,  // 3: fixed64
    0x22, 0x02, 'h',  'i',                        // 4: "hi"
    0x2b, 0x08, 0x01, 0x32, 0x00, 0x2c,           // 5: group { 1: 1, 6: "" }
    0x08, 0x02,                                   // 1 again
});

TEST(UnknownFieldSetTest, ParsesAndWritesEveryKindInArrivalOrder) {
  UnknownFieldSet set;
  ASSERT_TRUE(set.ParseFromString(kAllKinds));
  // The group counts as one record and the second number 1 stays separate, so nothing is merged by
  // field number.
  ASSERT_EQ(set.field_count(), 6);
  EXPECT_EQ(set.field(0).type(), UnknownField::TYPE_VARINT);
  EXPECT_EQ(set.field(0).varint(), 150u);
  // Fixed values are little-endian: 01 02 03 04 reads as 0x04030201.
  EXPECT_EQ(set.field(1).fixed32(), 0x04030201u);
  EXPECT_EQ(set.field(2).fixed64(), 0x0807060504030201u);
  EXPECT_EQ(set.field(3).length_delimited(), "hi");
  ASSERT_EQ(set.field(4).type(), UnknownField::TYPE_GROUP);
  EXPECT_EQ(set.field(4).group().field_count(), 2);
  EXPECT_EQ(set.field(4).group().field(1).number(), 6);
  EXPECT_EQ(set.field(5).number(), 1);
  EXPECT_EQ(Serialize(set), kAllKinds);

  // Merging copies deeply: the copy outlives its source.
  UnknownFieldSet copy;
  copy.AddVarint(9, 1);
  {
    UnknownFieldSet source;
    ASSERT_TRUE(source.ParseFromString(kAllKinds));
    copy.MergeFrom(source);
  }
  // The record added beforehand stays first: number 9 as a varint has the tag 9 * 8 = 0x48, and
  // the merged records follow it.
  EXPECT_EQ(Serialize(copy), Bytes({0x48, 0x01}) + kAllKinds);
  copy.Clear();
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy.SpaceUsedExcludingSelfLong(), 0u);
}

TEST(UnknownFieldSetTest, ABadInputLeavesTheSetAsItWas) {
  const std::string cases[] = {
      kAllKinds.substr(0, kAllKinds.size() - 1),    // truncated varint
      Bytes({0x22, 0x05, 'a'}),                     // short length-delimited
      Bytes({0x08, 0x01, 0x2b, 0x08, 0x01}),        // unterminated group
      Bytes({0x2b, 0x34}),                          // group closed by another number
      Bytes({0x08, 0x01, 0x0c}),                    // stray end group
      Bytes({0x00}),                                // field number 0 is tag 0: not at the end
      Bytes({0x0e, 0x00}),                          // wire type 6
      Bytes({0x0f, 0x00}),                          // wire type 7
      Bytes({0x22, 0xff, 0xff, 0xff, 0xff, 0x0f}),  // negative length
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE(testing::PrintToString(input));
    UnknownFieldSet set;
    // The record present beforehand makes leftovers visible. The unterminated group input, for
    // one, starts with a complete varint record that must not be kept either.
    set.AddVarint(1, 7);
    io::CodedInputStream coded(reinterpret_cast<const uint8_t*>(input.data()),
                               static_cast<int>(input.size()));
    EXPECT_FALSE(set.MergeFromCodedStream(&coded));
    ASSERT_EQ(set.field_count(), 1);
    EXPECT_EQ(set.field(0).varint(), 7u);
  }
}

TEST(UnknownFieldSetTest, NestedGroupsSpendTheRecursionBudget) {
  std::string deep;
  const int depth = 101;
  // 0x0b opens group 1 and 0x0c closes it, so the string is 101 groups inside one another.
  for (int i = 0; i < depth; ++i) deep += Bytes({0x0b});
  for (int i = 0; i < depth; ++i) deep += Bytes({0x0c});
  UnknownFieldSet set;
  EXPECT_FALSE(set.ParseFromString(deep));
  EXPECT_TRUE(set.empty());
  // Dropping the first and last byte leaves 100 opens and 100 closes, the deepest nesting accepted
  // here.
  const std::string fits = deep.substr(1, deep.size() - 2);
  EXPECT_TRUE(set.ParseFromString(fits));
  EXPECT_EQ(Serialize(set), fits);
}

TEST(UnknownFieldSetTest, SkipperSignExtendsEnumsAndSpaceFollowsTheRecords) {
  UnknownFieldSet set;
  internal::UnknownFieldSetFieldSkipper skipper(&set);
  skipper.SkipUnknownEnum(3, -2);
  EXPECT_EQ(set.field(0).varint(), static_cast<uint64_t>(-2));
  // Sign extension to 64 bits makes -2 a ten-byte varint; the tag adds one byte.
  EXPECT_EQ(Serialize(set).size(), 11u);
  // Rule: the array object and one record each, plus each string object and its heap text.
  const size_t base = sizeof(std::vector<UnknownField>) + sizeof(UnknownField);
  EXPECT_EQ(set.SpaceUsedExcludingSelfLong(), base);
  set.AddLengthDelimited(4, "short");
  const size_t two = sizeof(std::vector<UnknownField>) + 2 * sizeof(UnknownField);
  // The equality expects no heap text for "short", which relies on the string keeping so few
  // characters inside its own object.
  EXPECT_EQ(set.SpaceUsedExcludingSelfLong(), two + sizeof(std::string));
  const std::string long_text(100, 'x');
  set.AddLengthDelimited(5, long_text);
  // A lower bound, since a string may reserve more than its length.
  EXPECT_GE(set.SpaceUsedExcludingSelfLong(),
            two + sizeof(UnknownField) + 2 * sizeof(std::string) + long_text.size());
  EXPECT_EQ(set.SpaceUsedLong(), sizeof(set) + set.SpaceUsedExcludingSelfLong());
}

TEST(UnknownFieldSetTest, MessageSetItemsCarryOnlyTheLengthDelimitedRecords) {
  UnknownFieldSet set;
  set.AddVarint(1, 5);
  set.AddLengthDelimited(1000, "ab");
  set.AddFixed32(2, 7);
  // The group, like the varint and the fixed32, has no place in the expected bytes. The empty
  // record 4 does: it still yields an item, with length 00.
  set.AddGroup(3);
  set.AddLengthDelimited(4, "");
  // Item: 0b, 10 + type id, 1a + length + bytes, 0c. 1000 is the varint e8 07.
  const std::string expected = Bytes(
      {0x0b, 0x10, 0xe8, 0x07, 0x1a, 0x02, 'a', 'b', 0x0c, 0x0b, 0x10, 0x04, 0x1a, 0x00, 0x0c});
  EXPECT_EQ(internal::WireFormat::ComputeUnknownMessageSetItemsSize(set), expected.size());
  std::string out(expected.size(), '\0');
  uint8_t* end = internal::WireFormat::SerializeUnknownMessageSetItemsToArray(
      set, reinterpret_cast<uint8_t*>(&out[0]));
  EXPECT_EQ(end, reinterpret_cast<uint8_t*>(&out[0]) + out.size());
  EXPECT_EQ(out, expected);
  std::string streamed;
  {
    io::StringOutputStream output(&streamed);
    io::CodedOutputStream coded(&output);
    internal::WireFormat::SerializeUnknownMessageSetItems(set, &coded);
  }
  EXPECT_EQ(streamed, expected);
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
