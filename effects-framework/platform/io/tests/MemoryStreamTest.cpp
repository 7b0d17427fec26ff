/*
 * Runs a table of reads and seeks over a three-byte memory stream, then checks that each
 * constructor delivers the same content.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/platform/io/MemoryInputStream.h"

namespace plimo::platform {
namespace {

// Each step: an operation on the stream and what it answers, then the bytes left.
struct Step {
  enum Op { Read, Seek } op;
  uint32_t argument;
  uint32_t answer;
  // Checked after seeks too, where `answer` is the new position and `bytesRead` is not looked at.
  uint32_t sizeAfter;
  const char* bytesRead;
};

TEST(MemoryStreamTest, ReadsAndSeeksOverAbc) {
  // All steps share one stream, so their order matters: the seek to 10 leaves nothing and the next
  // read gives 0, then the seek to 1 leaves 2 bytes and a read of 9 returns "bc".
  const std::vector<Step> steps = {
      {Step::Read, 2, 2, 1, "ab"}, {Step::Read, 5, 1, 0, "c"},   {Step::Read, 1, 0, 0, ""},
      {Step::Seek, 0, 0, 3, ""},   {Step::Read, 3, 3, 0, "abc"}, {Step::Seek, 10, 10, 0, ""},
      {Step::Read, 4, 0, 0, ""},   {Step::Seek, 1, 1, 2, ""},    {Step::Read, 9, 2, 0, "bc"},
  };
  MemoryInputStream stream(std::string("abc"));
  EXPECT_EQ(stream.size(), 3u);
  EXPECT_FALSE(stream.isType(""));
  EXPECT_FALSE(stream.isType("plimo.platform.FileInputStream"));
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& s = steps[i];
    char buffer[16] = {};
    if (s.op == Step::Read) {
      EXPECT_EQ(stream.read(buffer, s.argument), s.answer);
      EXPECT_EQ(std::string(buffer, s.answer), s.bytesRead);
    } else {
      EXPECT_EQ(stream.seek(s.argument), s.answer);
    }
    EXPECT_EQ(stream.size(), s.sizeAfter);
  }
}

TEST(MemoryStreamTest, EveryConstructorCopiesOrTakesTheWholeContent) {
  // The zero in the middle would cut the content short if a constructor treated it as a C string.
  const char raw[] = {'x', '\0', 'y'};
  MemoryInputStream fromPointer(raw, sizeof raw);
  MemoryInputStream fromString(std::string(raw, sizeof raw));
  MemoryInputStream fromVector(std::vector<uint8_t>{'x', 0, 'y'});
  for (MemoryInputStream* stream : {&fromPointer, &fromString, &fromVector}) {
    char buffer[4] = {};
    ASSERT_EQ(stream->size(), 3u);
    // Asks for one byte more than there is, so the count must come from the stream and not from
    // the request.
    ASSERT_EQ(stream->read(buffer, 4), 3u);
    EXPECT_EQ(std::string(buffer, 3), std::string(raw, 3));
  }
  MemoryInputStream empty(std::vector<uint8_t>{});
  char buffer[1];
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.read(buffer, 1), 0u);
}

}  // namespace
}  // namespace plimo::platform
