/*
 * Checks the ordering, equality and hashing of string pieces, including bytes above 127, embedded
 * NULs and views that are not NUL-terminated.
 */
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include <graphkit/StringPiece.h>
#include <gtest/gtest.h>

namespace {

using velkor::mobile::graphstore::util::StringPiece;

// Reduces a comparison result to its sign, since its size carries no meaning: 5 gives 1 - 0 = 1
// and -5 gives 0 - 1 = -1.
int sign(int value) { return (value > 0) - (value < 0); }

TEST(StringPieceTest, OrdersByteWiseWithLengthAsTieBreak) {
  struct Case {
    StringPiece a;
    StringPiece b;
    int order;
  } cases[] = {
      {"abc", "abd", -1},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"", "a", -1},
      {"", "", 0},
      {"same", "same", 0},
      {"Z", "a", -1},
      {StringPiece("\xff", 1), "a", 1},  // bytes compare unsigned
      {StringPiece("a\0b", 3), StringPiece("a\0c", 3), -1},
  };
  // Comparing both ways round also proves that the order is antisymmetric.
  for (const auto& c : cases) {
    EXPECT_EQ(c.order, sign(c.a.compare(c.b))) << c.a << " vs " << c.b;
    EXPECT_EQ(-c.order, sign(c.b.compare(c.a))) << c.b << " vs " << c.a;
    EXPECT_EQ(c.order == 0, c.a == c.b);
    EXPECT_EQ(c.order < 0, c.a < c.b);
  }
}

TEST(StringPieceTest, EqualPiecesHashAlike) {
  const std::string owned = "friends";
  const char buffer[] = "friends of friends";
  StringPiece fromOwned(owned);
  // Views the first 7 bytes, "friends", with a space after them rather than a NUL, so equality has
  // to rely on the length.
  StringPiece fromBuffer(buffer, 7);
  EXPECT_NE(fromOwned.data(), fromBuffer.data());
  EXPECT_EQ(fromOwned, fromBuffer);
  EXPECT_EQ(fromOwned.hash(), fromBuffer.hash());
  std::unordered_set<StringPiece> set{fromOwned};
  EXPECT_EQ(1u, set.count(fromBuffer));
  EXPECT_EQ(0u, set.count(StringPiece(buffer, 6)));
  EXPECT_EQ("friends", fromBuffer.str());
  EXPECT_EQ(7u, fromBuffer.size());
  EXPECT_TRUE(StringPiece().empty());
}

}  // namespace
