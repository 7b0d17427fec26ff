// A WAV file's header walk over the bytes as a real file (the walk sizes the file with fstat):
// it answers, and on success the file stands within its bytes.
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "boardcheck/sndcheck/wav_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = [] {
    // The walk prints why it refuses a file; the runs' logs need none of that.
    if (freopen("/dev/null", "w", stdout) == nullptr) abort();
    return memfd_create("fuzz.wav", 0);
  }();
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    return 0;
  }
  // The duplicate shares the offset, which the last run left anywhere.
  if (lseek(fd, 0, SEEK_SET) != 0) return 0;
  FILE* file = fdopen(dup(fd), "rb");
  if (file == nullptr) return 0;
  wav_format format;
  if (wav_read_header(file, "fuzz.wav", &format) == 0) {
    const long at = ftell(file);
    if (at < 0 || static_cast<size_t>(at) > size) abort();
  }
  fclose(file);
  return 0;
}
