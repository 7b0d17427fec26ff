/*
 * Checks file streams, readAll and LineReader against real files in a temporary directory, and
 * against a scripted stream where the size of each read must be controlled. The fixture writes the
 * files and builds their paths. linesOf drains a reader into a vector, so the line tests compare
 * whole results, while tests of failures catch the exception and compare its message.
 */
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/platform/io/FileInputStream.h"
#include "effects-framework/platform/io/IoError.h"
#include "effects-framework/platform/io/LineReader.h"
#include "testing/files/TempDir.h"

namespace plimo::platform {
namespace {

class FileStreamTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so folder_ has to stay declared before
  // directory_.
  FileStreamTest() : directory_(folder_.path()) {}

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = directory_ + "/" + name;
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // the file before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string path(const std::string& name) const { return directory_ + "/" + name; }

  static std::string hundredBytes() {
    std::string bytes;
    // Characters run from '!' to 'z' and start again after 90, so the content is printable and has
    // no newline.
    for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<char>('!' + i % 90));
    return bytes;
  }

 private:
  testsupport::TempDir folder_{"fxengine-streams"};
  std::string directory_;
};

// An in-memory stream that hands out at most `chunk` bytes per read.
class ScriptedStream : public IInputStream {
 public:
  ScriptedStream(std::string bytes, uint32_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  bool isType(const char*) const override { return false; }
  uint32_t size() override { return static_cast<uint32_t>(bytes_.size() - position_); }
  uint32_t read(void* buffer, uint32_t length) override {
    ++reads;
    // The smallest of the request, the chunk and what is left: with 6 bytes and a chunk of 5, a
    // request for 6 gets 5, then 1.
    const uint32_t count = std::min({length, chunk_, size()});
    bytes_.copy(static_cast<char*>(buffer), count, position_);
    position_ += count;
    return count;
  }
  uint32_t seek(uint32_t offset) override { return static_cast<uint32_t>(position_ = offset); }
  int reads = 0;

 private:
  std::string bytes_;
  uint32_t chunk_;
  size_t position_ = 0;
};

TEST_F(FileStreamTest, SizeIsWhatIsLeftAndReadAllTakesIt) {
  const std::string content = hundredBytes();
  FileInputStream stream(write("data.bin", content));
  EXPECT_TRUE(stream.isType("plimo.platform.FileInputStream"));
  EXPECT_FALSE(stream.isType("plimo.platform.Other"));
  EXPECT_EQ(stream.size(), 100u);
  char head[10];
  ASSERT_EQ(stream.read(head, sizeof head), 10u);
  EXPECT_EQ(std::string(head, 10), content.substr(0, 10));
  EXPECT_EQ(stream.size(), 90u);
  // readAll continues from the current position, so the ten bytes already read are missing from
  // its result.
  EXPECT_EQ(readAll(stream), content.substr(10));
  EXPECT_EQ(stream.size(), 0u);
  EXPECT_EQ(readAll(stream), "");
}

TEST_F(FileStreamTest, ShortReadsAndSeeks) {
  const std::string content = hundredBytes();
  FileInputStream stream(write("data.bin", content));
  EXPECT_EQ(stream.seek(80), 80u);
  std::vector<char> buffer(50);
  EXPECT_EQ(stream.read(buffer.data(), 50), 20u);
  EXPECT_EQ(std::string(buffer.data(), 20), content.substr(80));
  EXPECT_EQ(stream.read(buffer.data(), 50), 0u);
  EXPECT_EQ(stream.seek(0), 0u);
  EXPECT_EQ(stream.size(), 100u);

  // Seeking past the end succeeds, as fseek allows it; only size() objects. The stream stays
  // usable, which the seek to 99 shows.
  EXPECT_EQ(stream.seek(250), 250u);
  try {
    stream.size();
    FAIL() << "no exception";
  } catch (const FileIoError& error) {
    EXPECT_STREQ(error.what(), "Offset beyond file size");
  }
  EXPECT_EQ(stream.seek(99), 99u);
  EXPECT_EQ(stream.size(), 1u);
}

TEST_F(FileStreamTest, OpensLazilyAndRetriesAfterAFailedOpen) {
  const std::string missing = path("later.txt");
  FileInputStream stream(missing);  // nothing opened yet
  try {
    stream.size();
    FAIL() << "no exception";
  } catch (const FileIoError& error) {
    EXPECT_STREQ(error.what(), "Could not open");
    EXPECT_EQ(error.path(), missing);
    EXPECT_EQ(error.errorNumber(), ENOENT);
  }
  char byte;
  EXPECT_THROW(stream.read(&byte, 1), FileIoError);
  EXPECT_THROW(stream.seek(0), IoError);

  // The same stream object now finds the file, since the failed attempts left no handle behind.
  write("later.txt", "now");
  EXPECT_EQ(readAll(stream), "now");
}

TEST_F(FileStreamTest, ReadAllRefusesAShortRead) {
  // size() reports 6 but one read gives 5, and readAll does not ask a second time.
  ScriptedStream stream("abcdef", 5);
  try {
    readAll(stream);
    FAIL() << "no exception";
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "Couldn't read all of stream data");
  }
  ScriptedStream empty("", 5);
  EXPECT_EQ(readAll(empty), "");
  // With nothing left, readAll returns before it calls read.
  EXPECT_EQ(empty.reads, 0);
}

