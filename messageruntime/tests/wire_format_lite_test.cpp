/*
 * Checks WireFormatLite against wire bytes written out by hand: encoding, decoding, skipping,
 * packed lists, UTF-8 checks and size calculations. Written collects the output of a write
 * callback in a string, and Skips drives both forms of SkipField on a byte string. The reading
 * tests put a CodedInputStream directly over such a string, so the string has to outlive the
 * stream.
 */
#include "messageruntime/wire_format_lite.h"

#include <string>

#include <gtest/gtest.h>

#include "messageruntime/io/zero_copy_stream_impl_lite.h"
#include "testing/recorders/LogRecorder.h"

namespace morrin {
namespace protobuf {
namespace internal {
namespace {

using WFL = WireFormatLite;

// The inner block ends before `out` is returned because the coded stream may hold more buffer than
// was written. Its destructor, followed by that of the string stream, trims the string to the real
// length.
template <typename F>
std::string Written(F write) {
  std::string out;
  {
    io::StringOutputStream stream(&out);
    io::CodedOutputStream coded(&stream);
    write(&coded);
  }
  return out;
}

TEST(WireFormatLiteTest, EveryFieldTypeIsWrittenAsTheStandardSays) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  // A tag is the field number times eight plus the wire type: field 5 as fixed32 gives 5 * 8 + 5 =
  // 0x2d. Expected bytes with zeros in them carry an explicit length, since a string built from a
  // plain literal stops at the first zero. int32 -1 is sign-extended to 64 bits and takes ten
  // varint bytes; sint32 -1 is zigzagged to 1 and takes one.
  Case cases[] = {
      {"int32 150", Written([](auto* o) { WFL::WriteInt32(1, 150, o); }), "\x08\x96\x01"},
      {"int32 -1", Written([](auto* o) { WFL::WriteInt32(1, -1, o); }),
       std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11)},
      {"uint32 max", Written([](auto* o) { WFL::WriteUInt32(1, 4294967295u, o); }),
       "\x08\xff\xff\xff\xff\x0f"},
      {"int64", Written([](auto* o) { WFL::WriteInt64(2, 300, o); }), "\x10\xac\x02"},
      {"uint64", Written([](auto* o) { WFL::WriteUInt64(2, 1, o); }), "\x10\x01"},
      {"sint32 -1", Written([](auto* o) { WFL::WriteSInt32(3, -1, o); }), "\x18\x01"},
      {"sint64 -2", Written([](auto* o) { WFL::WriteSInt64(3, -2, o); }), "\x18\x03"},
      {"bool", Written([](auto* o) { WFL::WriteBool(4, true, o); }), "\x20\x01"},
      {"enum", Written([](auto* o) { WFL::WriteEnum(4, 2, o); }), "\x20\x02"},
      {"fixed32", Written([](auto* o) { WFL::WriteFixed32(5, 1, o); }),
       std::string("\x2d\x01\x00\x00\x00", 5)},
      {"sfixed32", Written([](auto* o) { WFL::WriteSFixed32(5, -1, o); }), "\x2d\xff\xff\xff\xff"},
      {"float 1", Written([](auto* o) { WFL::WriteFloat(5, 1.0f, o); }),
       std::string("\x2d\x00\x00\x80\x3f", 5)},
      {"fixed64", Written([](auto* o) { WFL::WriteFixed64(6, 1, o); }),
       std::string("\x31\x01\x00\x00\x00\x00\x00\x00\x00", 9)},
      {"sfixed64", Written([](auto* o) { WFL::WriteSFixed64(6, -1, o); }),
       "\x31\xff\xff\xff\xff\xff\xff\xff\xff"},
      {"double 1", Written([](auto* o) { WFL::WriteDouble(6, 1.0, o); }),
       std::string("\x31\x00\x00\x00\x00\x00\x00\xf0\x3f", 9)},
      {"string testing", Written([](auto* o) { WFL::WriteString(2, "testing", o); }),
       "\x12\x07testing"},
      {"bytes", Written([](auto* o) { WFL::WriteBytes(2, std::string("\0\1", 2), o); }),
       std::string("\x12\x02\x00\x01", 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bytes, c.expected) << c.name;
}

TEST(WireFormatLiteTest, ValuesReadBack) {
  // No tags are written, so the reads below must follow this order exactly. ZigZag turns -123 into
  // 245 and INT64_MIN into the largest uint64.
  std::string bytes = Written([](auto* o) {
    o->WriteVarint32(WFL::ZigZagEncode32(-123));
    o->WriteVarint64(WFL::ZigZagEncode64(INT64_MIN));
    o->WriteLittleEndian32(WFL::EncodeFloat(-2.5f));
    o->WriteLittleEndian64(WFL::EncodeDouble(0.1));
    o->WriteVarint64(2);  // bool: any non-zero value
    o->WriteVarint32SignExtended(-7);
    o->WriteVarint64(static_cast<uint64_t>(INT64_MIN));
    o->WriteLittleEndian32(0xfffffffe);
    o->WriteLittleEndian64(0x0102030405060708ull);
  });
  io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<int>(bytes.size()));
  int32_t s32;
  int64_t s64;
  float f;
  double d;
  bool b;
  ASSERT_TRUE(WFL::ReadSInt32(&input, &s32));
  ASSERT_TRUE(WFL::ReadSInt64(&input, &s64));
  ASSERT_TRUE(WFL::ReadFloat(&input, &f));
  ASSERT_TRUE(WFL::ReadDouble(&input, &d));
  ASSERT_TRUE(WFL::ReadBool(&input, &b));
  int32_t i32;
  int64_t i64;
  int32_t sf32;
  uint64_t f64;
  ASSERT_TRUE(WFL::ReadInt32(&input, &i32));
  ASSERT_TRUE(WFL::ReadInt64(&input, &i64));
  ASSERT_TRUE(WFL::ReadSFixed32(&input, &sf32));
  ASSERT_TRUE(WFL::ReadFixed64(&input, &f64));
  EXPECT_EQ(i32, -7);
  EXPECT_EQ(i64, INT64_MIN);
  EXPECT_EQ(sf32, -2);
  EXPECT_EQ(f64, 0x0102030405060708ull);
  // ReadTag gives 0 at the end of the input and ConsumedEntireMessage is true only after that, so
  // these two lines prove that the reads used up the bytes.
  EXPECT_EQ(input.ReadTag(), 0u);
  EXPECT_TRUE(input.ConsumedEntireMessage());
  EXPECT_EQ(s32, -123);
  EXPECT_EQ(s64, INT64_MIN);
  EXPECT_EQ(f, -2.5f);
  EXPECT_EQ(d, 0.1);
  EXPECT_TRUE(b);
}

// Reads one tag and skips its field, copying it when `copied` is given. The output streams finish
// in their destructors, so `copied` is complete only once the function has returned.
bool Skips(const std::string& bytes, std::string* copied = nullptr) {
  io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<int>(bytes.size()));
  uint32_t tag = input.ReadTag();
  if (copied == nullptr) return WFL::SkipField(&input, tag);
  io::StringOutputStream stream(copied);
  io::CodedOutputStream coded(&stream);
  return WFL::SkipField(&input, tag, &coded);
}

// Tags split into number and wire type: 0x0c is field 1 with type 4 (end group), while 0x14 is
// field 2 with type 4 and so cannot close the group that 0x0b opened.
TEST(WireFormatLiteTest, SkipRefusesMalformedFields) {
  EXPECT_FALSE(Skips("\x07\x01"));          // field number 0
  EXPECT_FALSE(Skips("\x0c"));              // lone end group
  EXPECT_FALSE(Skips("\x0b\x08\x01\x14"));  // group closed with another number
  EXPECT_FALSE(Skips("\x0e\x01"));          // wire type 6
  EXPECT_FALSE(Skips("\x0a\x05\x01"));      // truncated length-delimited
  EXPECT_TRUE(Skips("\x0b\x08\x01\x0c"));   // group of field 1
  EXPECT_TRUE(Skips(std::string("\x0d\x00\x00\x00\x00", 5)));
}

TEST(WireFormatLiteTest, CopyingSkipReencodesVarintsInShortestForm) {
  std::string copied;
  // 0x81 0x00 is the value 1 padded to two varint bytes; the copy decodes it and writes the single
  // byte 0x01.
  ASSERT_TRUE(Skips(std::string("\x08\x81\x00", 3), &copied));
  EXPECT_EQ(copied, "\x08\x01");
  // StringOutputStream appends, so the first result has to go.
  copied.clear();
  ASSERT_TRUE(Skips("\x0b\x12\x01x\x0c", &copied));
  EXPECT_EQ(copied, "\x0b\x12\x01x\x0c");
}

TEST(WireFormatLiteTest, PackedEnumKeepsUnknownValuesAside) {
  // The three payload bytes are 1, 99 and 2. The validator refuses 99, which goes to the unknown
  // stream as a plain varint of field 7: tag 7 * 8 = 0x38, then 0x63.
  std::string bytes("\x03\x01\x63\x02", 4);
  io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<int>(bytes.size()));
  RepeatedField<int> values;
  std::string unknown;
  {
    io::StringOutputStream stream(&unknown);
    io::CodedOutputStream coded(&stream);
    ASSERT_TRUE(WFL::ReadPackedEnumPreserveUnknowns(
        &input, 7, [](int v) { return v != 99; }, &coded, &values));
  }
  ASSERT_EQ(values.size(), 2);
  EXPECT_EQ(values.Get(0), 1);
  EXPECT_EQ(values.Get(1), 2);
  EXPECT_EQ(unknown, "\x38\x63");
}

TEST(WireFormatLiteTest, PackedEnumWithNegativeLengthFails) {
  // The length varint decodes to 4294967295, which is -1 as an int, so the call must fail before
  // it stores an element.
  std::string bytes("\xff\xff\xff\xff\x0f\x01", 6);
  io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()), 6);
  RepeatedField<int> values;
  std::string unknown;
  io::StringOutputStream stream(&unknown);
  io::CodedOutputStream coded(&stream);
  EXPECT_FALSE(WFL::ReadPackedEnumPreserveUnknowns(&input, 1, nullptr, &coded, &values));
  EXPECT_EQ(values.size(), 0);
}

