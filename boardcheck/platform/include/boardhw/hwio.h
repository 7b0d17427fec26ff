/* The ioctl seam of the framebuffer and input devices. On a character device it is the real
 * ioctl. On a simulated node (a regular file or FIFO) it answers the framebuffer and input
 * queries from sidecar files in a ".sim" folder beside the node, and writes each page the
 * framebuffer pans to as a PNG, so a test can see what the program shows. */
#pragma once

/* Requires: arg points to the structure the request names. Returns what ioctl returns. */
int hw_ioctl(int fd, unsigned long request, void* arg);
