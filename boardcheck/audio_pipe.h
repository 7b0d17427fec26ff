/* The audio service's control pipe, written by hwprobe's audio items and by sndcheck: text
 * commands of key=value pairs sent whole, to "/dev/pipe/mmi.audio.ctrl" or, when that cannot be
 * opened, "/data/local/media/mmi.audio.ctrl". A full pipe is waited for, within a bound, so a
 * service that stopped reading cannot hold the caller. */
#pragma once

#include <stddef.h>

#define AUDIO_PIPE "/dev/pipe/mmi.audio.ctrl"
#define AUDIO_PIPE_FALLBACK "/data/local/media/mmi.audio.ctrl"

/* How long one write waits for room in a full pipe before the command is given up. */
#define AUDIO_PIPE_WAIT_MS 1000

/* What each program logs: a write that must be tried again (errno, the write's answer), and
 * the write that ended the command early (errno, bytes written so far). */
struct audio_pipe_log {
  void (*retry)(int error, int ret);
  void (*failure)(int error, int written);
};

/* Writes the command to the first of the pipes that opens. The bytes written, the last write's
 * answer when nothing was written, or -1 when no pipe could be opened. */
int audio_pipe_write(const char* text, size_t length, const struct audio_pipe_log* log);

/* The same on the given pipe paths (NULL-terminated), for a caller with pipes of its own. */
int audio_pipe_write_to(const char* const* paths, const char* text, size_t length,
                        const struct audio_pipe_log* log);
