// Outside bytes read as an unknown-field set: truncations, random and mutated inputs, lengths
// past the end and deep nesting end cleanly, and no hostile length becomes an allocation.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "messageruntime/io/coded_stream.h"
#include "messageruntime/tests/largest_allocation.h"
#include "messageruntime/unknown_field_set.h"
#include "messageruntime/wire_format.h"

namespace morrin {
namespace protobuf {
namespace {

std::string Serialize(const UnknownFieldSet& set) {
  std::string out(internal::WireFormat::ComputeUnknownFieldsSize(set), '\0');
  internal::WireFormat::SerializeUnknownFieldsToArray(set, reinterpret_cast<uint8_t*>(&out[0]));
  return out;
}

// What a set accepted writes out and reads back as the same bytes.
void ParseCleanly(const std::string& bytes) {
  UnknownFieldSet set;
  if (set.ParseFromString(bytes)) {
    const std::string again = Serialize(set);
    UnknownFieldSet reparsed;
    ASSERT_TRUE(reparsed.ParseFromString(again));
    ASSERT_EQ(Serialize(reparsed), again);
  }
}

std::string Sample() {
  UnknownFieldSet set;
  set.AddVarint(1, 150);
  set.AddFixed32(2, 0x01020304u);
  set.AddFixed64(3, 0x0102030405060708u);
  set.AddLengthDelimited(4, std::string(300, 'x'));
  UnknownFieldSet* group = set.AddGroup(5);
  group->AddVarint(6, ~uint64_t{0});
  group->AddGroup(7)->AddLengthDelimited(8, "inner");
  set.AddVarint(1, 2);
  return Serialize(set);
}

TEST(UnknownFieldSetFuzzTest, EveryTruncationFailsOrReadsBackAsItself) {
  const std::string bytes = Sample();
  int accepted = 0;
  for (size_t length = 0; length <= bytes.size(); ++length) {
    const std::string prefix = bytes.substr(0, length);
    UnknownFieldSet set;
    if (set.ParseFromString(prefix)) {
      ++accepted;
      EXPECT_EQ(Serialize(set), prefix) << length;
    }
  }
  // The empty input and the ends of the six top-level fields.
  EXPECT_EQ(accepted, 7);
}

TEST(UnknownFieldSetFuzzTest, RandomAndMutatedInputsEndCleanlyWithoutLargeAllocations) {
  std::mt19937 random(20260101);
  const std::string sample = Sample();
  testutil::ResetLargestAllocation();
  for (int i = 0; i < 10000; ++i) {
    std::string input(random() % 64, '\0');
    for (char& c : input) c = static_cast<char>(random());
    ParseCleanly(input);
  }
  for (int i = 0; i < 10000; ++i) {
    std::string input = sample;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % input.size();
      switch (random() % 3) {
        case 0:
          input[at] = static_cast<char>(random());
          break;
        case 1:
          input.erase(at, 1 + random() % 8);
          break;
        default:
          // A length of four gigabytes, as a varint, in the middle of the input.
          input.insert(at, "\x22\xff\xff\xff\xff\x0f", 6);
      }
      if (input.empty()) input = sample;
    }
    ParseCleanly(input);
  }
  EXPECT_LT(testutil::LargestAllocation(), testutil::kHostileAllocationBound);
}

TEST(UnknownFieldSetFuzzTest, LengthsPastTheEndAndDeepGroupsFail) {
  testutil::ResetLargestAllocation();
  for (const std::string& input :
       {std::string("\x22\x80\x80\x80\x80\x07", 6), std::string("\x22\xff\xff\xff\xff\x0f", 6),
        std::string("\x22\x10short", 7)}) {
    UnknownFieldSet set;
    EXPECT_FALSE(set.ParseFromString(input));
    EXPECT_TRUE(set.empty());
  }
  EXPECT_LT(testutil::LargestAllocation(), testutil::kHostileAllocationBound);

  // A hundred groups fit the recursion budget, a hundred and one do not; far deeper input
  // fails without exhausting the stack.
  auto nested = [](int depth) { return std::string(depth, '\x0b') + std::string(depth, '\x0c'); };
  UnknownFieldSet set;
  EXPECT_TRUE(set.ParseFromString(nested(100)));
  EXPECT_EQ(Serialize(set), nested(100));
  EXPECT_FALSE(set.ParseFromString(nested(101)));
  EXPECT_FALSE(set.ParseFromString(std::string(1000000, '\x0b')));
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
