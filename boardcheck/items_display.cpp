// What the operator sees and touches: LCD colours, the touch panel's border cells and a pinch,
// the keys, the LEDs, and the vibrator with the LCD and key backlights.
#include <atomic>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <boardhw/hwio.h>

#include "boardcheck/config.h"
#include "boardcheck/factory_log.h"
#include "boardcheck/graphics.h"
#include "boardcheck/item_steps.h"
#include "boardcheck/items.h"
#include "boardcheck/modem.h"
#include "boardcheck/results.h"
#include "boardcheck/sensor.h"
#include "boardcheck/sysnode.h"
#include "boardcheck/ui.h"

#define LCD_BACKLIGHT_MAX "/sys/class/backlight/tesk_backlight/max_brightness"
#define LCD_BACKLIGHT "/sys/class/backlight/tesk_backlight/brightness"
#define KEY_BACKLIGHT_MAX "/sys/class/leds/keyboard-backlight/max_brightness"
#define KEY_BACKLIGHT "/sys/class/leds/keyboard-backlight/brightness"

static const char* const touch_device_names[] = {"msg2133_ts", "focaltech_ts", "icn85xx",
                                                 "nt11004_ts", "elan_ts",      "NVT-ts",
                                                 "goodix_ts",  "gslx680_ts",   "synaptics_dsx"};

/* --- LCD --- */

