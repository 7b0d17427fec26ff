// Drawing primitives, the built-in font and the input event devices.
#include "boardcheck/graphics.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "boardcheck/factory_log.h"
#include "boardcheck/font.h"

// Draws shapes and text into the surface gr_draw and reads input events through poll. gr_setup
// decodes the font and takes the first surface from ADF or, failing that, from the framebuffer;
// gr_flip hands the finished frame to that backend and goes on with the surface it gives back. The
// drawing calls share one current colour and return at once while gr_draw is NULL. The input half
// is independent of the display: input_open_devices fills a table that input_get_event polls,
// while input_wait_event works on descriptors its caller holds.
#define MAX_INPUT_DEVICES 16

// One byte per pixel, 0 or 255, row after row without padding; index order is that of
// font_code_points.
static unsigned char* glyph_bitmaps[FONT_GLYPHS];
static int font_ready;

// Red, green, blue and the blend weight: 255 replaces the pixel, 0 leaves it alone.
static unsigned char gr_current_color[4] = {255, 255, 255, 255};
static struct GRSurface* gr_draw;
static struct minui_backend* gr_active_backend;
// Added to the caller's coordinates by the drawing calls and taken off the reported screen size
// twice, once for each side.
static int overscan_offset_x;
static int overscan_offset_y;
static bool single_buffer;

static struct pollfd input_fds[MAX_INPUT_DEVICES];
static int input_count;

static int glyph_width(int glyph) {
  return glyph < FONT_ASCII_GLYPHS ? FONT_ASCII_WIDTH : FONT_CJK_WIDTH;
}

// Unpacks the run-length stream into one bitmap per glyph. The stream knows no glyph borders, so a
// run may end one cell and begin the next.
void gr_font_init(void) {
  if (font_ready) return;
  for (int g = 0; g < FONT_GLYPHS; g++) {
    glyph_bitmaps[g] = (unsigned char*)calloc((size_t)glyph_width(g) * FONT_HEIGHT, 1);
  }
  int glyph = 0;
  int filled = 0;
  for (const unsigned char* run = font_runs; *run != 0 && glyph < FONT_GLYPHS; run++) {
    const unsigned char value = (*run & 0x80) ? 255 : 0;
    int count = *run & 0x7F;
    while (count > 0 && glyph < FONT_GLYPHS) {
      const int cell = glyph_width(glyph) * FONT_HEIGHT;
      // With 600 of an ASCII cell's 630 pixels filled, a run of 100 puts 30 here and carries 70
      // into the next glyph.
      int take = cell - filled;
      if (take > count) take = count;
      memset(glyph_bitmaps[glyph] + filled, value, (size_t)take);
      filled += take;
      count -= take;
      if (filled == cell) {
        glyph++;
        filled = 0;
      }
    }
  }
  font_ready = 1;
}

int gr_setup(void) {
  gr_font_init();
  gr_active_backend = open_adf();
  if (gr_active_backend != NULL) {
    gr_draw = gr_active_backend->init(gr_active_backend);
    // A backend that gave no surface is released here, before the framebuffer one takes its place.
    if (gr_draw == NULL) gr_active_backend->exit(gr_active_backend);
  }
  if (gr_draw == NULL) {
    gr_active_backend = open_fbdev();
    gr_draw = gr_active_backend->init(gr_active_backend);
    if (gr_draw == NULL) {
      gr_active_backend = NULL;  // nothing to draw on: flips and draws do nothing
      return -1;
    }
  }
  overscan_offset_x = 0;
  overscan_offset_y = 0;
  return 0;
}

int gr_screen_width(void) { return gr_draw ? gr_draw->width - 2 * overscan_offset_x : 0; }
int gr_screen_height(void) { return gr_draw ? gr_draw->height - 2 * overscan_offset_y : 0; }

void gr_font_size(int* cjk_width, int* cjk_height, int* ascii_width, int* ascii_height) {
  *cjk_width = FONT_CJK_WIDTH;
  *cjk_height = FONT_HEIGHT;
  *ascii_width = FONT_ASCII_WIDTH;
  *ascii_height = FONT_HEIGHT;
}

