#include "sparrin/clients/cpp/util/text.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

namespace sparrin::client {
namespace {

// One reader serves the prefix readers (ids and counts of the API's JSON) and the whole-text one
// (a token's expiry): blanks, signs, the int64 edges and what lies past the digits.
TEST(TextTest, DecimalsAreReadUpToTheirLastDigitAndSaturate) {
  struct Case {
    std::string text;
    int64_t value;
    size_t end;
    bool overflow;
    bool whole;  // ParseWholeDecimal accepts it
  };
  const Case cases[] = {
      {"42", 42, 2, false, true},
      {" \t-17", -17, 5, false, true},
      {"+8x", 8, 2, false, false},
      {"12 ", 12, 2, false, false},
      {"", 0, 0, false, false},
      {"  ", 0, 0, false, false},
      {"-", 0, 0, false, false},
      {"9223372036854775807", INT64_MAX, 19, false, true},
      {"9223372036854775808", INT64_MAX, 19, true, false},
      {"-9223372036854775808", INT64_MIN, 20, false, true},
      {"-99999999999999999999", INT64_MIN, 21, true, false},
      {"x1", 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    size_t end = 99;
    bool overflow = !c.overflow;
    EXPECT_EQ(ReadDecimal(c.text, &end, &overflow), c.value);
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(overflow, c.overflow);
    int64_t whole = -5;
    EXPECT_EQ(ParseWholeDecimal(c.text, &whole), c.whole);
    EXPECT_EQ(whole, c.whole ? c.value : -5);
  }
}

}  // namespace
}  // namespace sparrin::client
