#include "client/proto/tests/plain_item_codec.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/proto/item.pb.h"
#include "client/proto/tests/item_fixture.h"

namespace {

using testsupport::EncodePlainItemToString;
using testsupport::PlainItem;

// Exactly sized, so that a read past the end is a sanitizer error.
bool Decode(const std::string& bytes, PlainItem* item) {
  std::vector<uint8_t> exact(bytes.begin(), bytes.end());
  return testsupport::DecodePlainItem(exact.data(), exact.size(), item);
}

TEST(PlainItemCodecTest, WritesTheGeneratedSerializersBytes) {
  const fenwel::ds::Item item = testsupport::FilledItem();
  EXPECT_EQ(EncodePlainItemToString(testsupport::PlainFrom(item)), item.SerializeAsString());
}

TEST(PlainItemCodecTest, ReadsBackEveryFieldAndSkipsOthers) {
  const std::string bytes = testsupport::FilledItem().SerializeAsString();
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"as written", bytes},
      // Fields 200 and 201: a varint, a text, eight and four bytes.
      {"unknown fields of every wire type",
       bytes + "\xc0\x0c\x05" + "\xca\x0c\x02hi" + "\xc9\x0c" + "12345678" + "\xcd\x0c" + "1234"},
  };
  for (const Case& c : cases) {
    PlainItem item;
    ASSERT_TRUE(Decode(c.input, &item)) << c.name;
    EXPECT_EQ(EncodePlainItemToString(item), bytes) << c.name;
    // A reused record holds only the fields of the last one read.
    ASSERT_TRUE(Decode(c.input, &item)) << c.name;
    EXPECT_EQ(EncodePlainItemToString(item), bytes) << c.name;
  }
}

// A cut inside any field, nested or not, is refused; a cut between two top-level fields is a
// shorter record. The generated parser draws the same line.
TEST(PlainItemCodecTest, RefusesEveryCutTheGeneratedParserRefuses) {
  const std::string bytes = testsupport::FilledItem().SerializeAsString();
  for (size_t length = 0; length < bytes.size(); ++length) {
    const std::string prefix = bytes.substr(0, length);
    PlainItem item;
    EXPECT_EQ(Decode(prefix, &item), fenwel::ds::Item().ParsePartialFromString(prefix))
        << "cut at " << length;
  }
}

}  // namespace
