/*
 * Checks the coded reader and writer on varints, tags, limits, raw bytes and aliasing, over flat
 * arrays and over streams that hand out small blocks. Several tests keep the coded stream in an
 * inner scope: its destructor settles the position with the underlying stream, so the string, byte
 * count or stream is checked only after that scope closes. Two small output streams stand in for a
 * sink that gives no buffer and for one that takes data by reference.
 */
#include "messageruntime/io/coded_stream.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messageruntime/io/zero_copy_stream_impl_lite.h"

namespace morrin {
namespace protobuf {
namespace io {
namespace {

// Takes ints so that values such as 0x96 or 'a' can be listed without casts; each is cut to its
// low 8 bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Every varint length, through the array reader and through a stream that hands out one byte
// at a time (the byte-by-byte path).
TEST(CodedInputStreamTest, VarintsOfEveryLengthReadBackBothWays) {
  for (int length = 1; length <= 10; ++length) {
    // Each length starts at 2^(7*(length-1)), as a varint byte carries 7 bits: 127 still fits one
    // byte and 128 is the first to need two. Length 10 uses all ones, which sets every bit of the
    // value.
    uint64_t value = length == 10 ? ~uint64_t{0} : (uint64_t{1} << (7 * (length - 1)));
    uint8_t buffer[10];
    uint8_t* end = CodedOutputStream::WriteVarint64ToArray(value, buffer);
    ASSERT_EQ(end - buffer, length);
    EXPECT_EQ(CodedOutputStream::VarintSize64(value), static_cast<size_t>(length));
    {
      CodedInputStream input(buffer, length);
      uint64_t read = 0;
      ASSERT_TRUE(input.ReadVarint64(&read));
      EXPECT_EQ(read, value);
      EXPECT_EQ(input.CurrentPosition(), length);
    }
    {
      ArrayInputStream stream(buffer, length, 1);
      CodedInputStream input(&stream);
      uint64_t read = 0;
      ASSERT_TRUE(input.ReadVarint64(&read));
      EXPECT_EQ(read, value);
    }
  }
}

TEST(CodedInputStreamTest, MalformedVarintsFail) {
  // Three ways to be malformed: a varint that ends only at its eleventh byte, ten bytes that all
  // say another follows, and a lone 0x96 whose continuation bit promises a byte that isn't there.
  // The 32-bit read has to refuse them too, although it would keep only the low bits.
  std::vector<uint8_t> eleven(11, 0x80);
  eleven[10] = 0x01;
  std::vector<uint8_t> ten_continued(10, 0x80);
  std::vector<uint8_t> truncated = Bytes({0x96});
  for (const auto& bytes : {eleven, ten_continued, truncated}) {
    {
      CodedInputStream input(bytes.data(), static_cast<int>(bytes.size()));
      uint64_t value;
      EXPECT_FALSE(input.ReadVarint64(&value));
    }
    {
      CodedInputStream input(bytes.data(), static_cast<int>(bytes.size()));
      uint32_t value;
      EXPECT_FALSE(input.ReadVarint32(&value));
    }
    {
      ArrayInputStream stream(bytes.data(), static_cast<int>(bytes.size()), 1);
      CodedInputStream input(&stream);
      uint64_t value;
      EXPECT_FALSE(input.ReadVarint64(&value));
    }
  }
}

TEST(CodedInputStreamTest, TenByteMinusOneReadsAsAll32Bits) {
  // Sign extension turns -1 into 64 one bits, which need ten bytes. The 32-bit read must consume
  // them all and drop the upper half, leaving 4294967295, which as a plain unsigned value takes
  // only five.
  uint8_t buffer[10];
  CodedOutputStream::WriteVarint32SignExtendedToArray(-1, buffer);
  CodedInputStream input(buffer, 10);
  uint32_t value = 0;
  ASSERT_TRUE(input.ReadVarint32(&value));
  EXPECT_EQ(value, 4294967295u);
  EXPECT_EQ(CodedOutputStream::VarintSize32SignExtended(-1), 10u);
  EXPECT_EQ(CodedOutputStream::VarintSize32(4294967295u), 5u);
}

TEST(CodedInputStreamTest, SizeAboveIntMaxFails) {
  uint8_t buffer[10];
  // 2^31 is 2147483648, one more than the largest 32-bit int, so the read has to fail rather than
  // return a negative size.
  uint8_t* end = CodedOutputStream::WriteVarint64ToArray(uint64_t{1} << 31, buffer);
  CodedInputStream input(buffer, static_cast<int>(end - buffer));
  int size = 0;
  EXPECT_FALSE(input.ReadVarintSizeAsInt(&size));
}

TEST(CodedInputStreamTest, EndsAndZeroTags) {
  {
    // With no input at all, tag 0 means a proper end.
    CodedInputStream input(nullptr, 0);
    EXPECT_EQ(input.ReadTag(), 0u);
    EXPECT_TRUE(input.ConsumedEntireMessage());
  }
  {
    // Here tag 0 comes from a real zero byte with 0x10 0x02 still behind it. ReadTag returns the
    // same 0 as at the end, so ConsumedEntireMessage is what tells the two apart.
    auto bytes = Bytes({0x08, 0x01, 0x00, 0x10, 0x02});
    CodedInputStream input(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(input.ReadTag(), 8u);
    uint32_t value;
    ASSERT_TRUE(input.ReadVarint32(&value));
    EXPECT_EQ(input.ReadTag(), 0u);
    EXPECT_FALSE(input.ConsumedEntireMessage());
  }
}

TEST(CodedInputStreamTest, LimitsNestAndCannotWiden) {
  auto bytes = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
  CodedInputStream input(bytes.data(), 8);
  CodedInputStream::Limit outer = input.PushLimit(4);
  EXPECT_EQ(input.BytesUntilLimit(), 4);
  CodedInputStream::Limit inner = input.PushLimit(6);  // past the enclosing limit
  EXPECT_EQ(input.BytesUntilLimit(), 4);
  uint8_t out[5];
  // Five bytes are in the buffer, but the limit allows four.
  EXPECT_FALSE(input.ReadRaw(out, 5));
  // Limits are popped innermost first, each restoring the one that was in force before its push.
  input.PopLimit(inner);
  input.PopLimit(outer);
  // Measured from the current position, so the check holds however far the failed read advanced.
  EXPECT_EQ(input.BytesUntilLimit(), 8 - input.CurrentPosition());
}

TEST(CodedInputStreamTest, SkipPastALimitStopsAtTheLimit) {
  std::vector<uint8_t> bytes(20, 7);
  // With 3-byte blocks the limit at 10 falls inside the fourth block, which covers bytes 9 to 11,
  // so the reader must stop partway through a block.
  ArrayInputStream stream(bytes.data(), 20, 3);
  CodedInputStream input(&stream);
  CodedInputStream::Limit limit = input.PushLimit(10);
  // The failed skip still moves forward, up to the limit. That leaves exactly 10 of the 20 bytes
  // for the skip after the pop.
  EXPECT_FALSE(input.Skip(15));
  EXPECT_EQ(input.CurrentPosition(), 10);
  input.PopLimit(limit);
  EXPECT_TRUE(input.Skip(10));
  EXPECT_FALSE(input.Skip(1));
  EXPECT_FALSE(input.Skip(-1));
}

TEST(CodedInputStreamTest, ReadStringPastTheLimitFailsWithoutReserving) {
  auto bytes = Bytes({'a', 'b', 'c'});
  ArrayInputStream stream(bytes.data(), 3, 1);
  CodedInputStream input(&stream);
  input.PushLimit(3);
  std::string text;
  // The claimed size is 1073741824 with three bytes available. The small capacity checked next
  // shows that the claim alone must not cause an allocation of that size.
  EXPECT_FALSE(input.ReadString(&text, 1 << 30));
  EXPECT_LT(text.capacity(), 1000u);
  EXPECT_FALSE(input.ReadString(&text, -1));
}

TEST(CodedInputStreamTest, RecursionBudgetTakesAndGivesBack) {
  CodedInputStream input(nullptr, 0);
  EXPECT_EQ(input.RecursionBudget(), 100);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(input.IncrementRecursionDepth());
  // The budget of 100 is used up, so the 101st step is refused.
  EXPECT_FALSE(input.IncrementRecursionDepth());
  // A new reader starts with its own budget of 100, and entering one level leaves 99.
  auto p = CodedInputStream(nullptr, 0).IncrementRecursionDepthAndPushLimit(0);
  EXPECT_EQ(p.second, 99);
}

TEST(CodedInputStreamTest, UnreadBytesGoBackToTheStream) {
  auto bytes = Bytes({0x08, 0x96, 0x01, 0x10, 0x01});
  // The stream hands out all five bytes as one block. The tag uses one, and destroying the reader
  // gives back the other four, hence the count of 1.
  ArrayInputStream stream(bytes.data(), 5);
  {
    CodedInputStream input(&stream);
    EXPECT_EQ(input.ReadTag(), 8u);
  }
  EXPECT_EQ(stream.ByteCount(), 1);
}

TEST(CodedOutputStreamTest, PublishedExampleAndByteCounts) {
  std::string out;
  {
    StringOutputStream stream(&out);
    CodedOutputStream coded(&stream);
    coded.WriteTag(8);
    // 150 is 0x96 0x01: the low seven bits, 0x16, with the continuation bit set, then the
    // remaining 1. With the tag byte that makes 3, and the fixed 4 and 8 bytes below bring it to
    // 15.
    coded.WriteVarint32(150);
    EXPECT_EQ(coded.ByteCount(), 3);
    coded.WriteLittleEndian32(0x04030201);
    coded.WriteLittleEndian64(0x0807060504030201ull);
    EXPECT_EQ(coded.ByteCount(), 15);
  }
  EXPECT_EQ(out, std::string("\x08\x96\x01\x01\x02\x03\x04\x01\x02\x03\x04\x05\x06\x07\x08", 15));
}

// Hands out no buffers at all.
class RefusingOutput : public ZeroCopyOutputStream {
 public:
  bool Next(void**, int*) override { return false; }
  void BackUp(int) override {}
  int64_t ByteCount() const override { return 0; }
};

TEST(CodedOutputStreamTest, RefusedBufferIsAnErrorOnlyAfterAWrite) {
  RefusingOutput output;
  CodedOutputStream coded(&output);
  // Building the writer over a stream with no buffer to give is not yet an error; it shows only
  // once a byte has nowhere to go.
  EXPECT_FALSE(coded.HadError());
  coded.WriteVarint32(1);
  EXPECT_TRUE(coded.HadError());
}

// Takes large byte strings by reference.
class AliasingOutput : public ZeroCopyOutputStream {
 public:
  // The same 8 bytes are handed out each time, so copied data is overwritten and only its count
  // survives. Data passed by reference is kept in `aliased_`, which lets a test tell the two paths
  // apart.
  bool Next(void** data, int* size) override {
    *data = buffer_;
    *size = sizeof(buffer_);
    count_ += sizeof(buffer_);
    return true;
  }
  void BackUp(int count) override { count_ -= count; }
  int64_t ByteCount() const override { return count_; }
  bool AllowsAliasing() const override { return true; }
  bool WriteAliasedRaw(const void* data, int size) override {
    aliased_.append(static_cast<const char*>(data), size);
    count_ += size;
    return true;
  }
  std::string aliased_;

 private:
  char buffer_[8];
  int64_t count_ = 0;
};

TEST(CodedOutputStreamTest, AliasingPassesLargeStringsByReference) {
  AliasingOutput output;
  std::string large(100, 'z');
  {
    CodedOutputStream coded(&output);
    coded.WriteRawMaybeAliased(large.data(), 100);
    EXPECT_TRUE(output.aliased_.empty());  // aliasing not enabled: copied
    coded.EnableAliasing(true);
    coded.WriteRawMaybeAliased(large.data(), 100);
    EXPECT_EQ(output.aliased_, large);
    // 100 copied bytes plus 100 passed by reference: both paths count.
    EXPECT_EQ(coded.ByteCount(), 200);
  }
  StringOutputStream refusing_stream(&large);
  CodedOutputStream coded(&refusing_stream);
  coded.EnableAliasing(true);  // the string stream does not allow it
  // The request to alias must fall back to copying here, not turn into an error.
  coded.WriteRawMaybeAliased("abc", 3);
  EXPECT_FALSE(coded.HadError());
}

TEST(CodedInputStreamTest, AliasingIsOffUntilEnabled) {
  uint8_t bytes[3] = {1, 2, 3};
  CodedInputStream input(bytes, 3);
  EXPECT_FALSE(input.aliasing_enabled());
  input.EnableAliasing(true);
  const void* data;
  int size;
  ASSERT_TRUE(input.GetDirectBufferPointer(&data, &size));
  // The pointer is the array itself, so the bytes are exposed in place.
  EXPECT_EQ(data, bytes);
  EXPECT_EQ(size, 3);
}

TEST(CodedOutputStreamTest, WritesSpanSmallBuffers) {
  uint8_t buffer[32] = {};
  ArrayOutputStream stream(buffer, 32, 3);
  {
    CodedOutputStream coded(&stream);
    // The ten varint bytes cover three 3-byte blocks and one byte of the fourth, so "hello" starts
    // in the middle of a block. Together they make 15 bytes.
    coded.WriteVarint64(~uint64_t{0});
    coded.WriteRaw("hello", 5);
    EXPECT_EQ(coded.ByteCount(), 15);
    EXPECT_FALSE(coded.HadError());
  }
  EXPECT_EQ(stream.ByteCount(), 15);
  CodedInputStream input(buffer, 15);
  uint64_t value;
  ASSERT_TRUE(input.ReadVarint64(&value));
  EXPECT_EQ(value, ~uint64_t{0});
  std::string text;
  ASSERT_TRUE(input.ReadString(&text, 5));
  EXPECT_EQ(text, "hello");
}

}  // namespace
}  // namespace io
}  // namespace protobuf
}  // namespace morrin
