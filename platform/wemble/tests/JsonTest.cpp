/*
 * Specifies wemble's JSON parser and printers by example: which dynamic kind a number becomes, how
 * escapes map to UTF-8, which texts are refused, how deep nesting may go and what exact text is
 * printed. Printed forms are fed back to parseJson to show that value and kind survive the trip.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "wemble/json.h"

namespace wemble {
namespace {

TEST(JsonTest, ParsesEveryKind) {
  dynamic doc = parseJson(R"( {"n": null, "t": true, "f": false, "i": -12, "d": 0.5,
                              "s": "text", "a": [1, [2], {}], "o": {"k": "v"}} )");
  EXPECT_TRUE(doc["n"].isNull());
  EXPECT_TRUE(doc["t"].getBool());
  EXPECT_FALSE(doc["f"].getBool());
  EXPECT_EQ(doc["i"].getInt(), -12);
  EXPECT_EQ(doc["d"].getDouble(), 0.5);
  EXPECT_EQ(doc["s"].getString(), "text");
  EXPECT_EQ(doc["a"], dynamic::array(1, dynamic::array(2), dynamic::object()));
  EXPECT_EQ(doc["o"]["k"], "v");
  EXPECT_EQ(parseJson("7"), 7);
  EXPECT_EQ(parseJson(" \"top\" "), "top");
  // A repeated key keeps its last value.
  EXPECT_EQ(parseJson(R"({"k": 1, "k": 2})")["k"], 2);
}

TEST(JsonTest, BigIntegersKeepTheirKindUntilTheyNoLongerFit) {
  struct Case {
    const char* text;
    dynamic::Type type;
  };
  // The kind changes right at the int64 limits: 9223372036854775807 is still INT64 while one more
  // becomes DOUBLE, and likewise below -9223372036854775808. The decimal point alone makes 1.0 a
  // DOUBLE.
  const Case cases[] = {
      {"9223372036854775807", dynamic::INT64},   {"-9223372036854775808", dynamic::INT64},
      {"9223372036854775808", dynamic::DOUBLE},  {"-9223372036854775809", dynamic::DOUBLE},
      {"18446744073709551616", dynamic::DOUBLE}, {"1.0", dynamic::DOUBLE},
  };
  for (const Case& c : cases) EXPECT_EQ(parseJson(c.text).type(), c.type) << c.text;
  EXPECT_EQ(parseJson("9223372036854775807").getInt(), INT64_MAX);
  EXPECT_EQ(parseJson("-9223372036854775808").getInt(), INT64_MIN);
  EXPECT_EQ(toJson(parseJson("[9223372036854775807,-9223372036854775808]")),
            "[9223372036854775807,-9223372036854775808]");
  EXPECT_EQ(parseJson("9223372036854775808").getDouble(), 9223372036854775808.0);
  EXPECT_EQ(parseJson("0.1").getDouble(), 0.1);
  EXPECT_EQ(parseJson("2.2250738585072014e-308").getDouble(), 2.2250738585072014e-308);
}

// Numbers rapidjson's own conversion reads outside its power table for: a long mantissa whose
// value underflows, the shape a fuzzer found in a GraphQL answer. Their values are the correctly
// rounded ones; one too large for a double is refused as before.
TEST(JsonTest, LongMantissasWithSmallExponentsConvertCorrectlyRounded) {
  // Fifty ones before the point make this about 1.11e49. With e-400 it is about 1.1e-351, below
  // the smallest subnormal, and gives 0; with e-360 it is about 1.1e-311, which a subnormal still
  // holds; with e400 it passes the largest double, about 1.8e308.
  const std::string mantissa = std::string(50, '1') + "." + std::string(100, '5');
  EXPECT_EQ(parseJson(mantissa + "e-400").getDouble(), 0.0);
  EXPECT_EQ(parseJson("[" + mantissa + "e-360]")[0].getDouble(), 1.1111111111111111e-311);
  EXPECT_EQ(parseJson(mantissa + "e-10").getDouble(), 1.1111111111111111e39);
  EXPECT_EQ(parseJson("-0").type(), dynamic::INT64);
  EXPECT_EQ(parseJson("-0.0").getDouble(), 0.0);
  // The two zeros compare equal, so only signbit proves that the sign was kept.
  EXPECT_TRUE(std::signbit(parseJson("-0.0").getDouble()));
  EXPECT_EQ(parseJson("4.9e-324").getDouble(), 4.9e-324);
  try {
    parseJson(mantissa + "e400");
    ADD_FAILURE() << "no exception";
  } catch (const json::parse_error& error) {
    EXPECT_NE(std::string(error.what()).find("Number too big to be stored in double."),
              std::string::npos)
        << error.what();
  }
}

TEST(JsonTest, UnicodeEscapesBecomeUtf8AndBack) {
  EXPECT_EQ(parseJson(R"("\u00e9\u20ac")").getString(), "\xC3\xA9\xE2\x82\xAC");
  // The surrogate pair joins into one code point, U+1F600, written as four UTF-8 bytes and not as
  // two three-byte halves.
  EXPECT_EQ(parseJson(R"("\ud83d\ude00")").getString(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(parseJson(R"("a\u0000b")").getString(), std::string("a\0b", 3));
  EXPECT_EQ(parseJson(R"("\"\\\/\b\f\n\r\t")").getString(), "\"\\/\b\f\n\r\t");

  // The length 13 covers the four emoji bytes and the nine after them up to \x01; the NUL is added
  // separately. Printing keeps the UTF-8 bytes and escapes the quotes, backslash and control
  // characters.
  const std::string raw =
      std::string("\xF0\x9F\x98\x80 \"q\" \\ \n\x01", 13) + std::string(1, '\0');
  const std::string printed = toJson(dynamic(raw));
  EXPECT_EQ(printed, std::string("\"\xF0\x9F\x98\x80 \\\"q\\\" \\\\ \\n\\u0001\\u0000\""));
  EXPECT_EQ(parseJson(printed).getString(), raw);
}

TEST(JsonTest, InvalidTextThrowsWithItsPosition) {
  // Besides broken structure, the list holds number forms that JSON forbids, unpaired surrogates,
  // a truncated UTF-8 sequence (C3 alone) and a surrogate encoded directly as ED A0 80. 1e400 fits
  // the grammar but not a double.
  const char* invalid[] = {
      "",
      "{",
      "[1,]",
      "{\"a\" 1}",
      "{'a': 1}",
      "[1] [2]",
      "nul",
      "NaN",
      "Infinity",
      "01",
      "1.",
      "\"open",
      "\"\t\"",
      "\"\\x\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"\xC3\"",
      "\"\xED\xA0\x80\"",
      "{\"a\":1}x",
      "[1, 2",
      "1e400",
  };
  for (const char* text : invalid) EXPECT_THROW(parseJson(text), json::parse_error) << text;
  // The explicit length keeps the NUL in the text, so it counts as extra input after the 1 and
  // does not end the text early.
  EXPECT_THROW(parseJson(StringPiece("1\0", 2)), json::parse_error);
  EXPECT_THROW(parseJson(StringPiece(static_cast<const char*>(nullptr), std::size_t{0})),
               json::parse_error);

  try {
    parseJson("{\n  \"a\": [1,\n  2,, 3]\n}");
    FAIL() << "no exception";
  } catch (const json::parse_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
  }
}

TEST(JsonTest, NestingIsBounded) {
  // Exactly kMaxNestingDepth arrays are accepted; one more pair around them is refused.
  std::string deep(json::kMaxNestingDepth, '[');
  deep += std::string(json::kMaxNestingDepth, ']');
  EXPECT_NO_THROW(parseJson(deep));
  std::string tooDeep = "[" + deep + "]";
  EXPECT_THROW(parseJson(tooDeep), json::parse_error);
}

TEST(JsonTest, PrintingIsDeterministic) {
  // Both objects hold the same members, inserted in different orders, and must print identically
  // with their keys sorted.
  dynamic a = dynamic::object("zeta", 1)("alpha", dynamic::array(1.5, 2.0, -0.0))("mid", nullptr);
  dynamic b = dynamic::object("mid", nullptr)("alpha", dynamic::array(1.5, 2.0, -0.0))("zeta", 1);
  EXPECT_EQ(toJson(a), R"({"alpha":[1.5,2.0,-0.0],"mid":null,"zeta":1})");
  EXPECT_EQ(toJson(a), toJson(b));
  EXPECT_EQ(toJson(dynamic(1e21)), "1e21");
  EXPECT_EQ(toJson(dynamic(1e-7)), "1e-7");
  EXPECT_EQ(toJson(dynamic(0.1)), "0.1");
  EXPECT_EQ(toJson(dynamic::object(2, "two")(true, "yes")), R"({"2":"two","true":"yes"})");
  // NaN and infinity have no spelling in JSON, so printing them throws.
  EXPECT_THROW(toJson(dynamic(std::nan(""))), TypeError);
  EXPECT_THROW(toJson(dynamic::array(1.0 / 0.0)), TypeError);

  EXPECT_EQ(toPrettyJson(dynamic::object("b", dynamic::array(1, "x"))("a", dynamic::object())),
            "{\n  \"a\": {},\n  \"b\": [\n    1,\n    \"x\"\n  ]\n}");
  EXPECT_EQ(toPrettyJson(dynamic("s")), "\"s\"");
  EXPECT_EQ(toPrettyJson(dynamic::array()), "[]");
}

TEST(JsonTest, RoundTripsKeepValuesAndKinds) {
  const char* texts[] = {
      R"({"a":[1,2.5,"x",null,true,false,{"b":{}}],"c":-0.5,"d":1.0})",
      R"([[[]],{"":""},"\u00e9",1e300,-123456789012345])",
  };
  for (const char* text : texts) {
    dynamic value = parseJson(text);
    dynamic again = parseJson(toJson(value));
    EXPECT_EQ(again, value) << text;
    EXPECT_EQ(toJson(again), toJson(value));
    EXPECT_EQ(parseJson(toPrettyJson(value)), value);
  }
  // A whole double prints with its fraction, so it comes back as a double and not as the integer
  // 3.
  EXPECT_TRUE(parseJson(toJson(dynamic(3.0))).isDouble());
}

}  // namespace
}  // namespace wemble
