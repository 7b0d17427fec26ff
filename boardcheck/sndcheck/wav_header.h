/* The RIFF/WAVE header of a file sndcheck plays: the "fmt " values and the walk over the chunks
 * to the first sample. Chunk sizes come from the file, so the walk is done in unsigned 64-bit
 * arithmetic, skips each odd-sized chunk's pad byte and refuses a chunk that runs past the end
 * of the file. */
#pragma once

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct wav_format {
  unsigned int channels;
  unsigned int rate;
  unsigned int bits;
};

/* Reads the header and leaves the file at the first sample of the "data" chunk. 0 and the
 * format, -1 for a file that is not RIFF/WAVE (printed), -2 for a broken chunk list. */
int wav_read_header(FILE* file, const char* path, struct wav_format* format);

#ifdef __cplusplus
}
#endif