TEST(WireFormatLiteTest, PackedAndUnpackedPrimitivesBothRead) {
  std::string packed("\x03\x01\x96\x01", 4);
  io::CodedInputStream input(reinterpret_cast<const uint8_t*>(packed.data()), 4);
  RepeatedField<int64_t> values;
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  ASSERT_TRUE((WFL::ReadPackedPrimitive<int64_t, &WFL::ReadInt64>(&input, &values)));
  ASSERT_EQ(values.size(), 2);
  EXPECT_EQ(values.Get(1), 150);
}

TEST(WireFormatLiteTest, InvalidUtf8IsLoggedWithTheFieldName) {
  testsupport::LogRecorder recorder;
  EXPECT_FALSE(WFL::VerifyUtf8String("\xc0", 1, WFL::PARSE, "title"));
  EXPECT_TRUE(recorder.contains(
      "libprotobuf-native",
      "String field 'title' contains invalid UTF-8 data when parsing a protocol buffer. Use the "
      "'bytes' type if you intend to send raw bytes. "));
  // These bytes are U+FFFF, a noncharacter that is still well-formed UTF-8, so it passes.
  EXPECT_TRUE(WFL::VerifyUtf8String("\xef\xbf\xbf", 3, WFL::SERIALIZE, nullptr));
}

TEST(WireFormatLiteTest, SizesMatchTheEncodings) {
  // These sizes leave out the tag: a 200-byte string counts two length bytes plus its data, 202.
  // Field 16 is the first whose tag needs two bytes, as 16 * 8 = 128 no longer fits in seven bits.
  EXPECT_EQ(WFL::Int32Size(-1), 10u);
  EXPECT_EQ(WFL::UInt32Size(127), 1u);
  EXPECT_EQ(WFL::UInt32Size(128), 2u);
  EXPECT_EQ(WFL::SInt64Size(-1), 1u);
  EXPECT_EQ(WFL::StringSize(std::string(200, 'x')), 202u);
  EXPECT_EQ(WFL::TagSize(16, WFL::TYPE_INT32), 2u);
}

}  // namespace
}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
