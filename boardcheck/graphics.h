/* Drawing straight into the display and reading the input event devices, for a boot mode with
 * no window system: a surface with a current colour, rectangles, points, text in the built-in
 * ASCII and CJK font, a flip that shows the frame; ADF display first, framebuffer second. */
#pragma once

#include <linux/input.h>
#include <stdbool.h>

struct GRSurface {
  int width;
  int height;
  int row_bytes;
  int pixel_bytes;
  unsigned char* data;
};

/* A display backend: init gives the first drawing surface (NULL on failure), flip shows the
 * drawn one and gives the next, blank turns the display off (true) or on. */
struct minui_backend {
  struct GRSurface* (*init)(struct minui_backend*);
  struct GRSurface* (*flip)(struct minui_backend*);
  void (*blank)(struct minui_backend*, bool);
  void (*exit)(struct minui_backend*);
};

struct minui_backend* open_adf(void);
struct minui_backend* open_fbdev(void);

/* Decodes the font and starts a backend: 0, or -1 when no display works. */
int gr_setup(void);

/* Screen size and the font's cells (CJK width and height, ASCII width and height). */
int gr_screen_width(void);
int gr_screen_height(void);
void gr_font_size(int* cjk_width, int* cjk_height, int* ascii_width, int* ascii_height);

/* Drawing into the current surface with the current colour. */
void gr_set_color(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
void gr_fill_rect(int x1, int y1, int x2, int y2);
void gr_draw_point(int x, int y);
void gr_clear(void);
/* y is the bottom of the text; pixels outside the surface are not drawn. */
void gr_draw_text(int x, int y, const char* text);

/* Shows the frame; the next frame starts as a copy of it unless single-buffered. */
void gr_flip(void);
void gr_set_single_buffer(bool single);
struct minui_backend* gr_backend(void);
struct GRSurface* gr_draw_surface(void);

/* Draws into the caller's surface from now on (off-screen drawing); requires gr_setup's font,
 * decoded by gr_font_init when there is no display. */
void gr_use_surface(struct GRSurface* surface);
void gr_font_init(void);

/* Decodes one UTF-8 character (up to six bytes); returns the bytes used, or 0 on a bad one. */
int utf8_decode(const char* text, unsigned int* code_point);

/* Event devices: opens every /dev/input/event*, then gives events one by one. */
int input_open_devices(void);
/* Returns the descriptor that delivered the event, or -1 (only with dont_wait). */
int input_get_event(struct input_event* event, int dont_wait);
/* Waits up to timeout_ms (-1: for ever) for one event from the devices fds[0..count). Returns the
   index of the device that gave *event, or -1 when none did. A device that hung up (POLLHUP,
   POLLERR, POLLNVAL, or a read that fails or ends) is closed and its entry set to -1, which poll
   passes over, so a removed device never wakes the caller again; with none left the call still
   waits out its time-out. */
int input_wait_event(int* fds, int count, int timeout_ms, struct input_event* event);
