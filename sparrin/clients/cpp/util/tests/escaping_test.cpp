/*
 * Checks both escapers against a rule restated here on its own, for each of the 256 byte values,
 * then on longer texts where order matters.
 */
#include "sparrin/clients/cpp/util/escaping.h"

#include <string>

#include <gtest/gtest.h>

namespace sparrin::client {
namespace {

// Every byte value, escaped or copied as the URL rules say.
TEST(EscapingTest, EveryByteFollowsItsRule) {
  const std::string reserved = "!#$%&'()*+,/:;=?@[]";
  for (int value = 0; value < 256; ++value) {
    const std::string byte(1, static_cast<char>(value));
    // Room for "%", two digits and the terminating NUL.
    char hex[4];
    snprintf(hex, sizeof(hex), "%%%02X", value);
    bool outside = value < 33 || value > 126;
    bool is_reserved = reserved.find(static_cast<char>(value)) != std::string::npos;
    EXPECT_EQ(EscapeForUrl(byte), outside || is_reserved ? hex : byte) << value;
    EXPECT_EQ(EscapeReserved(byte), outside ? hex : byte) << value;
  }
}

TEST(EscapingTest, TextsKeepTheirUnescapedBytesInOrder) {
  EXPECT_EQ(EscapeForUrl("a b/c?d%e-f.g~h"), "a%20b%2Fc%3Fd%25e-f.g~h");
  // Printable characters outside the reserved set pass through unchanged.
  EXPECT_EQ(EscapeForUrl("\"<>\\^_`{|}"), "\"<>\\^_`{|}");
  // One two-byte UTF-8 character becomes two escapes, since bytes are escaped singly.
  EXPECT_EQ(EscapeForUrl("\xc3\xa9"), "%C3%A9");
  EXPECT_EQ(EscapeReserved("a b/c?\n"), "a%20b/c?%0A");
  // The length of 3 keeps the NUL inside the text.
  EXPECT_EQ(EscapeForUrl(std::string("a\0b", 3)), "a%00b");
  EXPECT_EQ(EscapeForUrl(""), "");
}

}  // namespace
}  // namespace sparrin::client
