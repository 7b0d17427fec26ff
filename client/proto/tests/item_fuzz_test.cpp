/*
 * Feeds damaged, random and oversized input to the Item parser and checks that it either refuses
 * the input or yields a message that serializes stably. Inputs come from cutting or altering the
 * filled fixture, from a seeded generator, or from bytes built by hand with Varint. Two tests also
 * reset an allocation recorder before parsing and then hold the largest allocation under a bound,
 * so a length claimed by the input must not turn into memory.
 */
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "client/proto/item.pb.h"
#include "client/proto/tests/item_fixture.h"
#include "messageruntime/tests/largest_allocation.h"

namespace {

using fenwel::ds::Item;

// A parse of hostile bytes must end cleanly; whatever it accepted must serialize again.
void ParseCleanly(const std::string& bytes) {
  Item item;
  // The partial parse ignores missing required fields, so input without an id still reaches the
  // serializer.
  if (item.ParsePartialFromString(bytes)) {
    std::string again = item.SerializePartialAsString();
    Item reparsed;
    ASSERT_TRUE(reparsed.ParsePartialFromString(again));
    // The second output is compared with the first and not with the input, since writing may
    // reorder accepted input: unknown fields move to the end and packed lists come out unpacked.
    ASSERT_EQ(reparsed.SerializePartialAsString(), again);
  }
}

// Encodes seven bits per byte, lowest first, with the high bit set on all but the last. For 300
// the cast keeps 0xac, the shift leaves 2, and the result is 0xac 0x02. Zero gives one zero byte.
std::string Varint(uint64_t value) {
  std::string out;
  while (value >= 0x80) {
    out.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
  return out;
}

// A prefix parses only when it ends between two fields, and then it reads back as itself: a
// field cut anywhere, sub-messages and packed payloads included, fails the parse.
TEST(ItemFuzzTest, EveryTruncationOfAFilledItemFailsOrIsACompletePrefix) {
  std::string bytes = testsupport::FilledItem().SerializeAsString();
  int accepted = 0;
  // Starts with the empty prefix, which a partial parse accepts, and stops one byte short of the
  // whole.
  for (size_t length = 0; length < bytes.size(); ++length) {
    std::string prefix = bytes.substr(0, length);
    ParseCleanly(prefix);
    Item item;
    if (item.ParsePartialFromString(prefix)) {
      ++accepted;
      EXPECT_EQ(item.SerializePartialAsString(), prefix) << "cut at " << length;
    }
  }
  // Makes sure the equality check above really ran for many cuts; a parser that refused everything
  // would otherwise pass.
  EXPECT_GT(accepted, 50);
}

TEST(ItemFuzzTest, LengthsPastTheEndFailTheParse) {
  // The tag 0x8a 0x05 is 650, which is field 81 with wire type 2. The explicit size 8 fixes the
  // byte count.
  std::string sub_message("\x0a\x01i\x8a\x05\x04\x18\x01", 8);  // offline_data: 2 of 4 bytes
  EXPECT_FALSE(Item().ParsePartialFromString(sub_message));
  std::string packed("\x0a\x01i\xca\x05\x05\x01\x02", 8);  // parent_stable_id: 2 of 5
  EXPECT_FALSE(Item().ParsePartialFromString(packed));
  // The same message with the true length 2 parses, so the claimed length alone caused the first
  // failure.
  std::string exact("\x0a\x01i\x8a\x05\x02\x18\x01", 8);
  Item item;
  ASSERT_TRUE(item.ParseFromString(exact));
  EXPECT_TRUE(item.offline_data().pinned());
}

TEST(ItemFuzzTest, RandomBytesAndMutationsNeverCrash) {
  // The fixed seed repeats the same inputs on each run, so a failing round can be reproduced.
  std::mt19937 random(12345);
  std::string base = testsupport::FilledItem().SerializeAsString();
  // Reset after the base is built, so that building it does not count towards the peak.
  morrin::protobuf::testutil::ResetLargestAllocation();
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    // Even rounds use 0 to 63 random bytes; odd rounds overwrite one to four bytes of a valid
    // item, which gets deeper into nested fields than pure noise.
    if (round % 2 == 0) {
      bytes.resize(random() % 64);
      for (char& c : bytes) c = static_cast<char>(random());
    } else {
      bytes = base;
      for (int flips = 1 + random() % 4; flips > 0; --flips) {
        bytes[random() % bytes.size()] = static_cast<char>(random());
      }
    }
    ParseCleanly(bytes);
  }
  EXPECT_LT(morrin::protobuf::testutil::LargestAllocation(),
            morrin::protobuf::testutil::kHostileAllocationBound);
}

TEST(ItemFuzzTest, HugeLengthsFailWithoutAllocating) {
  // The values lie around the limits of signed and unsigned 32-bit sizes, and the all-ones 64-bit
  // value takes ten varint bytes.
  const uint64_t lengths[] = {0x7fffffff, 0x80000000, 0xffffffff, ~uint64_t{0}, 1 << 30};
  morrin::protobuf::testutil::ResetLargestAllocation();
  for (uint64_t length : lengths) {
    for (const char* tag : {"\x0a", "\x1a", "\xba\x03", "\x82\x05"}) {  // id, title, property
      std::string bytes = std::string(tag) + Varint(length) + "short";
      Item item;
      EXPECT_FALSE(item.ParsePartialFromString(bytes));
    }
    // Packed payloads claiming huge lengths.
    std::string packed = "\xca\x05" + Varint(length) + "\x01\x02";
    EXPECT_FALSE(Item().ParsePartialFromString(packed));
  }
  EXPECT_LT(morrin::protobuf::testutil::LargestAllocation(),
            morrin::protobuf::testutil::kHostileAllocationBound);
}

// Unknown groups nest under the recursion budget: 100 levels pass, 101 fail.
TEST(ItemFuzzTest, NestingPastTheRecursionBudgetFails) {
  // Depth 2 gives the id, two start tags and two end tags; in general the result has 3 + 4 * depth
  // bytes, so 403 for depth 100.
  auto nested = [](int depth) {
    std::string bytes = "\x0a\x01i";
    for (int i = 0; i < depth; ++i) bytes += "\x83\x01";  // start group 16
    for (int i = 0; i < depth; ++i) bytes += "\x84\x01";  // end group 16
    return bytes;
  };
  Item item;
  EXPECT_TRUE(item.ParseFromString(nested(100)));
  // The id comes first and the unknown groups are kept as they came, so the output equals the
  // input.
  EXPECT_EQ(item.SerializeAsString(), nested(100));
  EXPECT_FALSE(item.ParseFromString(nested(101)));
  // Nested sub-messages: each level is a length-delimited Permission inside people_predict.
  std::string message = "\x0a\x01n";
  // Each pass puts a tag and a length before the previous bytes, so the size grows from 3 to 5, 7
  // and 9.
  for (int i = 0; i < 3; ++i) message = "\x0a" + Varint(message.size()) + message;
  fenwel::ds::PeoplePredict predict;
  EXPECT_TRUE(predict.ParseFromString(message));
}

TEST(ItemFuzzTest, InvalidUtf8IsCarriedUnchecked) {
  // An overlong zero, a surrogate, a code point above U+10FFFF, a lone continuation byte and a
  // byte that UTF-8 never uses.
  const std::string invalid[] = {"\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80", "\xff"};
  for (const std::string& text : invalid) {
    Item item;
    // The id is required, so the full parse below would fail without it.
    item.set_id("i");
    item.set_title(text);
    Item parsed;
    ASSERT_TRUE(parsed.ParseFromString(item.SerializeAsString()));
    EXPECT_EQ(parsed.title(), text);
  }
}

}  // namespace