void gr_set_color(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  gr_current_color[0] = r;
  gr_current_color[1] = g;
  gr_current_color[2] = b;
  gr_current_color[3] = a;
}

// Fills the surface without blending: the fourth colour byte plays no part, so even a colour with
// weight 0 clears.
void gr_clear(void) {
  if (gr_draw == NULL) return;
  const unsigned char* c = gr_current_color;
  // A grey has three equal bytes, so one memset does for the whole memory, row padding and fourth
  // pixel bytes included. Other colours go pixel by pixel and leave those bytes as they were.
  if (c[0] == c[1] && c[1] == c[2]) {
    memset(gr_draw->data, c[0], (size_t)gr_draw->height * gr_draw->row_bytes);
    return;
  }
  for (int y = 0; y < gr_draw->height; y++) {
    unsigned char* px = gr_draw->data + y * gr_draw->row_bytes;
    for (int x = 0; x < gr_draw->width; x++, px += gr_draw->pixel_bytes) {
      px[0] = c[0];
      px[1] = c[1];
      px[2] = c[2];
    }
  }
}

// Mixes the current colour into one pixel by weight/255. For example, old value 100, colour 200
// and weight 51 give (100 * 204 + 200 * 51) / 255 = 120. The fourth byte of the pixel is not
// touched.
static void blend_pixel(unsigned char* px, int weight) {
  if (weight == 255) {
    px[0] = gr_current_color[0];
    px[1] = gr_current_color[1];
    px[2] = gr_current_color[2];
    return;
  }
  for (int i = 0; i < 3; i++) {
    px[i] = (unsigned char)((px[i] * (255 - weight) + gr_current_color[i] * weight) / 255);
  }
}

// x2 and y2 are exclusive. A rectangle that reaches off the surface is dropped whole, not clipped:
// on a surface 720 wide, x2 = 720 is drawn and x2 = 721 draws nothing.
void gr_fill_rect(int x1, int y1, int x2, int y2) {
  if (gr_draw == NULL || gr_current_color[3] == 0) return;
  x1 += overscan_offset_x;
  y1 += overscan_offset_y;
  x2 += overscan_offset_x;
  y2 += overscan_offset_y;
  if (x1 < 0 || y1 < 0 || x1 >= gr_draw->width || y1 >= gr_draw->height) return;
  if (x2 < 1 || x2 > gr_draw->width || y2 < 1 || y2 > gr_draw->height) return;
  for (int y = y1; y < y2; y++) {
    unsigned char* px = gr_draw->data + y * gr_draw->row_bytes + x1 * gr_draw->pixel_bytes;
    for (int x = x1; x < x2; x++, px += gr_draw->pixel_bytes) blend_pixel(px, gr_current_color[3]);
  }
}

void gr_draw_point(int x, int y) {
  if (gr_draw == NULL || gr_current_color[3] == 0) return;
  x += overscan_offset_x;
  y += overscan_offset_y;
  if (x < 0 || y < 0 || x >= gr_draw->width || y >= gr_draw->height) return;
  blend_pixel(gr_draw->data + y * gr_draw->row_bytes + x * gr_draw->pixel_bytes,
              gr_current_color[3]);
}

