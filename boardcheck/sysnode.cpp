/*
 * Reads and writes open the node by path, make one transfer and close it again, so no descriptor
 * or offset carries over between calls.
 */
#include "boardcheck/sysnode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "boardcheck/factory_log.h"

int node_read(const char* path, char* text, int max) {
  // Emptied first, so text is a valid string even when -1 is returned.
  text[0] = '\0';
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return -1;
  const ssize_t got = read(fd, text, (size_t)max);
  close(fd);
  if (got < 0) return -1;
  text[got] = '\0';
  return (int)got;
}

int node_write(const char* path, const char* text, int length) {
  const int fd = open(path, O_RDWR | O_TRUNC);
  if (fd < 0) {
    LOGE("open %s failed[%d][%s][%d]\n", path, ERRNO_LINE);
    return -1;
  }
  const ssize_t written = write(fd, text, (size_t)length);
  close(fd);
  return written == length ? 0 : -1;
}

int node_exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}
