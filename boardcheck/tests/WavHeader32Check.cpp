// The WAV header walk built for 32 bits, where long is 32 bits wide as on the phone: chunk sizes
// of 2^31 and up must neither seek backwards nor loop on one chunk. Prints "N passed, N failed".
#include <stdio.h>
#include <string>

#include "boardcheck/sndcheck/wav_header.h"

namespace {

std::string le32(unsigned value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; i++) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

std::string wavWithChunk(unsigned size) {
  const std::string fmt = "fmt " + le32(16) + std::string("\x01\x00\x02\x00", 4) + le32(44100) +
                          le32(44100 * 4) + std::string("\x04\x00\x10\x00", 4);
  // A small chunk carries its body; a huge one claims what the file does not hold.
  const std::string body = size < 16 ? std::string(size, 'x') : "";
  const std::string chunks = "junk" + le32(size) + body + fmt + "data" + le32(4) + "abcd";
  return "RIFF" + le32(static_cast<unsigned>(4 + chunks.size())) + "WAVE" + chunks;
}

int result(const std::string& bytes) {
  FILE* file = tmpfile();
  if (file == nullptr) return 99;
  fwrite(bytes.data(), 1, bytes.size(), file);
  rewind(file);
  struct wav_format format;
  const int got = wav_read_header(file, "crafted.wav", &format);
  fclose(file);
  return got;
}

}  // namespace

int main() {
  int passed = 0, failed = 0;
  const struct {
    const char* what;
    unsigned size;
    int expected;
  } cases[] = {{"small chunk", 2, 0},
               {"2^31", 0x80000000u, -2},
               {"0xFFFFFFF8", 0xFFFFFFF8u, -2},
               {"0xFFFFFFE4, back to the RIFF header", 0xFFFFFFE4u, -2}};
  if (sizeof(long) != 4) {
    printf("long is %zu bytes wide here, not 4\n", sizeof(long));
    failed++;
  }
  for (const auto& c : cases) {
    const int got = result(wavWithChunk(c.size));
    if (got == c.expected) {
      passed++;
    } else {
      printf("%s: %d, not %d\n", c.what, got, c.expected);
      failed++;
    }
  }
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