int utf8_decode(const char* text, unsigned int* code_point) {
  // The smallest value that needs a sequence of each length, indexed by length. It refuses
  // overlong forms: C0 80 decodes to 0, which is below 0x80.
  static const unsigned int minimum[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
  const unsigned char* s = (const unsigned char*)text;
  if (s[0] < 0x80) {
    *code_point = s[0];
    return 1;
  }
  int length;
  unsigned int value;
  if ((s[0] & 0xE0) == 0xC0) {
    length = 2;
    value = s[0] & 0x1F;
  } else if ((s[0] & 0xF0) == 0xE0) {
    length = 3;
    value = s[0] & 0x0F;
  } else if ((s[0] & 0xF8) == 0xF0) {
    length = 4;
    value = s[0] & 0x07;
  } else if ((s[0] & 0xFC) == 0xF8) {
    length = 5;
    value = s[0] & 0x03;
  } else if ((s[0] & 0xFE) == 0xFC) {
    length = 6;
    value = s[0] & 0x01;
  } else {
    return 0;
  }
  for (int i = 1; i < length; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;  // also stops at the terminating NUL
    // Each following byte adds six bits: E4 B8 AD gives 4, then 0x138, then 0x4E2D.
    value = (value << 6) | (s[i] & 0x3F);
  }
  if (value < minimum[length]) return 0;
  *code_point = value;
  return length;
}

// Linear search, run for each character drawn. A character the font lacks gets glyph 0, so it
// still takes up room in the line.
static int find_glyph(unsigned int code_point) {
  for (int g = 0; g < FONT_GLYPHS; g++) {
    if (font_code_points[g] == code_point) return g;
  }
  return 0;
}

/* Blends one glyph with its top-left corner at (x, top); only the part on the surface is drawn,
 * so a text that runs past an edge never writes outside the pixel memory. */
static void blend_glyph(int glyph, int x, int top) {
  const int width = glyph_width(glyph);
  const unsigned char* bitmap = glyph_bitmaps[glyph];
  const unsigned char alpha = gr_current_color[3];
  for (int row = 0; row < FONT_HEIGHT; row++) {
    const int y = top + row;
    if (y < 0 || y >= gr_draw->height) continue;
    for (int col = 0; col < width; col++) {
      const int px_x = x + col;
      if (px_x < 0 || px_x >= gr_draw->width) continue;
      const int v = bitmap[row * width + col];
      // Scales the bitmap value by the colour's weight: a set pixel at weight 128 blends with 128,
      // a clear one gives 0 and is skipped.
      const int e = alpha == 255 ? v : alpha * v / 255;
      if (e == 0) continue;
      blend_pixel(gr_draw->data + y * gr_draw->row_bytes + px_x * gr_draw->pixel_bytes, e);
    }
  }
}

// Draws from left to right, moving x by each glyph's own width. A malformed sequence ends the text
// there, as its length is unknown; what came before stays drawn.
void gr_draw_text(int x, int y, const char* text) {
  if (gr_draw == NULL || !font_ready || text == NULL) return;
  x += overscan_offset_x;
  y += overscan_offset_y;
  const int top = y - FONT_HEIGHT;
  while (*text != '\0') {
    // Control bytes, line feeds included, are skipped and take no width. The cast matters where
    // char is signed: bytes from 0x80 up would count as negative and be dropped here.
    if ((unsigned char)*text < 32) {
      text++;
      continue;
    }
    unsigned int code_point;
    const int used = utf8_decode(text, &code_point);
    if (used == 0) break;
    text += used;
    if (x >= gr_draw->width) continue;  // the rest of the line is off screen
    const int glyph = find_glyph(code_point);
    blend_glyph(glyph, x, top);
    x += glyph_width(glyph);
  }
}

void gr_flip(void) {
  if (gr_active_backend == NULL) return;
  struct GRSurface* shown = gr_draw;
  gr_draw = gr_active_backend->flip(gr_active_backend);
  // Callers may redraw just part of a frame, so the next buffer must hold what is now on screen. A
  // backend that returns the same surface needs no copy.
  if (!single_buffer && gr_draw != NULL && shown != NULL && gr_draw != shown) {
    const int length = shown->width * shown->height * 4;
    LOGD("gr_flip gr_draw->data len: %d, %d IN\n\n", length, __LINE__);
    // Copied by rows because the two surfaces may differ in row_bytes; the padding is left out.
    for (int y = 0; y < shown->height; y++) {
      memcpy(gr_draw->data + y * gr_draw->row_bytes, shown->data + y * shown->row_bytes,
             (size_t)shown->width * 4);
    }
  }
}

void gr_set_single_buffer(bool single) { single_buffer = single; }
bool gr_single_buffer(void) { return single_buffer; }
struct minui_backend* gr_backend(void) {
  return gr_active_backend;
}
struct GRSurface* gr_draw_surface(void) {
  return gr_draw;
}
// Keeps the pointer alone, so the surface must outlive the drawing into it.
void gr_use_surface(struct GRSurface* surface) { gr_draw = surface; }

// Adds to the table until it is full. Nodes that cannot be opened are passed over, so 0 means that
// the directory was read, not that a device was found.
int input_open_devices(void) {
  DIR* dir = opendir("/dev/input");
  if (dir == NULL) return -1;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL && input_count < MAX_INPUT_DEVICES) {
    if (strncmp(entry->d_name, "event", 5) != 0) continue;
    char path[300];
    snprintf(path, sizeof(path), "/dev/input/%s", entry->d_name);
    const int fd = open(path, O_RDONLY);
    if (fd < 0) continue;
    input_fds[input_count].fd = fd;
    input_fds[input_count].events = POLLIN;
    input_count++;
  }
  closedir(dir);
  return 0;
}

