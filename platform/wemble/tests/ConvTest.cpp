/*
 * Checks conversions among text, numbers and bools with to<T> and toAppend. Conversions into or
 * out of integer types must keep the exact value or throw ConversionError, so many cases sit on
 * both sides of a limit. From double to float, rounding is accepted and a finite value out of
 * range throws.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "wemble/Conv.h"

namespace wemble {
namespace {

TEST(ConvTest, TextToNumbers) {
  EXPECT_EQ(to<int64_t>("42"), 42);
  EXPECT_EQ(to<int64_t>(" -7 "), -7);
  EXPECT_EQ(to<int64_t>("+9"), 9);
  EXPECT_EQ(to<int64_t>("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(to<int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(to<uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_DOUBLE_EQ(to<double>("2.5e3"), 2500.0);
  EXPECT_TRUE(std::isinf(to<double>("-Infinity")));
  EXPECT_TRUE(std::isnan(to<double>("NaN")));
  EXPECT_TRUE(to<bool>("true"));
  EXPECT_FALSE(to<bool>("0"));

  // Blanks around a number are accepted above, but blanks alone, blanks inside, hex and fractions
  // are not. 9223372036854775808 is INT64_MAX plus one.
  for (const char* bad : {"", "  ", "12x", "1 2", "0x10", "9223372036854775808", "-", "1.5"}) {
    EXPECT_THROW(to<int64_t>(bad), ConversionError) << '"' << bad << '"';
  }
  EXPECT_THROW(to<int32_t>("2147483648"), ConversionError);
  EXPECT_THROW(to<uint32_t>("-1"), ConversionError);
  EXPECT_THROW(to<double>("1.5.2"), ConversionError);
  EXPECT_THROW(to<bool>("yes please"), ConversionError);
}

TEST(ConvTest, NumbersBetweenKindsAreChecked) {
  EXPECT_EQ(to<int32_t>(int64_t{-5}), -5);
  EXPECT_THROW(to<int32_t>(int64_t{1} << 31), ConversionError);
  EXPECT_THROW(to<uint8_t>(-1), ConversionError);
  EXPECT_THROW(to<int64_t>(uint64_t{1} << 63), ConversionError);

  EXPECT_EQ(to<int64_t>(3.0), 3);
  EXPECT_EQ(to<int64_t>(-9223372036854775808.0), INT64_MIN);
  EXPECT_THROW(to<int64_t>(3.5), ConversionError);
  // 2^63 as a double is one past INT64_MAX, while -2^63 above is INT64_MIN itself and converts.
  EXPECT_THROW(to<int64_t>(9223372036854775808.0), ConversionError);
  EXPECT_THROW(to<int64_t>(std::nan("")), ConversionError);
  EXPECT_THROW(to<int32_t>(4294967296.0), ConversionError);

  EXPECT_EQ(to<double>(int64_t{1} << 53), 9007199254740992.0);
  EXPECT_THROW(to<double>((int64_t{1} << 53) + 1), ConversionError);
  // Integers a double cannot hold, near the limits where rounding reaches past the type.
  EXPECT_THROW(to<double>(-(int64_t{1} << 53) - 1), ConversionError);
  // INT64_MAX is 2^63 - 1 and would round up to 2^63, which int64_t cannot hold.
  EXPECT_THROW(to<double>(INT64_MAX), ConversionError);
  EXPECT_THROW(to<double>(UINT64_MAX), ConversionError);
  EXPECT_THROW(to<double>((uint64_t{1} << 63) + 1), ConversionError);
  EXPECT_EQ(to<double>(INT64_MIN), -9223372036854775808.0);
  EXPECT_EQ(to<double>(uint64_t{1} << 63), 9223372036854775808.0);
  EXPECT_EQ(to<float>(int32_t{1} << 24), 16777216.0f);
  // A float has 24 significant bits, so 2^24 + 1 is the first whole number it cannot hold.
  EXPECT_THROW(to<float>((int32_t{1} << 24) + 1), ConversionError);
  EXPECT_THROW(to<float>(INT32_MAX), ConversionError);
  EXPECT_EQ(to<float>(1e38), 1e38f);
  EXPECT_THROW(to<float>(1e39), ConversionError);
  EXPECT_TRUE(std::isinf(to<float>(std::numeric_limits<double>::infinity())));
}

TEST(ConvTest, NumbersToText) {
  EXPECT_EQ(to<std::string>(int64_t{-12}), "-12");
  EXPECT_EQ(to<std::string>(1.5), "1.5");
  // A whole double loses its fraction here, unlike in toJson, which prints 2.0.
  EXPECT_EQ(to<std::string>(2.0), "2");
  EXPECT_EQ(to<std::string>(0.1), "0.1");
  EXPECT_EQ(to<std::string>(1e21), "1e21");
  EXPECT_EQ(to<std::string>(true), "true");

  std::string out = "id:";
  // Written as a subtraction because 9223372036854775808 does not fit int64_t as a literal.
  toAppend(int64_t{-9223372036854775807 - 1}, &out);
  toAppend(',', &out);
  toAppend(0.25, &out);
  toAppend(StringPiece("!"), &out);
  EXPECT_EQ(out, "id:-9223372036854775808,0.25!");
}

}  // namespace
}  // namespace wemble
