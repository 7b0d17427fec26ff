#include "boardcheck/audio_pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

int audio_pipe_write_to(const char* const* paths, const char* text, size_t length,
                        const struct audio_pipe_log* log) {
  int fd = -1;
  for (; *paths != NULL && fd < 0; paths++) fd = open(*paths, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t written = 0;
  ssize_t ret = 0;
  while (written < length) {
    ret = write(fd, text + written, length - written);
    if (ret > 0) {
      written += (size_t)ret;
      continue;
    }
    const int error = errno;
    if (ret < 0 && (error == EINTR || error == EAGAIN)) {
      log->retry(error, (int)ret);
      if (error == EINTR) continue;
      struct pollfd room = {fd, POLLOUT, 0};
      int ready;
      while ((ready = poll(&room, 1, AUDIO_PIPE_WAIT_MS)) < 0 && errno == EINTR) {
      }
      if (ready == 1 && (room.revents & POLLOUT)) continue;
      errno = ready == 0 ? ETIMEDOUT : EPIPE;
    }
    log->failure(errno, (int)written);
    break;
  }
  close(fd);
  return written > 0 ? (int)written : (int)ret;
}

int audio_pipe_write(const char* text, size_t length, const struct audio_pipe_log* log) {
  static const char* const kPaths[] = {AUDIO_PIPE, AUDIO_PIPE_FALLBACK, NULL};
  if (text == NULL) return -1;
  return audio_pipe_write_to(kPaths, text, length, log);
}
