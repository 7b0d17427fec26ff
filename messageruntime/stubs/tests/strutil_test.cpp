/*
 * Checks the string helpers against literal expected text, concentrating on boundary values:
 * extreme integers, buffers one byte short, cut-off escapes and the edges of valid UTF-8.
 */
#include "messageruntime/stubs/strutil.h"

#include <climits>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morrin {
namespace protobuf {
namespace {

TEST(StrUtilTest, Escaping) {
  EXPECT_EQ(CEscape(std::string("\x01"
                                "a\"",
                                3)),
            "\\001a\\\"");
  EXPECT_EQ(CHexEscape(std::string("\x01"
                                   "a",
                                   2)),
            "\\x01\\x61");
  EXPECT_EQ(Utf8SafeCEscape("\xc3\xa9\n"), "\xc3\xa9\\n");
  EXPECT_EQ(CEscape("plain"), "plain");
  char small[4];
  // The escape takes four characters and the NUL a fifth byte, one more than the buffer has.
  EXPECT_EQ(CEscapeInternal("\x01", 1, small, 4, false, false), -1);
}

TEST(StrUtilTest, Unescaping) {
  // The hexadecimal escape consumes all four digits and keeps the low byte, 0x42, which is 'B'.
  EXPECT_EQ(UnescapeCEscapeString("\\x4142"), "B");
  // Octal 101 is 65, 'A'; the unknown escape \q yields nothing.
  EXPECT_EQ(UnescapeCEscapeString("\\101\\n\\q"), "A\n");
  EXPECT_EQ(UnescapeCEscapeString("a\\"), "a");
}

TEST(StrUtilTest, Numbers) {
  // The minimum has no positive counterpart in its type, so plain negation would overflow.
  EXPECT_EQ(SimpleItoa(INT_MIN), "-2147483648");
  EXPECT_EQ(SimpleItoa(static_cast<long long>(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(SimpleItoa(static_cast<unsigned long long>(UINT64_MAX)), "18446744073709551615");
  EXPECT_EQ(SimpleItoa(1000000000000ull), "1000000000000");
  char buffer[kFastInt32ToBufferSize];
  EXPECT_STREQ(FastInt32ToBuffer(-45, buffer), "-45");
  EXPECT_EQ(SimpleDtoa(0.1), "0.1");
  // One third needs 17 significant digits to read back exactly, 0.1 only one.
  EXPECT_EQ(SimpleDtoa(1.0 / 3), "0.33333333333333331");
  EXPECT_EQ(SimpleFtoa(0.1f), "0.1");
  EXPECT_EQ(SimpleDtoa(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(StrCat("x", Hex(255, 4)), "x00ff");
}

TEST(StrUtilTest, ParsingAndSplitting) {
  int32_t value;
  EXPECT_TRUE(safe_strto32(" -2147483648 ", &value));
  EXPECT_EQ(value, INT32_MIN);
  EXPECT_FALSE(safe_strto32("2147483648", &value));
  EXPECT_EQ(value, INT32_MAX);
  EXPECT_FALSE(safe_strto32("12x", &value));
  EXPECT_EQ(value, 12);
  EXPECT_FALSE(safe_strto32("", &value));
  std::vector<std::string> pieces;
  SplitStringUsing("a,,b", ",", &pieces);
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b"}));
  std::string text = " \t x y \r\n";
  StripWhitespace(&text);
  EXPECT_EQ(text, "x y");
}

TEST(StrUtilTest, Utf8Validation) {
  // In order: an overlong NUL, the surrogate U+D800, U+110000, a lone continuation byte and a
  // three-byte sequence missing its last byte.
  for (const char* bad : {"\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80", "\xe2\x82"}) {
    EXPECT_FALSE(IsStructurallyValidUTF8(bad)) << bad;
  }
  for (const char* good : {"\xef\xbf\xbf", "\xf4\x8f\xbf\xbf", "plain ascii text, long enough"}) {
    EXPECT_TRUE(IsStructurallyValidUTF8(good)) << good;
  }
  // The explicit length carries the check past an embedded NUL, itself valid.
  EXPECT_TRUE(IsStructurallyValidUTF8(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
