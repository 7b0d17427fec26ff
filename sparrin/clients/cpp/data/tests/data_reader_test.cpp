#include "sparrin/clients/cpp/data/data_reader.h"

#include <string>

#include <gtest/gtest.h>

#include "sparrin/clients/cpp/data/data_writer.h"

namespace sparrin::client {
namespace {

// Hands out its bytes a few at a time, knows no length and cannot seek: the default pattern
// search runs over it.
class TrickleReader : public DataReader {
 public:
  explicit TrickleReader(std::string bytes, int64_t chunk = 3)
      : DataReader(nullptr), bytes_(std::move(bytes)), chunk_(chunk) {}

 protected:
  int64_t DoReadToBuffer(int64_t max, char* buffer) override {
    int64_t count = std::min({max, chunk_, static_cast<int64_t>(bytes_.size()) - position_});
    bytes_.copy(buffer, count, position_);
    position_ += count;
    if (position_ == static_cast<int64_t>(bytes_.size())) set_done(true);
    return count;
  }

 private:
  std::string bytes_;
  int64_t chunk_;
  int64_t position_ = 0;
};

TEST(DataReaderTest, InMemoryReadsSeeksAndEnds) {
  const std::string bytes = "0123456789";
  auto reader = NewInMemoryDataReader(bytes.data(), 10);
  EXPECT_TRUE(reader->seekable());
  EXPECT_EQ(reader->total_length(), 10);
  char buffer[16];
  EXPECT_EQ(reader->ReadToBuffer(4, buffer), 4);
  EXPECT_FALSE(reader->done());
  EXPECT_EQ(reader->ReadToBuffer(10, buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_TRUE(reader->done());
  EXPECT_EQ(reader->SetOffset(100), 10);
  EXPECT_EQ(reader->SetOffset(2), 2);
  EXPECT_FALSE(reader->done());
  std::string rest;
  EXPECT_EQ(reader->ReadToString(INT64_MAX, &rest), 8);
  EXPECT_EQ(rest, "23456789");
}

TEST(DataReaderTest, BadArgumentsSetTheStatus) {
  const std::string bytes = "abc";
  auto reader = NewInMemoryDataReader(bytes.data(), 3);
  char buffer[4];
  EXPECT_EQ(reader->ReadToBuffer(-1, buffer), 0);
  EXPECT_EQ(reader->status().error_code(), INVALID_ARGUMENT);
  EXPECT_EQ(reader->status().error_message(), "negative read");
  EXPECT_TRUE(reader->done());

  EXPECT_EQ(reader->SetOffset(-5), -1);
  EXPECT_EQ(reader->offset(), -1);
  EXPECT_EQ(reader->status().error_message(), "Negative offset: -5");
  // Nothing is read from before the bytes after a failed seek.
  EXPECT_EQ(reader->ReadToBuffer(3, buffer), 0);
  std::string out;
  EXPECT_FALSE(reader->ReadUntilPatternInclusive("b", &out));
  EXPECT_TRUE(out.empty());

  // A seek clears the error.
  EXPECT_EQ(reader->SetOffset(1), 1);
  EXPECT_TRUE(reader->ok());
  std::string text;
  EXPECT_EQ(reader->ReadToString(-1, &text), 0);
  EXPECT_EQ(reader->status().error_message(), "Invalid Argument");

  TrickleReader unseekable("xyz");
  EXPECT_EQ(unseekable.SetOffset(1), -1);
  EXPECT_EQ(unseekable.status().error_message(), "Reader cannot seek to offset");
}

TEST(DataReaderTest, InvalidReaderIsDoneWithItsStatus) {
  bool deleted = false;
  {
    auto reader = NewInvalidDataReader(Status(DATA_LOSS, "gone"), [&] { deleted = true; });
    EXPECT_TRUE(reader->done());
    EXPECT_EQ(reader->status().error_code(), DATA_LOSS);
    std::string out;
    EXPECT_EQ(reader->ReadToString(10, &out), 0);
    EXPECT_EQ(reader->SetOffset(0), -1);
    EXPECT_EQ(reader->status().error_code(), DATA_LOSS);
    EXPECT_FALSE(deleted);
  }
  EXPECT_TRUE(deleted);
}

TEST(DataReaderTest, PatternSearchFallsBackAfterPartialMatches) {
  const struct {
    const char* text;
    const char* pattern;
    const char* out;
    bool found;
  } cases[] = {
      {"aab--aab--aabab", "--aaba", "aab--aab--aaba", true},
      {"aab--aab--aabb", "--aaba", "aab--aab--aabb", false},
      {"xx\r\n\r\nbody", "\r\n\r\n", "xx\r\n\r\n", true},
      {"ababac", "abac", "ababac", true},
      {"aaab", "aab", "aaab", true},
      {"abc", "", "", true},
      {"", "x", "", false},
  };
  for (const auto& c : cases) {
    TrickleReader trickle(c.text);
    std::string out;
    EXPECT_EQ(trickle.ReadUntilPatternInclusive(c.pattern, &out), c.found) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
    EXPECT_EQ(trickle.offset(), static_cast<int64_t>(out.size()));

    std::string bytes = c.text;
    auto memory = NewInMemoryDataReader(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(memory->ReadUntilPatternInclusive(c.pattern, &out), c.found) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
  }
}

TEST(DataWriterTest, StringWriterRoundTripAndErrors) {
  std::string target = "old";
  auto writer = NewStringDataWriter(&target);
  EXPECT_TRUE(writer->Write("abc").ok());
  EXPECT_EQ(target, "abc");
  EXPECT_EQ(writer->size(), 3);
  auto reader = writer->NewDataReader();
  EXPECT_EQ(reader->total_length(), 3);
  std::string read;
  reader->ReadToString(INT64_MAX, &read);
  EXPECT_EQ(read, "abc");

  EXPECT_EQ(writer->Write(-1, "x").error_message(), "attempted negative write");
  EXPECT_TRUE(writer->ok());
  EXPECT_TRUE(writer->Write("d").ok());
  EXPECT_EQ(writer->size(), 4);
  EXPECT_TRUE(writer->Clear().ok());
  EXPECT_EQ(target, "");
  EXPECT_EQ(writer->size(), 0);
}

TEST(DataWriterTest, CopiesFromAReaderUpToItsLengthAndTakesItsError) {
  std::string bytes(10000, 'z');
  bytes[9999] = 'e';
  auto source = NewInMemoryDataReader(bytes.data(), static_cast<int64_t>(bytes.size()));
  source->SetOffset(100);
  auto writer = NewStringDataWriter();
  EXPECT_TRUE(writer->Write(source.get(), 5000).ok());
  EXPECT_EQ(writer->size(), 5000);
  EXPECT_TRUE(writer->Write(source.get(), -1).ok());
  EXPECT_EQ(writer->size(), 9900);

  auto bad = NewInvalidDataReader(Status(ABORTED, "cut"));
  auto failing = NewStringDataWriter();
  failing->Begin();
  // A reader that is done from the start copies nothing but still hands over its error.
  EXPECT_EQ(failing->Write(bad.get(), -1).error_code(), ABORTED);
  EXPECT_EQ(failing->Write("x").error_code(), ABORTED);
  auto reader = failing->NewDataReader();
  EXPECT_EQ(reader->status().error_code(), ABORTED);
  EXPECT_TRUE(reader->done());
}

TEST(DataReaderTest, OwningStringReaderKeepsItsBytes) {
  auto reader = NewInMemoryDataReaderOwningString(std::string(20000, 'q'));
  std::string out;
  EXPECT_EQ(reader->ReadToString(INT64_MAX, &out), 20000);
  EXPECT_EQ(out, std::string(20000, 'q'));
}

}  // namespace
}  // namespace sparrin::client
