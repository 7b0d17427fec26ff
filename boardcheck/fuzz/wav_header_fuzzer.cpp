// A WAV file's header walk over the bytes as a file: it answers, and on success the file stands
// within its bytes.
#include <stdio.h>
#include <stdlib.h>

#include "boardcheck/sndcheck/wav_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  wav_format format;
  if (wav_read_header(file, "fuzz.wav", &format) == 0) {
    const long at = ftell(file);
    if (at < 0 || static_cast<size_t>(at) > size) abort();
  }
  fclose(file);
  return 0;
}
