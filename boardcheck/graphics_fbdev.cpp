// Framebuffer backend: double-buffered by panning when the device holds two pages, otherwise
// drawn in memory and copied on each flip.
#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "boardcheck/graphics.h"
#include "boardhw/hwio.h"

// Shows frames on the Linux framebuffer device. fbdev_init maps the device memory and picks one of
// two ways: with room for two pages, drawing goes to the hidden page and a flip pans to it;
// otherwise drawing goes to a heap surface that a flip copies to the screen. The state is
// file-wide, so there is one framebuffer at a time. The screen settings read at init are kept,
// because later pans send them back with a new offset.
#define FB_DEVICE "/dev/graphics/fb0"

bool gr_single_buffer(void);

// The two pages of the mapping; the second is filled in when double_buffered is set.
static struct GRSurface gr_framebuffer[2];
static struct GRSurface* gr_memory_surface;
static bool double_buffered;
// The page on screen, 0 or 1. It stays put while single buffering is on.
static int displayed_buffer;
static struct fb_var_screeninfo vi;
static int fb_fd = -1;

static void fbdev_blank(struct minui_backend*, bool blank) {
  // The request takes the blank mode itself as its argument, not a pointer to it, hence the casts.
  if (hw_ioctl(fb_fd, FBIOBLANK, (void*)(long)(blank ? FB_BLANK_POWERDOWN : FB_BLANK_UNBLANK)) <
      0) {
    perror("ioctl(): blank");
  }
}

// Pans to page n by moving the visible window down the memory: with 1280 rows, page 1 is yoffset
// 1280 in a virtual height of 2560. Does nothing without a second page.
static void set_displayed_framebuffer(unsigned n) {
  if (n > 1 || !double_buffered) return;
  vi.yres_virtual = gr_framebuffer[0].height * 2;
  vi.yoffset = n * gr_framebuffer[0].height;
  vi.bits_per_pixel = gr_framebuffer[0].pixel_bytes * 8;
  if (hw_ioctl(fb_fd, FBIOPUT_VSCREENINFO, &vi) < 0) perror("active fb swap failed");
  if (!gr_single_buffer()) displayed_buffer = (int)n;
}

/* The drawing code writes 4 bytes per pixel, red, green, blue and one untouched; any other layout
 * would be drawn wrong or past the end of each row. */
static bool drawable_format(const struct fb_var_screeninfo* var,
                            const struct fb_fix_screeninfo* fix) {
  // The row check keeps drawing inside a row (720 pixels need at least 2880 bytes), and the last
  // one keeps a whole page inside the mapping.
  return var->bits_per_pixel == 32 && var->red.offset == 0 && var->red.length == 8 &&
         var->green.offset == 8 && var->green.length == 8 && var->blue.offset == 16 &&
         var->blue.length == 8 && var->xres > 0 && var->yres > 0 &&
         fix->line_length >= var->xres * 4 && (size_t)fix->line_length * var->yres <= fix->smem_len;
}

