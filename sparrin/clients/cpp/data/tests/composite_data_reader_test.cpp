#include "sparrin/clients/cpp/data/composite_data_reader.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace sparrin::client {
namespace {

// A seekable reader that keeps its length to itself until it has read to the end.
class UnknownLengthReader : public DataReader {
 public:
  explicit UnknownLengthReader(std::string bytes) : DataReader(nullptr), bytes_(std::move(bytes)) {}
  bool seekable() const override { return true; }

 protected:
  int64_t DoReadToBuffer(int64_t max, char* buffer) override {
    int64_t count = std::min(max, static_cast<int64_t>(bytes_.size()) - offset());
    bytes_.copy(buffer, count, offset());
    if (offset() + count == static_cast<int64_t>(bytes_.size())) set_done(true);
    return count;
  }
  int64_t DoSetOffset(int64_t position) override {
    return std::min<int64_t>(position, bytes_.size());
  }

 private:
  std::string bytes_;
};

std::string ReadAll(DataReader* reader) {
  std::string out;
  reader->ReadToString(INT64_MAX, &out);
  return out;
}

TEST(CompositeDataReaderTest, LengthsAndSeeksOverKnownAndUnknownParts) {
  const std::string a = "abc", c = "wxyz";
  auto first = NewInMemoryDataReader(a.data(), 3);
  UnknownLengthReader second("12345");
  auto third = NewInMemoryDataReader(c.data(), 4);
  auto composite = NewCompositeDataReader({first.get(), &second, third.get()});
  EXPECT_EQ(composite->total_length(), -1);
  EXPECT_TRUE(composite->seekable());
  EXPECT_EQ(ReadAll(composite.get()), "abc12345wxyz");
  EXPECT_TRUE(composite->done());
  EXPECT_EQ(composite->offset(), 12);

  // The third part's start was learned by reading, so every seek lands.
  const std::pair<int64_t, const char*> seeks[] = {
      {9, "xyz"},          {1, "bc12345wxyz"}, {4, "2345wxyz"}, {8, "wxyz"},
      {0, "abc12345wxyz"}, {12, ""},           {50, ""},
  };
  for (const auto& [position, rest] : seeks) {
    int64_t expected = std::min<int64_t>(position, 12);
    EXPECT_EQ(composite->SetOffset(position), expected) << position;
    EXPECT_EQ(ReadAll(composite.get()), rest) << position;
  }
}

TEST(CompositeDataReaderTest, KnownLengthsAddUpAndEmptyIsDone) {
  auto empty = NewCompositeDataReader({});
  EXPECT_TRUE(empty->done());
  EXPECT_EQ(empty->total_length(), 0);
  EXPECT_EQ(ReadAll(empty.get()), "");

  std::vector<std::unique_ptr<DataReader>> owned;
  owned.push_back(NewInMemoryDataReaderOwningString("ab"));
  owned.push_back(NewInMemoryDataReaderOwningString(""));
  owned.push_back(NewInMemoryDataReaderOwningString("cd"));
  std::vector<DataReader*> parts = {owned[0].get(), owned[1].get(), owned[2].get()};
  auto composite = NewCompositeDataReader(parts, NewReadersDeleter(std::move(owned)));
  EXPECT_EQ(composite->total_length(), 4);
  // A forward seek past a part that was never read, then back into it.
  EXPECT_EQ(composite->SetOffset(3), 3);
  EXPECT_EQ(ReadAll(composite.get()), "d");
  EXPECT_EQ(composite->SetOffset(1), 1);
  EXPECT_EQ(ReadAll(composite.get()), "bcd");
}

TEST(CompositeDataReaderTest, APartErrorBecomesTheCompositeStatus) {
  const std::string a = "abc";
  auto first = NewInMemoryDataReader(a.data(), 3);
  auto bad = NewInvalidDataReader(Status(DATA_LOSS, "torn"));
  auto composite = NewCompositeDataReader({first.get(), bad.get()});
  EXPECT_EQ(ReadAll(composite.get()), "abc");
  EXPECT_EQ(composite->status().error_code(), DATA_LOSS);
  EXPECT_TRUE(composite->done());
}

TEST(CompositeDataReaderTest, RandomReadsAndSeeksMatchTheConcatenation) {
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> texts;
    std::string whole;
    for (size_t n = random() % 5; n > 0; --n) {
      texts.push_back(std::string(random() % 7, static_cast<char>('a' + random() % 26)));
      whole += texts.back();
    }
    std::vector<std::unique_ptr<DataReader>> owned;
    std::vector<DataReader*> parts;
    for (const std::string& text : texts) {
      if (random() % 2) {
        owned.push_back(std::make_unique<UnknownLengthReader>(text));
      } else {
        owned.push_back(NewInMemoryDataReaderOwningString(text));
      }
      parts.push_back(owned.back().get());
    }
    auto composite = NewCompositeDataReader(parts, NewReadersDeleter(std::move(owned)));
    EXPECT_EQ(ReadAll(composite.get()), whole);
    for (int step = 0; step < 10; ++step) {
      int64_t position = random() % (whole.size() + 2);
      int64_t expected = std::min<int64_t>(position, whole.size());
      ASSERT_EQ(composite->SetOffset(position), expected) << round;
      char buffer[4];
      int64_t got = composite->ReadToBuffer(random() % 4, buffer);
      EXPECT_EQ(std::string(buffer, got), whole.substr(expected, got)) << round;
    }
  }
}

}  // namespace
}  // namespace sparrin::client
