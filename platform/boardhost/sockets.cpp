// Local socket client over Linux AF_UNIX sockets (abstract or file-system names).
#include <errno.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cutils/sockets.h>

int socket_local_client(const char* name, int namespace_id, int type) {
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  const size_t length = strlen(name);
  socklen_t addr_len;
  if (namespace_id == ANDROID_SOCKET_NAMESPACE_ABSTRACT) {
    if (length + 1 > sizeof(addr.sun_path)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    memcpy(addr.sun_path + 1, name, length);
    addr_len = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + length);
  } else if (namespace_id == ANDROID_SOCKET_NAMESPACE_FILESYSTEM) {
    if (length >= sizeof(addr.sun_path)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    memcpy(addr.sun_path, name, length);
    addr_len = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + length + 1);
  } else {
    errno = EINVAL;
    return -1;
  }
  const int fd = socket(AF_UNIX, type, 0);
  if (fd < 0) return -1;
  if (connect(fd, (struct sockaddr*)&addr, addr_len) < 0) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}
