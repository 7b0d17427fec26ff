#include <string>

#include <gtest/gtest.h>

#include "messageruntime/io/coded_stream.h"
#include "messageruntime/io/zero_copy_stream_impl_lite.h"

namespace morrin {
namespace protobuf {
namespace io {
namespace {

TEST(ArrayInputStreamTest, HandsOutBlocksThenEnds) {
  char data[10] = {};
  ArrayInputStream stream(data, 10, 4);
  const void* buffer;
  int size;
  for (int expected : {4, 4, 2}) {
    ASSERT_TRUE(stream.Next(&buffer, &size));
    EXPECT_EQ(size, expected);
  }
  EXPECT_FALSE(stream.Next(&buffer, &size));
  EXPECT_EQ(stream.ByteCount(), 10);
}

TEST(ArrayInputStreamTest, BackUpAndSkip) {
  char data[10] = {};
  ArrayInputStream stream(data, 10);
  const void* buffer;
  int size;
  ASSERT_TRUE(stream.Next(&buffer, &size));
  stream.BackUp(6);
  EXPECT_EQ(stream.ByteCount(), 4);
  EXPECT_TRUE(stream.Skip(3));
  EXPECT_FALSE(stream.Skip(100));
  EXPECT_EQ(stream.ByteCount(), 10);
}

TEST(ArrayInputStreamDeathTest, SecondBackUpIsFatal) {
  char data[10] = {};
  ArrayInputStream stream(data, 10);
  const void* buffer;
  int size;
  ASSERT_TRUE(stream.Next(&buffer, &size));
  stream.BackUp(1);
  EXPECT_DEATH(stream.BackUp(1), "CHECK failed: \\(last_returned_size_\\) > \\(0\\): BackUp\\(\\)");
}

TEST(StringOutputStreamTest, UsesCapacityThenDoublesFromSixteen) {
  std::string target;
  StringOutputStream stream(&target);
  void* buffer;
  int size;
  ASSERT_TRUE(stream.Next(&buffer, &size));
  EXPECT_GE(size, 10);
  int first = size;
  ASSERT_TRUE(stream.Next(&buffer, &size));
  EXPECT_GE(static_cast<int>(target.size()), 16);
  EXPECT_GE(static_cast<int>(target.size()), 2 * first);
}

TEST(StringOutputStreamTest, CodedWriterLeavesExactlyTheWrittenBytes) {
  std::string target;
  {
    StringOutputStream stream(&target);
    CodedOutputStream coded(&stream);
    coded.WriteRaw("abc", 3);
  }
  EXPECT_EQ(target, "abc");
}

}  // namespace
}  // namespace io
}  // namespace protobuf
}  // namespace morrin