static struct GRSurface* fbdev_init(struct minui_backend* backend) {
  const int fd = open(FB_DEVICE, O_RDWR);
  if (fd < 0) {
    perror("cannot open fb0");
    return NULL;
  }
  struct fb_fix_screeninfo fi;
  if (hw_ioctl(fd, FBIOGET_FSCREENINFO, &fi) < 0) {
    perror("failed to get fb0 info");
    close(fd);
    return NULL;
  }
  if (hw_ioctl(fd, FBIOGET_VSCREENINFO, &vi) < 0) {
    perror("failed to get fb0 info");
    close(fd);
    return NULL;
  }
  fprintf(stderr,
          "fb0 reports (possibly inaccurate):\n  vi.bits_per_pixel = %d\n"
          "  vi.red.offset   = %3d   .length = %3d\n  vi.green.offset = %3d   .length = %3d\n"
          "  vi.blue.offset  = %3d   .length = %3d\n",
          vi.bits_per_pixel, vi.red.offset, vi.red.length, vi.green.offset, vi.green.length,
          vi.blue.offset, vi.blue.length);
  if (!drawable_format(&vi, &fi)) {
    fprintf(stderr, "framebuffer format not supported: %d bits per pixel, %d bytes per row\n",
            vi.bits_per_pixel, fi.line_length);
    close(fd);
    return NULL;
  }
  void* bits = mmap(NULL, fi.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (bits == MAP_FAILED) {
    perror("failed to mmap framebuffer");
    close(fd);
    return NULL;
  }
  // Clears the whole memory, so a second page holds no old picture when it is first shown.
  memset(bits, 0, fi.smem_len);
  gr_framebuffer[0].width = (int)vi.xres;
  gr_framebuffer[0].height = (int)vi.yres;
  gr_framebuffer[0].row_bytes = (int)fi.line_length;
  gr_framebuffer[0].pixel_bytes = (int)vi.bits_per_pixel / 8;
  gr_framebuffer[0].data = (unsigned char*)bits;
  // Must be set before the pan and the blanking below, which use it.
  fb_fd = fd;
  struct GRSurface* draw;
  // At 2880 bytes per row and 1280 rows a page takes 3686400 bytes, so panning needs at least
  // 7372800.
  if ((size_t)vi.yres * fi.line_length * 2 <= fi.smem_len) {
    double_buffered = true;
    gr_framebuffer[1] = gr_framebuffer[0];
    gr_framebuffer[1].data = gr_framebuffer[0].data + (size_t)vi.yres * fi.line_length;
    // Page 0 is put on screen below, so drawing starts on page 1.
    draw = &gr_framebuffer[1];
  } else {
    double_buffered = false;
    gr_memory_surface = (struct GRSurface*)malloc(sizeof(struct GRSurface));
    if (gr_memory_surface != NULL) {
      *gr_memory_surface = gr_framebuffer[0];
      // Same row length as the screen, padding included, so that a flip can copy it in one piece.
      gr_memory_surface->data = (unsigned char*)calloc((size_t)vi.yres * fi.line_length, 1);
    }
    if (gr_memory_surface == NULL || gr_memory_surface->data == NULL) {
      perror("failed to allocate in-memory surface");
      return NULL;
    }
    draw = gr_memory_surface;
  }
  set_displayed_framebuffer(0);
  printf("framebuffer: %d (%d x %d)\n", fb_fd, draw->width, draw->height);
  fbdev_blank(backend, true);
  fbdev_blank(backend, false);
  return draw;
}

// With page 0 shown, a flip pans to page 1 and returns page 0 for drawing. In single buffering
// displayed_buffer stays 0, so both the pan and the returned surface are page 1, and drawing lands
// on the visible page.
static struct GRSurface* fbdev_flip(struct minui_backend*) {
  if (double_buffered) {
    const int drawing = 1 - displayed_buffer;
    set_displayed_framebuffer((unsigned)drawing);
    return &gr_framebuffer[1 - displayed_buffer];
  }
  memcpy(gr_framebuffer[0].data, gr_memory_surface->data,
         (size_t)gr_memory_surface->height * gr_memory_surface->row_bytes);
  return gr_memory_surface;
}

static void fbdev_exit(struct minui_backend*) {
  close(fb_fd);
  fb_fd = -1;
  if (gr_memory_surface != NULL) {
    free(gr_memory_surface->data);
    free(gr_memory_surface);
    // Cleared so that another exit does not free the surface twice.
    gr_memory_surface = NULL;
  }
}

// Static, unlike the ADF backend, so exit does not free it. The order of the functions must match
// the members of minui_backend.
static struct minui_backend fbdev_backend = {fbdev_init, fbdev_flip, fbdev_blank, fbdev_exit};

struct minui_backend* open_fbdev(void) {
  return &fbdev_backend;
}
