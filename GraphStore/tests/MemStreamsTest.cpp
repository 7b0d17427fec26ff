/*
 * Exercises the memory streams: an output stream that grows its own array and hands it over, and
 * an input stream over a caller's bytes. Each stolen buffer goes straight into a unique_ptr, since
 * the caller has to free it.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "GraphStore/MemStreams.h"

namespace {

using velkor::mobile::graphstore::imemstream;
using velkor::mobile::graphstore::omemstream;

TEST(MemStreamsTest, OutputGrowsByDoubling) {
  omemstream out(0);
  EXPECT_EQ(4096u, out.capacity());
  const std::string block(5000, 'x');
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
  // 5000 bytes do not fit in 4096, and one doubling is enough.
  EXPECT_EQ(8192u, out.capacity());
  auto [data, size] = out.steal_buffer();
  std::unique_ptr<char[]> owned(data);
  ASSERT_EQ(5000u, size);
  EXPECT_EQ(block, std::string(data, size));
  EXPECT_EQ(0u, out.capacity());

  // Writing after steal_buffer starts a new array.
  out << "again";
  auto second = out.steal_buffer();
  std::unique_ptr<char[]> ownedSecond(second.first);
  EXPECT_EQ("again", std::string(second.first, second.second));
}

// Starts from a tiny capacity and uses put, so growth is triggered by single characters rather
// than by a block write.
TEST(MemStreamsTest, SingleCharactersPastTheCapacity) {
  omemstream out(3);
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    out.put(c);
    expected += c;
  }
  EXPECT_TRUE(out.good());
  auto [data, size] = out.steal_buffer();
  std::unique_ptr<char[]> owned(data);
  EXPECT_EQ(expected, std::string(data, size));
}

TEST(MemStreamsTest, InputReadsInPlaceUntilEnd) {
  const char data[] = "0123456789";
  // The length of 10 leaves out the literal's terminating zero.
  imemstream in(data, 10);
  char buffer[16] = {};
  in.read(buffer, 16);
  EXPECT_EQ(10, in.gcount());
  EXPECT_TRUE(in.eof());
  EXPECT_EQ("0123456789", std::string(buffer, 10));

  // With a length of 3 the stream must end after "012", although the array goes on.
  imemstream chars(data, 3);
  EXPECT_EQ('0', chars.get());
  std::string rest;
  chars >> rest;
  EXPECT_EQ("12", rest);
  EXPECT_EQ(std::char_traits<char>::eof(), chars.get());
}

}  // namespace