int test_lcd_start(void) {
  static const unsigned char colors[][3] = {
      {255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ui_clear_screen();
  for (const auto& c : colors) {
    ui_fill_color(c[0], c[1], c[2]);
    gr_flip();
    item_wait_ms(500);
  }
  ui_clear_screen();
  ui_show_title("> Test Lcd");
  ui_set_color(CL_WHITE);
  int row = ui_print_text(2, 0, "Test Finish!!");
  ui_set_color(CL_GREEN);
  ui_print_text(row, 0, "White/black/red/green/blue on Screen!");
  gr_flip();
  const int ret = ui_handle_button("PASS", NULL, "FAIL");
  save_result(0, ret);
  return ret;
}

/* --- Vibrator and backlight --- */

static int read_max(const char* path, const char* fmt) {
  char text[16];
  const int got = node_read(path, text, 8);
  if (got <= 0) {
    __android_log_print(ANDROID_LOG_ERROR, FACTORY_TAG, fmt, __func__, got, ERRNO_LINE);
    return 0;
  }
  return atoi(text);
}

int max_key_backlight(void) {
  return read_max(KEY_BACKLIGHT_MAX, "%s: read failed, ret=%d[%d][%s][%d]\n");
}

int max_lcd_backlight(void) {
  return read_max(LCD_BACKLIGHT_MAX, "%s:  read failed, ret=%d[%d][%s][%d]\n");
}

static void write_brightness(const char* path, int value) {
  char text[16];
  const int length = snprintf(text, sizeof(text), "%d", value);
  node_write(path, text, length);
}

void en_lcd_backlight(int value) { write_brightness(LCD_BACKLIGHT, value); }
void en_key_backlight(int value) { write_brightness(KEY_BACKLIGHT, value); }

int test_vb_bl_start(void) {
  const int key_max = max_key_backlight();
  const int lcd_max = max_lcd_backlight();
  LOGD("vazuvez key_max=%d, lcd_max=%d\n", key_max, lcd_max);
  ui_clear_screen();
  ui_show_title("> Test Vibrator & Backlight");
  int row = ui_print_text(2, 0, "The Backlight is Changing!");
  row = ui_print_text(row, 0, "Start Shaking");
  gr_flip();
  enable_vibrator(2500);
  for (int i = 0; i < 5; i++) {
    en_lcd_backlight(lcd_max >> i);
    en_key_backlight(key_max >> i);
    item_wait_ms(500);
  }
  ui_set_color(CL_GREEN);
  ui_print_text(row, 0, "Stop Shaking");
  gr_flip();
  en_lcd_backlight(lcd_max);
  en_key_backlight(0);
  const int ret = ui_handle_button("PASS", NULL, "FAIL");
  save_result(5, ret);
  save_result(4, ret);
  return ret;
}

/* --- LED --- */

static std::atomic<int> led_running;

void LedSetValue(const char* path, int value) {
  const int fd = open(path, O_RDWR | O_TRUNC);
  if (fd < 0) {
    LOGE("open %s failed! %d IN[%d][%s][%d]\n", path, value, ERRNO_LINE);
    return;
  }
  char text[16];
  const int length = snprintf(text, sizeof(text), "%d", value);
  if (write(fd, text, (size_t)length) != length)
    LOGE("write %s failed[%d][%s][%d]\n", path, ERRNO_LINE);
  close(fd);
}

static void* led_thread(void* unused) {
  (void)unused;
  static const struct {
    const char* node;
    const char* text;
    int color;
  } leds[] = {{"/sys/class/leds/blue/brightness", "The Blue LED is Blinking", CL_BLUE},
              {"/sys/class/leds/red/brightness", "The Red LED is Blinking", CL_RED},
              {"/sys/class/leds/green/brightness", "The Green LED is Blinking", CL_GREEN}};
  int cjk_w, cjk_h, ascii_w, ascii_h;
  gr_font_size(&cjk_w, &cjk_h, &ascii_w, &ascii_h);
  const int pos = text_cols / 2 - (4 * ascii_w) / (cjk_w > 0 ? cjk_w : 1) - 1;
  LOGD("vazuvez cwidth = %d,ewidth=%d,pos= %d\n", ascii_w, cjk_w, pos);
  item_wait_ms(500);
  for (int loop = 1; led_running; loop++) {
    const int which = (loop - 1) % 3;
    LOGD("get led name: %s! loop = %d!\n", leds[which].node, loop);
    LedSetValue(leds[which].node, 200);
    ui_set_color(leds[which].color);
    ui_print_text(6, pos, leds[which].text);
    gr_flip();
    item_wait_ms(500);
    LedSetValue(leds[which].node, 0);
    ui_clear_rows(6, 1);
    gr_flip();
  }
  return NULL;
}

int test_led_start(void) {
  ui_clear_screen();
  ui_show_title("> Test LED");
  ui_set_color(CL_GREEN);
  ui_print_text(2, 0, "The LED is Flickering!");
  gr_flip();
  led_running = 1;
  pthread_t thread;
  const int started = pthread_create(&thread, NULL, led_thread, NULL) == 0;
  item_wait_ms(10);
  const int ret = ui_handle_button("PASS", NULL, "FAIL");
  led_running = 0;
  if (started) pthread_join(thread, NULL);
  save_result(44, ret);
  return ret;
}

/* --- Keys --- */

int test_key_start(void) {
  long deadline = (long)time(NULL) + 20;
  ui_clear_screen();
  ui_show_title("> Test Key");
  ui_set_color(CL_GREEN);
  ui_print_text(2, 0, "Please Press the Keys!");
  for (int i = 0; i < key_count; i++) key_info[i].pressed = 0;
  int count = 0;
  int key = 0;
  int row = 4;
  for (;;) {
    row = 4;
    for (int i = 0; i < key_count; i++) {
      ui_set_color(key_info[i].pressed ? CL_GREEN : CL_RED);
      row = ui_print_text(row, 0, key_info[i].label[0] ? key_info[i].label : key_info[i].name);
    }
    gr_flip();
    if (key == KEY_WAIT_TIMEOUT || count >= key_count) break;
    key = ui_wait_key(&deadline);
    LOGD("vazuvez key = %d\n", key);
    for (int i = 0; i < key_count; i++) {
      if (key_info[i].keycode == key && !key_info[i].pressed) {
        key_info[i].pressed = 1;
        count++;
      }
    }
    LOGD("vazuvez count=%d\n", count);
  }
  LOGD("vazuvez key over\n");
  const int ret = key == KEY_WAIT_TIMEOUT ? RL_FAIL : RL_PASS;
  ui_set_color(ret == RL_PASS ? CL_GREEN : CL_RED);
  ui_print_text(row + 2, 0, ret == RL_PASS ? "Test Pass!" : "Test Fail!");
  gr_flip();
  sleep(1);
  save_result(3, ret);
  return ret;
}

/* --- Touch devices --- */

static int open_touch_device(const char* step) {
  if (sensor_dev_name[SENSOR_TS][0] == '\0') {
    __android_log_print(ANDROID_LOG_ERROR, FACTORY_TAG, "%s: vazuvez get tp event %s failed\n",
                        step, sensor_dev_name[SENSOR_TS]);
    return -1;
  }
  for (const char* name : touch_device_names) {
    const int fd = get_sensor_name(name);
    if (fd >= 0) return fd;
  }
  __android_log_print(ANDROID_LOG_ERROR, FACTORY_TAG, "%s: vazuvez open %s tp fail\n", step,
                      sensor_dev_name[SENSOR_TS]);
  return -1;
}

static int touch_axis_max(int fd, int axis, int* maximum) {
  struct input_absinfo info;
  memset(&info, 0, sizeof(info));
  if (hw_ioctl(fd, EVIOCGABS(axis), &info) < 0) return -1;
  *maximum = info.maximum;
  return 0;
}

/* The touch device with its axis maxima; on failure the fail key is queued for the item's
 * prompt and -1 returned. */
static int open_touch_with_axes(const char* step, int generation, int* max_x, int* max_y,
                                const char* absinfo_failed) {
  const int fd = open_touch_device(step);
  if (fd >= 0 && (touch_axis_max(fd, ABS_MT_POSITION_X, max_x) != 0 ||
                  touch_axis_max(fd, ABS_MT_POSITION_Y, max_y) != 0)) {
    __android_log_print(ANDROID_LOG_ERROR, FACTORY_TAG, absinfo_failed, step, ERRNO_LINE);
    close(fd);
  } else if (fd >= 0) {
    return fd;
  }
  ui_wait_prompt(generation);
  ui_push_key(2);
  return -1;
}

/* One event within a second: 1, else 0; a hung-up device is closed and *fd set to -1. */
static int next_touch_event(int* fd, struct input_event* event) {
  return input_wait_event(fd, 1, 1000, event) == 0;
}

static int scale(int raw, int size, int range) { return range > 0 ? raw * size / range : raw; }

/* --- Touch-panel border area --- */

struct area_cell {
  int left_top[2], right_top[2], left_bottom[2], right_bottom[2];
  int done;
};

static struct area_cell left_cells[11], right_cells[11], top_cells[5], bottom_cells[5];
static int rect_w, rect_h, rect_cnt;
static int tp_max_x, tp_max_y;
static std::atomic<int> tp_running;

static void set_cell(struct area_cell* cell, int x1, int y1, int x2, int y2) {
  cell->left_top[0] = x1, cell->left_top[1] = y1;
  cell->right_top[0] = x2, cell->right_top[1] = y1;
  cell->left_bottom[0] = x1, cell->left_bottom[1] = y2;
  cell->right_bottom[0] = x2, cell->right_bottom[1] = y2;
  cell->done = 0;
}

void area_rectangle_init(void) {
  const int w = gr_screen_width(), h = gr_screen_height();
  LOGD("width=%d, height=%d\n", w, h);
  LOGD("rect_w=%d, rect_h=%d\n", rect_w, rect_h);
  for (int i = 0; i < 11; i++) {
    set_cell(&left_cells[i], 0, i * rect_h, rect_w, (i + 1) * rect_h);
    set_cell(&right_cells[i], w - rect_w, i * rect_h, w - 1, (i + 1) * rect_h);
  }
  for (int i = 0; i < 5; i++) {
    set_cell(&top_cells[i], i * rect_w, 0, (i + 1) * rect_w, rect_h);
    set_cell(&bottom_cells[i], i * rect_w, 10 * rect_h, (i + 1) * rect_w, 11 * rect_h);
  }
  top_cells[0].done = 1;
  bottom_cells[0].done = 1;
  ui_set_color(CL_RED);
  ui_draw_line(0, 0, 0, h);
  ui_draw_line(rect_w, 0, rect_w, h);
  ui_draw_line(w - rect_w, 0, w - rect_w, h);
  ui_draw_line(w - 1, 0, w - 1, h);
  for (int i = 0; i < 11; i++) {
    ui_draw_line(0, left_cells[i].left_top[1], rect_w, left_cells[i].left_top[1]);
    ui_draw_line(w - rect_w, right_cells[i].left_top[1], w - 1, right_cells[i].left_top[1]);
  }
  ui_draw_line(rect_w, 0, w - rect_w, 0);
  ui_draw_line(0, rect_h, w, rect_h);
  ui_draw_line(0, 10 * rect_h, w, 10 * rect_h);
  ui_draw_line(0, 11 * rect_h, w, 11 * rect_h);
  for (int i = 0; i < 5; i++) {
    ui_draw_line(top_cells[i].left_top[0], 0, top_cells[i].left_top[0], rect_h);
    ui_draw_line(bottom_cells[i].left_top[0], 10 * rect_h, bottom_cells[i].left_top[0],
                 11 * rect_h);
  }
  rect_cnt = 4;
  gr_flip();
}

static void outline_cell(const struct area_cell* cell) {
  ui_set_color(CL_GREEN);
  ui_draw_line(cell->left_top[0], cell->left_top[1], cell->right_top[0], cell->right_top[1]);
  ui_draw_line(cell->right_top[0], cell->right_top[1], cell->right_bottom[0],
               cell->right_bottom[1]);
  ui_draw_line(cell->right_bottom[0], cell->right_bottom[1], cell->left_bottom[0],
               cell->left_bottom[1]);
  ui_draw_line(cell->left_bottom[0], cell->left_bottom[1], cell->left_top[0], cell->left_top[1]);
}

void area_rectangle_check(int x, int y) {
  const int w = gr_screen_width(), h = gr_screen_height();
  if (x < 0 || y < 0 || x >= w || y >= h) return;
  struct area_cell* cell = NULL;
  if (x <= rect_w) {
    if (y / rect_h <= 10) cell = &left_cells[y / rect_h];
  } else if (x >= w - rect_w) {
    if (y / rect_h <= 10) cell = &right_cells[y / rect_h];
  } else {
    const int c = x / rect_w;
    if (c <= 4) {
      if (y <= rect_h) {
        cell = &top_cells[c];
      } else if (y >= 10 * rect_h && y <= 11 * rect_h) {
        cell = &bottom_cells[c];
      }
    }
  }
  if (cell != NULL && !cell->done) {
    cell->done = 1;
    outline_cell(cell);
    rect_cnt++;
    LOGD("rect_cnt=%d\n", rect_cnt);
  }
  if (rect_cnt >= 32) ui_push_key(1);
}

static void* tp_thread(void* arg) {
  const int generation = (int)(intptr_t)arg;
  int fd = open_touch_with_axes(__func__, generation, &tp_max_x, &tp_max_y,
                                "%s: vazuvez can not get absinfo\n");
  if (fd < 0) return NULL;
  LOGD("vazuvez tp_width=%d, tp_height=%d\n", tp_max_x, tp_max_y);
  const int w = gr_screen_width(), h = gr_screen_height();
  const int near_x = (rect_w + 1) / 2, near_y = (rect_h + 1) / 2;
  int cur_x = 0, cur_y = 0, last_x = 0, last_y = 0;
  while (tp_running) {
    struct input_event event;
    if (!next_touch_event(&fd, &event)) continue;
    if (event.type != EV_ABS) continue;
    if (event.code == ABS_MT_POSITION_X) {
      cur_x = scale(event.value, w, tp_max_x);
    } else if (event.code == ABS_MT_POSITION_Y) {
      cur_y = scale(event.value, h, tp_max_y);
      if (abs(cur_x - last_x) < near_x && abs(cur_y - last_y) < near_y) continue;
      if (last_x != 0 && last_y != 0) {
        ui_set_color(CL_WHITE);
        ui_draw_line(last_x, last_y, cur_x, cur_y);
        area_rectangle_check(cur_x, cur_y);
        gr_flip();
      }
      last_x = cur_x;
      last_y = cur_y;
    }
  }
  ui_push_key(2);
  close(fd);
  return NULL;
}

int test_tp_start(void) {
  const int w = gr_screen_width(), h = gr_screen_height();
  rect_w = w / 5;
  rect_h = h / 11;
  tp_max_x = w;
  tp_max_y = h;
  soft_buttons_off = 1;
  gr_set_single_buffer(true);
  ui_clear_screen();
  area_rectangle_init();
  tp_running = 1;
  pthread_t thread;
  const int started =
      pthread_create(&thread, NULL, tp_thread, (void*)(intptr_t)ui_prompt_generation()) == 0;
  int key;
  do {
    key = ui_wait_button(NULL, NULL, NULL);
  } while (key != KEY_VOLUMEDOWN && key != KEY_VOLUMEUP && key != KEY_POWER);
  tp_running = 0;
  if (started) pthread_join(thread, NULL);
  if (key == KEY_POWER) save_result(1, RL_FAIL);
  if (key == KEY_VOLUMEDOWN) save_result(1, RL_PASS);
  soft_buttons_off = 0;
  gr_set_single_buffer(false);
  return key;
}

/* --- Pinch --- */

static int pinch_s;
static int pinch_phase;
static int square1[2], square2[2];
static std::atomic<int> multi_running;

static void draw_square(const int centre[2]) {
  gr_fill_rect(centre[0] - pinch_s, centre[1] - pinch_s, centre[0] + pinch_s, centre[1] + pinch_s);
}

void draw_pinch_squares(const int a[2], const int b[2]) {
  ui_fill_color(33, 16, 28);
  ui_clear_screen();
  ui_show_title("> Test Multi TP");
  ui_set_color(CL_GREEN);
  ui_print_text(2, 0, "Narrow the Colors, Please!");
  ui_set_color(CL_YELLOW);
  draw_square(a);
  draw_square(b);
  gr_flip();
}

static int within(const int p[2], const int centre[2], int reach) {
  return abs(p[0] - centre[0]) < reach && abs(p[1] - centre[1]) < reach;
}

static void* multitouch_thread(void* arg) {
  const int generation = (int)(intptr_t)arg;
  const int w = gr_screen_width(), h = gr_screen_height();
  int max_x = w, max_y = h;
  int fd = open_touch_with_axes(__func__, generation, &max_x, &max_y,
                                "%s: vazuvez can not get absinfo[%d][%s][%d]\n");
  if (fd < 0) return NULL;
  LOGD("vazuvez [%s]tp width=%d, height=%d\n", sensor_dev_name[SENSOR_TS], max_x, max_y);
  const int target1[2] = {w - h / 8, h / 4};
  const int target2[2] = {h / 8, h - h / 8};
  int cur[2] = {0, 0}, last[2] = {0, 0};
  int cand1[2] = {0, 0}, cand2[2] = {0, 0};
  int seen1 = 0, seen2 = 0, x_seen = 0;
  while (multi_running) {
    struct input_event event;
    if (!next_touch_event(&fd, &event)) continue;
    if (event.type == EV_SYN) {
      x_seen = 0;
      if (event.code == SYN_REPORT) LOGD("vazuvez SYN_RP:%d\n\n", event.value);
      if (event.code == SYN_MT_REPORT) LOGD("vazuvez SYN_MT_RP:%d\n\n", event.value);
      continue;
    }
    if (event.type != EV_ABS) continue;
    if (event.code == ABS_MT_POSITION_X) {
      cur[0] = scale(event.value, w, max_x);
      x_seen = 1;
      continue;
    }
    if (event.code != ABS_MT_POSITION_Y) {
      x_seen = 0;
      continue;
    }
    cur[1] = scale(event.value, h, max_y);
    if (x_seen && last[0] != 0 && last[1] != 0) {
      if (pinch_phase == 0) {
        if (abs(last[0] - cur[0]) > w - 3 * (h / 8) && abs(last[1] - cur[1]) > h / 2 &&
            (within(last, target1, pinch_s) || within(last, target2, pinch_s)) &&
            (within(cur, target1, pinch_s) || within(cur, target2, pinch_s))) {
          square1[0] = last[0], square1[1] = last[1];
          square2[0] = cur[0], square2[1] = cur[1];
          draw_pinch_squares(square1, square2);
          LOGD("vazuvezhhl cur:%0x-%0x,last:%0x-%0x \n\n", cur[0], cur[1], last[0], last[1]);
          pinch_phase = 1;
        }
      } else {
        if (within(cur, square1, 2 * pinch_s)) {
          cand1[0] = cur[0], cand1[1] = cur[1], seen1 = 1;
        } else if (within(cur, square2, 2 * pinch_s)) {
          cand2[0] = cur[0], cand2[1] = cur[1], seen2 = 1;
        }
        if (seen1 && seen2) {
          draw_pinch_squares(cand1, cand2);
          square1[0] = cand1[0], square1[1] = cand1[1];
          square2[0] = cand2[0], square2[1] = cand2[1];
          seen1 = seen2 = 0;
          if (abs(square1[0] - square2[0]) < 4 * pinch_s &&
              abs(square1[1] - square2[1]) < 8 * pinch_s) {
            ui_set_color(CL_WHITE);
            ui_print_text(h / 140, w / 36 - 5, "Test Pass!");
            gr_flip();
            sleep(1);
            ui_push_key(1);
          }
          LOGD("vazuvezhhl draw_point1:%0x-%0x,draw_point2:%0x-%0x \n\n", square1[0], square1[1],
               square2[0], square2[1]);
        }
      }
    }
    last[0] = cur[0], last[1] = cur[1];
  }
  ui_push_key(2);
  close(fd);
  return NULL;
}

int test_multi_tp_start(void) {
  const int w = gr_screen_width(), h = gr_screen_height();
  pinch_s = h / 16;
  square1[0] = w - h / 8, square1[1] = h / 4;
  square2[0] = h / 8, square2[1] = h - h / 8;
  pinch_phase = 0;
  soft_buttons_off = 1;
  gr_set_single_buffer(true);
  draw_pinch_squares(square1, square2);
  multi_running = 1;
  pthread_t thread;
  const int started = pthread_create(&thread, NULL, multitouch_thread,
                                     (void*)(intptr_t)ui_prompt_generation()) == 0;
  const int ret = ui_handle_button(NULL, NULL, NULL);
  multi_running = 0;
  soft_buttons_off = 0;
  gr_set_single_buffer(false);
  if (started) pthread_join(thread, NULL);
  save_result(2, ret);
  return ret;
}
