// The generator's classes for generator_cases.proto, compiled and run: defaults, field numbers
// and enum values written in the rarer literal forms arrive as the definitions say.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "tools/protogen/tests/generator_cases.pb.h"

namespace protogen_cases {
namespace {

// Compares generated message classes with expected values and hand-written wire bytes, reading
// defaults from the default instances and checking both parsing and serializing. Each test builds
// its own messages, so the tests can run in any order. Byte strings carry explicit lengths, which
// must be updated along with their contents.
TEST(GeneratorCasesTest, DefaultsKeepEveryByteAndSpecialNumber) {
  const Defaults& defaults = Defaults::default_instance();
  // Without the length 7 the string would end at the zero byte, after one character. The literal
  // is split before "a" because that is a hex digit and would be read as part of the \xfe escape.
  EXPECT_EQ(defaults.raw(), std::string("\xff\0\xfe"
                                        "a\"?\x07",
                                        7));
  EXPECT_EQ(defaults.text(), "caf\xc3\xa9 \xc3\xa9");
  EXPECT_EQ(defaults.low(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(defaults.high(), std::numeric_limits<float>::infinity());
  // NaN is unequal even to itself, so an equality check could not pass.
  EXPECT_TRUE(std::isnan(defaults.not_a_number()));
  EXPECT_EQ(defaults.octal(), 15);
  EXPECT_EQ(defaults.negative_hex(), -16);
  EXPECT_EQ(defaults.from_integer(), 16.0);
  EXPECT_EQ(defaults.spelled(), EIGHT);
  EXPECT_EQ(Raw::default_instance().latin(), "\xff\xfe");
}

TEST(GeneratorCasesTest, EnumValuesInOctalAndNegativeHexadecimal) {
  EXPECT_EQ(static_cast<int>(EIGHT), 8);
  EXPECT_EQ(static_cast<int>(MINUS_TWO), -2);
  EXPECT_TRUE(Spelled_IsValid(-2));
  // Octal 010 is 8; read as decimal it would be 10, so 10 must not be a known value.
  EXPECT_FALSE(Spelled_IsValid(10));
}

TEST(GeneratorCasesTest, OctalFieldNumberIsTheWireTag) {
  Defaults message;
  message.set_octal_number(1);
  // The tag is the field number shifted left by three bits plus the wire type: 9 * 8 + 0 = 72, or
  // 0x48.
  EXPECT_EQ(message.SerializeAsString(), std::string("\x48\x01", 2));  // field 9, varint
  Defaults parsed;
  ASSERT_TRUE(parsed.ParseFromString(std::string("\x48\x05", 2)));
  EXPECT_TRUE(parsed.has_octal_number());
  EXPECT_EQ(parsed.octal_number(), 5);
}

TEST(GeneratorCasesTest, ClearedFieldsReturnToTheirDefaults) {
  Defaults message;
  message.set_raw("x");
  message.set_low(1.0);
  message.set_octal(2);
  message.Clear();
  EXPECT_FALSE(message.has_raw());
  // Clearing brings back the declared default, not an empty string.
  EXPECT_EQ(message.raw(), Defaults::default_instance().raw());
  EXPECT_EQ(message.low(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(message.octal(), 15);
}

// Fields in order, out of order, repeated, behind overlong tags, after a nested message's end and
// among unknown fields parse alike; canonical input serializes back to the same bytes.
TEST(GeneratorCasesTest, ParsingAheadOfTheSwitchKeepsEveryField) {
  const std::string ordered(
      "\x08\x01\x12\x01"
      "a"
      "\x12\x01"
      "b"
      "\x1a\x02\x08\x07\x20\x08"
      "\x28\x03\x28\x04\x8a\x01\x01"
      "z",
      22);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The reversed case swaps the fields but keeps repeated values in their order. An overlong tag
  // pads the varint with empty groups: \x88\x00 still means 8, the same tag as \x08.
  const Case cases[] = {
      {"ordered", ordered},
      {"reversed", std::string("\x8a\x01\x01"
                               "z"
                               "\x28\x03\x28\x04\x20\x08\x1a\x02\x08\x07\x12\x01"
                               "a"
                               "\x12\x01"
                               "b"
                               "\x08\x01",
                               22)},
      {"overlong tags",
       std::string("\x88\x00\x01\x92\x00\x01"
                   "a"
                   "\x92\x80\x00\x01"
                   "b"
                   "\x1a\x02\x08\x07\xa0\x00\x08\x28\x03\xa8\x00\x04\x8a\x81\x00\x01"
                   "z",
                   29)},
  };
  for (const Case& c : cases) {
    Sequence parsed;
    ASSERT_TRUE(parsed.ParseFromString(c.bytes)) << c.name;
    EXPECT_EQ(parsed.first(), 1) << c.name;
    // Sizes are asserted, which ends the test on a mismatch, so the indexed reads below stay in
    // range.
    ASSERT_EQ(parsed.names_size(), 2) << c.name;
    EXPECT_EQ(parsed.names(0), "a") << c.name;
    EXPECT_EQ(parsed.names(1), "b") << c.name;
    EXPECT_EQ(parsed.child().first(), 7) << c.name;
    EXPECT_EQ(parsed.spelled(), EIGHT) << c.name;
    ASSERT_EQ(parsed.numbers_size(), 2) << c.name;
    EXPECT_EQ(parsed.numbers(1), 4) << c.name;
    EXPECT_EQ(parsed.last(), "z") << c.name;
    // Each input comes back in field order with the shortest tags, so the 29 overlong bytes shrink
    // to 22.
    EXPECT_EQ(parsed.SerializeAsString(), ordered) << c.name;
  }

  // The tag after a nested message's end belongs to the outer message.
  Sequence outer;
  // The nested message is two bytes long, \x08\x07. It has a names field of its own, so a parser
  // that ran past its end would put "x" in the child.
  ASSERT_TRUE(
      outer.ParseFromString(std::string("\x1a\x02\x08\x07\x12\x01"
                                        "x",
                                        7)));
  EXPECT_EQ(outer.child().names_size(), 0);
  ASSERT_EQ(outer.names_size(), 1);
  EXPECT_EQ(outer.names(0), "x");

  // Unknown fields and enum values in between stay, in their places among the unknown fields.
  const std::string unknowns(
      "\x08\x01\x30\x09\x12\x01"
      "a"
      "\x20\x05\x20\x08\x38\x02",
      13);
  Sequence kept;
  ASSERT_TRUE(kept.ParseFromString(unknowns));
  EXPECT_EQ(kept.spelled(), EIGHT);
  // Known fields come first and unknown ones follow in arrival order. The value 5 is not in the
  // enum, so it is kept as the unknown pair \x20\x05 while 8 sets the field.
  EXPECT_EQ(kept.SerializeAsString(), std::string("\x08\x01\x12\x01"
                                                  "a"
                                                  "\x20\x08"
                                                  "\x30\x09\x20\x05\x38\x02",
                                                  13));
}

}  // namespace
}  // namespace protogen_cases
