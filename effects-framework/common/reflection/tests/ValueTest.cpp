/*
 * Checks how a Value is turned into text and read back as a C++ type. Text of doubles is compared
 * both with a fixed table and with a reference converter from the double-conversion library, then
 * with random numbers. The typed reads are covered in three groups: values they accept, doubles
 * that saturate, and values they refuse with an exact message. The scene types supply the one
 * object whose text is checked; the other tests use an empty ReflectedObj.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <double-conversion/double-to-string.h>
#include <gtest/gtest.h>

#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/reflection/Value.h"
#include "effects-framework/common/reflection/tests/SceneTypes.h"

namespace plimo::fx::scripting::reflection {
namespace {

// Plain decimals are used from 1e-6 up to but not including 1e21, and exponents outside that
// range, hence the table's pairs 1e20/1e21 and 0.000001/1e-7. The returned string copies the text
// before the local buffer goes away.
std::string referenceText(double value) {
  const double_conversion::DoubleToStringConverter converter(
      double_conversion::DoubleToStringConverter::NO_FLAGS, "Infinity", "NaN", 'E', -6, 21, 0, 0);
  char buffer[128];
  double_conversion::StringBuilder builder(buffer, sizeof(buffer));
  converter.ToShortest(value, &builder);
  return builder.Finalize();
}

TEST(ValueTest, TextOfDoublesIsTheShortestRoundTripForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {3.0, "3"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000"},
      {1e21, "1E21"},
      {0.000001, "0.000001"},
      {1e-7, "1E-7"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-2.5, "-2.5"},
      {123456.789, "123456.789"},
      {1.5e300, "1.5E300"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toString(Value(c.value)), c.text) << c.text;
    // Checking the reference against the same table shows that its settings are right before the
    // random loop relies on it.
    EXPECT_EQ(toString(Value(c.value)), referenceText(c.value)) << c.text;
  }
  // The fixed seed repeats the same engine sequence on each run. Exponents reach from -90 to 90 in
  // steps of three, so magnitudes go up to about 1.2e28 and both notations occur.
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  for (int i = 0; i < 500; ++i) {
    const double value = std::ldexp(mantissa(random), exponent(random) * 3);
    ASSERT_EQ(toString(Value(value)), referenceText(value)) << value;
    // Equality is exact on purpose: the shortest form must still parse back to the identical
    // double.
    ASSERT_EQ(std::stod(toString(Value(value))), value);
  }
}

TEST(ValueTest, TextOfTheOtherAlternatives) {
  EXPECT_EQ(toString(Value()), "null/undefined");
  EXPECT_EQ(toString(Value(true)), "true");
  EXPECT_EQ(toString(Value(false)), "false");
  EXPECT_EQ(toString(Value(-42LL)), "-42");
  EXPECT_EQ(toString(Value(std::string("plain \"text\""))), "plain \"text\"");
  auto types = testing::buildSceneTypes();
  testing::Node node;
  // Other registers no properties, so the body is empty and there is no accessor that could
  // misread the Node behind this id.
  Value object = shareReflectedObj(ReflectedObj(types, testing::kOtherId, &node));
  EXPECT_EQ(toString(object), "Other {\n}");
}

TEST(ValueTest, TypedReadsAcceptTheirAlternatives) {
  auto object = shareReflectedObj(ReflectedObj());
  EXPECT_EQ(toBool(Value()), false);
  EXPECT_EQ(toBool(Value(0.5)), true);
  EXPECT_EQ(toBool(Value(0LL)), false);
  EXPECT_EQ(toBool(Value(3LL)), true);
  EXPECT_EQ(toBool(Value(false)), false);
  EXPECT_EQ(toInt(Value(2.9)), 2);
  EXPECT_EQ(toInt(Value(-2.9)), -2);
  // Integers keep their low 32 bits, so 2^32 + 5 reads as 5. Doubles behave differently: they
  // saturate, as the next test shows.
  EXPECT_EQ(toInt(Value((1LL << 32) + 5)), 5);
  EXPECT_EQ(toInt(Value(2147483647.9)), 2147483647);
  EXPECT_EQ(toInt(Value(-2147483648.0)), -2147483648);
  EXPECT_EQ(toInt64(Value(2.9)), 2);
  EXPECT_EQ(toInt64(Value(-2.9)), -2);
  EXPECT_EQ(toInt64(Value(-9223372036854775807LL - 1)), std::numeric_limits<long long>::min());
  // -2^63 is exactly representable as a double and is the lowest int64, so it is accepted, while
  // +2^63 is refused further down.
  EXPECT_EQ(toInt64(Value(-9223372036854775808.0)), std::numeric_limits<long long>::min());
  EXPECT_EQ(toFloat(Value(0.25)), 0.25f);
  EXPECT_EQ(toFloat(Value(7LL)), 7.0f);
  // 2^24 + 1 = 16777217 has no float of its own and rounds to the even neighbour 16777216.
  EXPECT_EQ(toFloat(Value((1LL << 24) + 1)), 16777216.0f);
  EXPECT_EQ(toDouble(Value(5LL)), 5.0);
  EXPECT_EQ(toDouble(Value(0.1)), 0.1);
  EXPECT_EQ(toStdString(Value(std::string("s"))), "s");
  EXPECT_EQ(toObjectReference(Value(object)), object);
  EXPECT_EQ(detail::wrongArgumentCountMessage(2, 0),
            "Wrong number of arguments: expected 2, received 0");
}

TEST(ValueTest, DoublesSaturateAsThirtyTwoBitIntegersAndFloats) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const int32_t max = std::numeric_limits<int32_t>::max();
  const int32_t min = std::numeric_limits<int32_t>::min();
  EXPECT_EQ(toInt(Value(3e9)), max);
  // 2^31 is one above the largest int32 and -2^31 - 1 one below the smallest, so these are the
  // first whole numbers to saturate.
  EXPECT_EQ(toInt(Value(2147483648.0)), max);
  EXPECT_EQ(toInt(Value(-2147483649.0)), min);
  EXPECT_EQ(toInt(Value(infinity)), max);
  EXPECT_EQ(toInt(Value(-infinity)), min);
  EXPECT_EQ(toInt(Value(nan)), 0);
  EXPECT_EQ(toFloat(Value(1e40)), std::numeric_limits<float>::infinity());
  EXPECT_EQ(toFloat(Value(-1e40)), -std::numeric_limits<float>::infinity());
  // NaN never equals itself, so EXPECT_EQ could not check this.
  EXPECT_TRUE(std::isnan(toFloat(Value(nan))));
}

TEST(ValueTest, TypedReadsRefuseEverythingElse) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const Value object = shareReflectedObj(ReflectedObj());
  struct Case {
    const char* what;
    std::function<void()> read;
    const char* message;
  };
  // The 64-bit read throws where the 32-bit one saturates: NaN and infinities are refused, and so
  // is 2^63, one more than the largest int64. Lambdas that capture by reference use the locals
  // above, which outlive the loop.
  const std::vector<Case> cases = {
      {"bool of string", [] { toBool(Value(std::string("true"))); },
       "Type mismatch. Expected: bool"},
      {"bool of object", [&] { toBool(object); }, "Type mismatch. Expected: bool"},
      {"int of null", [] { toInt(Value()); }, "Type mismatch. Expected: int"},
      {"int of bool", [] { toInt(Value(true)); }, "Type mismatch. Expected: int"},
      {"int64 of string", [] { toInt64(Value(std::string("1"))); },
       "Type mismatch. Expected: int64_t"},
      {"int64 of NaN", [&] { toInt64(Value(nan)); }, "Type mismatch. Expected: int64_t"},
      {"int64 of -infinity", [&] { toInt64(Value(-infinity)); },
       "Type mismatch. Expected: int64_t"},
      {"int64 of 2^63", [] { toInt64(Value(9223372036854775808.0)); },
       "Type mismatch. Expected: int64_t"},
      {"int64 of 1e300", [] { toInt64(Value(1e300)); }, "Type mismatch. Expected: int64_t"},
      {"float of bool", [] { toFloat(Value(false)); }, "Type mismatch. Expected: float"},
      {"double of string", [] { toDouble(Value(std::string("0"))); },
       "Type mismatch. Expected: double"},
      {"double of null", [] { toDouble(Value()); }, "Type mismatch. Expected: double"},
      {"string of double", [] { toStdString(Value(1.0)); }, "Type mismatch. Expected: string"},
      {"string of null", [] { toStdString(Value()); }, "Type mismatch. Expected: string"},
      {"object of string", [] { toObjectReference(Value(std::string("x"))); },
       "Type mismatch. Expected: object reference"},
  };
  for (const Case& c : cases) {
    try {
      c.read();
      // Reached only if the read did not throw. The failure is non-fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const ReflectionError& error) {
      EXPECT_STREQ(error.what(), c.message) << c.what;
    }
  }
}

}  // namespace
}  // namespace plimo::fx::scripting::reflection
