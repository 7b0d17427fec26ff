/*
 * Checks the helpers that read a number from the front of a token, view a vector as a byte range,
 * and split or match MIME types. Malformed text is not an error in these cases: a token without a
 * number gives 0, and a type without a slash gives two empty strings.
 */
#include <limits>

#include <gtest/gtest.h>

#include "effects-framework/common/TextHelpers.h"

namespace plimo {
namespace {

TEST(TextHelpersTest, NumbersFromTokens) {
  // Leading spaces are skipped, and reading stops at the first character that cannot continue the
  // number.
  EXPECT_EQ(toInt("12/7/3"), 12);
  EXPECT_EQ(toInt("  -42abc"), -42);
  EXPECT_EQ(toInt("x1"), 0);
  EXPECT_EQ(toInt(""), 0);
  // Past the int range the number saturates, as atoi does where long is 32 bits.
  EXPECT_EQ(toInt("4294967297"), std::numeric_limits<int>::max());
  EXPECT_EQ(toInt("-4294967297"), std::numeric_limits<int>::min());
  EXPECT_EQ(toInt("99999999999999999999999"), std::numeric_limits<int>::max());
  EXPECT_EQ(toInt("2147483647"), 2147483647);
  EXPECT_EQ(toInt("-2147483648"), std::numeric_limits<int>::min());
  EXPECT_FLOAT_EQ(toFloat("1.5e2x"), 150.0f);
  EXPECT_FLOAT_EQ(toFloat(" -0.25"), -0.25f);
  EXPECT_EQ(toFloat(""), 0.0f);
  EXPECT_EQ(toFloat("abc"), 0.0f);
  EXPECT_EQ(toFloat("1e40"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(toFloat("-1e300"), -std::numeric_limits<float>::infinity());
}

TEST(TextHelpersTest, ByteRange) {
  const std::vector<uint8_t> empty;
  // An empty vector gives two null pointers; otherwise the range points into the vector, which
  // must outlive it.
  const auto none = byteRange(empty);
  EXPECT_EQ(none.begin(), nullptr);
  EXPECT_EQ(none.end(), nullptr);
  const std::vector<uint8_t> bytes = {1, 2, 3};
  const auto range = byteRange(bytes);
  EXPECT_EQ(range.begin(), bytes.data());
  EXPECT_EQ(range.end(), bytes.data() + 3);
}

TEST(TextHelpersTest, SplitMimeType) {
  EXPECT_EQ(splitMimeType("video/mp4"), std::make_pair(std::string("video"), std::string("mp4")));
  EXPECT_EQ(splitMimeType("a/b/c"), std::make_pair(std::string("a"), std::string("b/c")));
  EXPECT_EQ(splitMimeType("plain"), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(splitMimeType("/x"), std::make_pair(std::string(), std::string("x")));
}

TEST(TextHelpersTest, MatchesMimeType) {
  struct Case {
    const char* mimeType;
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {
      {"video/mp4", "video/*", true},
      {"image/png", "video/*", false},
      {"video/mp4", "video/mp4", true},
      {"video/mp4", "*/*", true},
      {"video/mp4", "*/mp4", false},
      {"video/mp4", "video/webm", false},
      {"plain", "*/*", true},
      {"plain", "other", true},
      {"plain", "video/*", false},
      {"Video/mp4", "video/*", false},
      {"image/svg+xml", "image/*", true},
      {"video/", "video/*", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchesMimeType(c.mimeType, c.pattern), c.matches)
        << c.mimeType << " against " << c.pattern;
  }
}

}  // namespace
}  // namespace plimo