/* One event from a device poll found ready: 1 when read, 0 when there is none yet, -1 when the
   device hung up: POLLHUP or POLLERR without data, or a read that ends or fails (a removed evdev
   node still polls readable while its reads fail with ENODEV). */
static int input_read_ready(int fd, short revents, struct input_event* event) {
  if (revents & POLLNVAL) return -1;
  // Data is looked at before the hang-up flags, so events still queued on a device that has gone
  // are delivered first.
  if (!(revents & POLLIN)) return (revents & (POLLHUP | POLLERR)) ? -1 : 0;
  const ssize_t got = read(fd, event, sizeof(*event));
  if (got == (ssize_t)sizeof(*event)) return 1;
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  return -1;
}

int input_wait_event(int* fds, int count, int timeout_ms, struct input_event* event) {
  struct pollfd ready[MAX_INPUT_DEVICES];
  if (count > MAX_INPUT_DEVICES) count = MAX_INPUT_DEVICES;
  for (int i = 0; i < count; i++) ready[i] = (struct pollfd){fds[i], POLLIN, 0};
  // A time-out and a failed poll, such as one cut short by a signal, both end as -1.
  if (poll(ready, (nfds_t)count, timeout_ms) <= 0) return -1;
  for (int i = 0; i < count; i++) {
    if (ready[i].fd < 0 || ready[i].revents == 0) continue;
    const int got = input_read_ready(ready[i].fd, ready[i].revents, event);
    // One event per call: other ready devices keep their data, and the next poll reports them
    // again.
    if (got > 0) return i;
    if (got < 0) {
      LOGE("input device %d hung up, dropped\n", fds[i]);
      close(fds[i]);
      fds[i] = -1;
    }
  }
  return -1;
}

// Fills the gap with the last entry, so the table stays dense for poll but its order changes. The
// moved entry brings its revents along.
static void input_drop_device(int i) {
  LOGE("input device %d hung up, dropped\n", input_fds[i].fd);
  close(input_fds[i].fd);
  input_fds[i] = input_fds[input_count - 1];
  input_count--;
}

int input_get_event(struct input_event* event, int dont_wait) {
  for (;;) {
    const int ready = poll(input_fds, (nfds_t)input_count, dont_wait ? 0 : -1);
    if (ready > 0) {
      for (int i = 0; i < input_count; i++) {
        const short revents = input_fds[i].revents;
        if (revents == 0) continue;
        const int got = input_read_ready(input_fds[i].fd, revents, event);
        if (got > 0) return input_fds[i].fd;
        if (got < 0) {
          input_drop_device(i);
          // Looks at this slot again: when entry 0 of 3 is dropped, entry 2 now sits in slot 0 and
          // has not been checked yet.
          i--;
        }
      }
    }
    if (dont_wait) return -1;
    // With no device left there is nothing to poll for, so the call sleeps until a signal instead
    // of spinning.
    if (input_count == 0) pause();
  }
}
