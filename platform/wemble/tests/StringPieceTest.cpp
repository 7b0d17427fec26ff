/*
 * Checks that StringPiece is a view: it keeps the pointer and length of its source, copes with
 * embedded NULs and a null pointer, and compares, slices, prints and hashes by content.
 */
#include <sstream>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "wemble/StringPiece.h"

namespace wemble {
namespace {

TEST(StringPieceTest, ViewsEverySourceWithoutCopying) {
  // The explicit 8 keeps the NUL in the middle; a length found by strlen would stop at 4.
  std::string owned("with\0nul", 8);
  StringPiece fromString(owned);
  EXPECT_EQ(fromString.data(), owned.data());
  EXPECT_EQ(fromString.size(), 8u);
  EXPECT_EQ(fromString.str(), owned);

  StringPiece fromChars("abc");
  EXPECT_EQ(fromChars.size(), 3u);
  EXPECT_EQ(StringPiece(static_cast<const char*>(nullptr)).size(), 0u);
  EXPECT_EQ(StringPiece(owned.data(), 4), "with");
  EXPECT_EQ(std::string(fromChars), "abc");
  std::string_view view = fromChars;
  EXPECT_EQ(view, "abc");
}

TEST(StringPieceTest, ComparesSlicesAndSearches) {
  StringPiece text("shader.frag");
  EXPECT_EQ(text, std::string("shader.frag"));
  EXPECT_LT(StringPiece("a"), StringPiece("b"));
  EXPECT_TRUE(text.startsWith("shader"));
  EXPECT_TRUE(text.endsWith(".frag"));
  EXPECT_FALSE(text.endsWith("xshader.frag"));
  EXPECT_EQ(text.find('.'), 6u);
  EXPECT_EQ(text.subpiece(7), "frag");
  EXPECT_THROW(text.subpiece(12), std::out_of_range);
  EXPECT_THROW(text.at(11), std::out_of_range);

  StringPiece rest = text;
  // The prefix is dropped only if present, so the second call returns false and leaves .frag
  // alone.
  EXPECT_TRUE(rest.removePrefix("shader"));
  EXPECT_FALSE(rest.removePrefix("shader"));
  EXPECT_EQ(rest, ".frag");

  std::ostringstream out;
  out << rest;
  EXPECT_EQ(out.str(), ".frag");
  std::unordered_set<StringPiece> set{text, rest};
  // The key views a different array, so it is found only if hashing and equality use the
  // characters and not the pointer.
  EXPECT_EQ(set.count("shader.frag"), 1u);
}

}  // namespace
}  // namespace wemble
