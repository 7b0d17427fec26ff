#include "boardcheck/sndcheck/wav_header.h"

#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

static uint32_t le32(const unsigned char* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* Moves to an absolute offset; fseeko takes an off_t, 64 bits wide where sndcheck is built. */
static int seek_to(FILE* file, uint64_t offset) {
  if (offset > (uint64_t)INT64_MAX) return -1;
  return fseeko(file, (off_t)offset, SEEK_SET);
}

int wav_read_header(FILE* file, const char* path, struct wav_format* format) {
  unsigned char riff[12];
  if (fread(riff, 1, 12, file) != 12 || memcmp(riff, "RIFF", 4) != 0 ||
      memcmp(riff + 8, "WAVE", 4) != 0) {
    printf("Error: '%s' is not a riff/wave file\n", path);
    return -1;
  }
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || st.st_size < 0) return -2;
  const uint64_t file_size = (uint64_t)st.st_size;
  int have_format = 0;
  uint64_t at = 12;
  for (;;) {
    unsigned char chunk[8];
    if (at + 8 > file_size || seek_to(file, at) != 0 || fread(chunk, 1, 8, file) != 8) return -2;
    const uint64_t size = le32(chunk + 4);
    const uint64_t body = at + 8;
    if (body + size > file_size) return -2;
    if (memcmp(chunk, "data", 4) == 0) return have_format && seek_to(file, body) == 0 ? 0 : -2;
    if (memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char fmt[16];
      if (size < 16 || fread(fmt, 1, 16, file) != 16) return -2;
      format->channels = (unsigned int)(fmt[2] | (fmt[3] << 8));
      format->rate = le32(fmt + 4);
      format->bits = (unsigned int)(fmt[14] | (fmt[15] << 8));
      have_format = 1;
    }
    at = body + size + (size & 1);
  }
}
