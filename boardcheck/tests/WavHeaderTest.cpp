// sndcheck's WAV header walk over crafted files: odd-sized chunks with their pad byte, chunks
// that run past the end of the file (huge, truncated), and a broken "fmt ".
#include <cstdint>
#include <stdio.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boardcheck/sndcheck/wav_header.h"

namespace {

// Writes the low byte first whatever the byte order of the host: 44100, which is 0xAC44, becomes
// 44 AC 00 00.
std::string le32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; i++) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// The size field is written as given and not compared with the body, so a case can claim more than
// it holds: chunk("LIST", 1000, "abc") is 11 bytes long. No pad byte is added after an odd body;
// the case that wants one appends it.
std::string chunk(const std::string& id, uint32_t size, const std::string& body) {
  return id + le32(size) + body;
}

// 2 channels, 44100 Hz, 16 bits, with `extra` bytes after the 16 that are read.
std::string fmt(uint32_t size = 16) {
  // The explicit length of 4 is needed because the literals hold zero bytes, where the constructor
  // without a length would stop.
  std::string body = std::string("\x01\x00\x02\x00", 4) + le32(44100) + le32(44100 * 4) +
                     std::string("\x04\x00\x10\x00", 4);
  body.resize(size, '\0');
  return chunk("fmt ", size, body);
}

// The RIFF size counts "WAVE" and the chunks, hence the 4, but not the 8 bytes of "RIFF" and the
// size field itself.
std::string riff(const std::string& chunks) {
  return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

TEST(WavHeaderTest, WalksChunksAndRefusesWhatTheFileDoesNotHold) {
  const std::string samples(8, '\x55');
  struct Case {
    const char* what;
    std::string file;
    int result;
    // The plain file gives 12 bytes of RIFF header, 24 of "fmt " and 8 of data header, so 44. The
    // odd LIST chunk adds 8 + 3 + 1 pad byte and moves it to 56.
    long data_at;  // where the file stands after a good header
  };
  const std::vector<Case> cases = {
      {"plain", riff(fmt() + chunk("data", 8, samples)), 0, 44},
      {"longer fmt", riff(fmt(18) + chunk("data", 8, samples)), 0, 46},
      {"odd chunk and its pad byte",
       riff(chunk("LIST", 3, "abc") + std::string(1, '\0') + fmt() + chunk("data", 8, samples)), 0,
       56},
      {"not RIFF", "RIFX" + le32(4) + "WAVE", -1, 0},
      {"truncated RIFF header", "RIFF" + le32(4), -1, 0},
      {"truncated chunk header", riff(fmt() + "da"), -2, 0},
      {"chunk past the end", riff(chunk("LIST", 1000, "abc") + fmt() + chunk("data", 8, samples)),
       -2, 0},
      {"size of 2^31", riff(chunk("LIST", 0x80000000u, "") + fmt() + chunk("data", 8, samples)), -2,
       0},
      {"size of 0xFFFFFFF8",
       riff(chunk("junk", 0xFFFFFFF8u, "") + fmt() + chunk("data", 8, samples)), -2, 0},
      {"data past the end", riff(fmt() + chunk("data", 4096, samples)), -2, 0},
      {"fmt too short", riff(chunk("fmt ", 8, std::string(8, '\0')) + chunk("data", 8, samples)),
       -2, 0},
      {"data before fmt", riff(chunk("data", 8, samples) + fmt()), -2, 0},
  };
  for (const Case& c : cases) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    fwrite(c.file.data(), 1, c.file.size(), file);
    // A stream that was written must be repositioned before it is read.
    rewind(file);
    struct wav_format format = {0, 0, 0};
    // EXPECT lets the loop go on to close the file and run the remaining cases; the case name
    // tells which one failed.
    EXPECT_EQ(wav_read_header(file, "crafted.wav", &format), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(ftell(file), c.data_at) << c.what;
      EXPECT_EQ(format.channels, 2u) << c.what;
      EXPECT_EQ(format.rate, 44100u) << c.what;
      EXPECT_EQ(format.bits, 16u) << c.what;
    }
    fclose(file);
  }
}

}  // namespace