std::vector<std::string> linesOf(IInputStream& stream, uint32_t bufferSize) {
  LineReader reader(stream, bufferSize);
  // Each line is copied into a string, because the returned pointer is valid only until the next
  // call.
  std::vector<std::string> lines;
  while (const char* line = reader.readNextLine()) lines.push_back(line);
  // Asking again after the end must still give null.
  EXPECT_EQ(reader.readNextLine(), nullptr);
  return lines;
}

TEST_F(FileStreamTest, LineReaderOverFiles) {
  struct Case {
    const char* content;
    std::vector<std::string> lines;
  };
  // With the buffer of 8 used below, "abcdefg\n" fills one block exactly and "1234567" is the
  // longest line that fits. An empty line counts as a line, but a final newline does not start
  // another one.
  const Case cases[] = {
      {"ab\ncd", {"ab", "cd"}},
      {"ab\n\ncd\n", {"ab", "", "cd"}},
      {"", {}},
      {"\n", {""}},
      {"abcdefg\n1234567", {"abcdefg", "1234567"}},
      {"v 1 2\r\nf 1 2\r\n", {"v 1 2\r", "f 1 2\r"}},
      {"a\nbb\nccc\ndddd\neeeee\nffffff\n", {"a", "bb", "ccc", "dddd", "eeeee", "ffffff"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    FileInputStream stream(write("lines" + std::to_string(n++), c.content));
    EXPECT_EQ(linesOf(stream, 8), c.lines);
  }
}

TEST_F(FileStreamTest, LineReaderRefusesLinesThatDoNotFit) {
  // The last case reads "ok\nabcde" first, carries 5 bytes over and adds 3. The buffer is then
  // full without a newline, so the reader throws although the stream has no more data.
  for (const char* content : {"abcdefgh\n", "ok\nabcdefghij\n", "ok\nabcdefgh"}) {
    SCOPED_TRACE(content);
    FileInputStream stream(write("long", content));
    LineReader reader(stream, 8);
    try {
      while (reader.readNextLine()) {
      }
      FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Line too long for buffer");
    }
  }
}

TEST_F(FileStreamTest, LineReaderCarriesPartialLinesAcrossShortReads) {
  std::string content;
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    // Lengths cycle from 0 to 12, so empty lines occur and every line fits the 16-byte buffer.
    expected.push_back(std::string(i % 13, static_cast<char>('a' + i % 26)));
    content += expected.back() + "\n";
  }
  // The first three chunks are smaller than the buffer and force lines to be carried over several
  // times; with 64 the buffer size is the limit.
  for (uint32_t chunk : {1u, 3u, 7u, 64u}) {
    SCOPED_TRACE(chunk);
    ScriptedStream stream(content, chunk);
    EXPECT_EQ(linesOf(stream, 16), expected);
  }
  // One read per buffer-full when the stream delivers whole blocks.
  ScriptedStream whole(content, 1u << 20);
  EXPECT_EQ(linesOf(whole, 256).size(), expected.size());
  // At most 12 bytes are carried over, so a full read brings at least 244 new ones. The 3 covers
  // rounding up and the two empty reads behind the two null results in linesOf.
  EXPECT_LE(whole.reads, static_cast<int>(content.size() / (256 - 13)) + 3);
}

TEST_F(FileStreamTest, LineReaderStartsAtTheStreamPosition) {
  FileInputStream stream(write("skip", "header\nbody\n"));
  // "header\n" is 7 bytes long, so the reader starts at the 'b' of "body".
  stream.seek(7);
  EXPECT_EQ(linesOf(stream, 32), std::vector<std::string>{"body"});
}

}  // namespace
}  // namespace plimo::platform
