// The generator's classes for generator_cases.proto, compiled and run: defaults, field numbers
// and enum values written in the rarer literal forms arrive as the definitions say.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tools/protogen/tests/generator_cases.pb.h"

namespace protogen_cases {
namespace {

TEST(GeneratorCasesTest, DefaultsKeepEveryByteAndSpecialNumber) {
  const Defaults& defaults = Defaults::default_instance();
  EXPECT_EQ(defaults.raw(), std::string("\xff\0\xfe"
                                        "a\"?\x07",
                                        7));
  EXPECT_EQ(defaults.text(), "caf\xc3\xa9 \xc3\xa9");
  EXPECT_EQ(defaults.low(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(defaults.high(), std::numeric_limits<float>::infinity());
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
  EXPECT_FALSE(Spelled_IsValid(10));
}

TEST(GeneratorCasesTest, OctalFieldNumberIsTheWireTag) {
  Defaults message;
  message.set_octal_number(1);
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
  EXPECT_EQ(message.raw(), Defaults::default_instance().raw());
  EXPECT_EQ(message.low(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(message.octal(), 15);
}

}  // namespace
}  // namespace protogen_cases
