/*
 * Checks Base64Decode against known vectors, malformed texts and random damage. Each case checks
 * the result flag together with the output string, which must hold the decoded bytes on success
 * and be empty on failure.
 */
#include "sparrin/clients/cpp/util/base64.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace sparrin::client {
namespace {

// RFC 4648 section 10, padded and unpadded, plus the alphabet's last two characters.
TEST(Base64Test, DecodesTheRfcVectors) {
  const char* cases[][2] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"Zg", "f"},
      {"Zm8", "fo"},
      {"Zm9vYg", "foob"},
      {"+/+/", "\xfb\xff\xbf"},
      {" Zm 9v\nYg==\t", "foob"},
  };
  for (const auto& c : cases) {
    // Starts non-empty so that a decoder that appended, or left the output alone for "", would
    // fail.
    std::string out = "stale";
    EXPECT_TRUE(Base64Decode(c[0], &out)) << c[0];
    EXPECT_EQ(out, c[1]) << c[0];
  }
  std::string out;
  // The explicit length keeps the NUL and the "!!" in the input. Decoding must end at the NUL,
  // since a "!" that is reached makes the text invalid, as "Zm9v!" below shows.
  EXPECT_TRUE(Base64Decode(std::string("Zm9v\0!!", 7), &out));
  EXPECT_EQ(out, "foo");
}

TEST(Base64Test, RejectsAndEmpties) {
  const char* cases[] = {
      "Z", "Zm9vY", "Zg=", "Zg===", "Zm9v=", "Zg==Zg==", "Zm9-", "Zm9_", "Zm9v!", "=", "Z=g="};
  for (const char* text : cases) {
    std::string out = "stale";
    EXPECT_FALSE(Base64Decode(text, &out)) << text;
    EXPECT_TRUE(out.empty()) << text;
  }
}

TEST(Base64Test, HostileTextsNeverCrash) {
  std::mt19937 random(3);
  const std::string good = "Zm9vYmFyIGJheg==";
  for (int round = 0; round < 3000; ++round) {
    std::string text = good.substr(0, random() % (good.size() + 1));
    if (!text.empty()) text[random() % text.size()] = static_cast<char>(random() % 256);
    std::string out;
    if (Base64Decode(text, &out)) {
      // Four characters carry three bytes; the extra 1 covers the rounding of unpadded tails, as 2
      // * 3 / 4 + 1 = 2 for "Zg".
      EXPECT_LE(out.size(), text.size() * 3 / 4 + 1);
    } else {
      EXPECT_TRUE(out.empty());
    }
  }
}

}  // namespace
}  // namespace sparrin::client
