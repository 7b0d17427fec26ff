/* The ioctl seam of the framebuffer and input devices. On the phone it is the ioctl call itself.
 * Built against this machine's host library it is the real ioctl on a character device, and on
 * a simulated node (a regular file or FIFO) it answers the framebuffer and input queries from
 * sidecar files in a ".sim" folder beside the node, writing each page the framebuffer pans to as
 * a PNG, so a test can see what the program shows. */
#pragma once

#ifdef BOARDHW_HOST
#ifdef __cplusplus
extern "C" {
#endif

/* Requires: arg points to the structure the request names. Returns what ioctl returns. */
int hw_ioctl(int fd, unsigned long request, void* arg);

#ifdef __cplusplus
}
#endif
#else
#include <sys/ioctl.h>

static inline int hw_ioctl(int fd, unsigned long request, void* arg) {
  return ioctl(fd, request, arg);
}
#endif
