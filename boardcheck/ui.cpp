// Text UI: screen layout, menus with pages, soft buttons, the key queue, the input thread and
// the translation of touches into key codes.
#include "boardcheck/ui.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "boardcheck/config.h"
#include "boardcheck/factory_log.h"
#include "boardcheck/graphics.h"
#include "boardhw/hwio.h"

// Drawing and touch share this height: build_virtual_keys lays its row zones with it and
// draw_screen_locked paints the rows with it, so the two stay aligned. Text baselines inside a row
// are separate constants and do not follow a change here.
#define MENU_ROW_HEIGHT 70
#define TEXT_LINE_HEIGHT 35
#define CHAR_WIDTH 18
#define WIDE_CHAR_WIDTH 29
// Row 0 of the menu array stays empty because the heading takes that place on the screen, so at
// most 47 items are loaded at a time.
#define MENU_MAX_ROWS 48
#define MENU_ROW_BYTES 64
#define KEY_QUEUE_MAX 256
#define KEY_CODE_MAX 768
#define TOUCH_SLOTS 8
#define VIRTUAL_KEYS_MAX 32

int text_tp_rows;
// Menu rows on one page. It equals text_tp_rows, the number of rows with a touch zone, unless the
// screen has room for more than 48.
int page_num;
int text_rows;
int text_cols;
int page_shown;
// Paging state that load_menu reads: 0 for a menu without paging, 1 after wrapping to the first
// page, 2 for a page followed by more items, 3 for the last page. With 0 or 1 items load from the
// start, otherwise from page_num * page_shown.
int menu_change;
std::atomic<int> pass_hidden;
std::atomic<int> soft_buttons_off;
int pass_locked;

static int screen_w;
static int screen_h;

// Guards the menu rows, the selection and the two visibility flags, and is held through gr_flip so
// that a half-drawn menu is not shown. No function here takes it together with key_queue_mutex;
// keep it so, or fix one order for both.
static pthread_mutex_t ui_mutex = PTHREAD_MUTEX_INITIALIZER;
static char menu_heading[MENU_ROW_BYTES];
static char menu[MENU_MAX_ROWS][MENU_ROW_BYTES];
static int menu_items;
static int menu_sel;
static int show_menu;
static const int menu_top = 1;
// Starts at 0, so menus stay blank and ui_show_menu ignores keys until ui_set_text_visible turns
// text on.
static int show_text;

// Guards the queue and prompt_generation, which the input thread, the prompting thread and helper
// threads all use.
static pthread_mutex_t key_queue_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t key_queue_cond = PTHREAD_COND_INITIALIZER;
static int key_queue[KEY_QUEUE_MAX];
static int key_queue_len;
static char key_pressed[KEY_CODE_MAX];
static int prompt_generation;
static pthread_cond_t prompt_cond = PTHREAD_COND_INITIALIZER;
static int rel_sum;

struct virtual_key {
  int code;
  int centerx, centery;
  int width, height;
};

// Touch state of one input device, found by its descriptor. The saw_ fields describe the current
// report and are cleared at SYN_REPORT, while x, y, begun and contact_reports last across reports.
struct touch_slot {
  int fd;
  int touch;
  int x_range, y_range;
  int x, y;
  int begin_x, begin_y;
  int saw_x, saw_y;
  int saw_tracking_id, last_tracking_id, other_slot_after;
  int contact_reports;
  int fingers;
  int slot;
  int begun;
  struct virtual_key vkeys[VIRTUAL_KEYS_MAX];
  int vkey_count;
};

static struct touch_slot touch_slots[TOUCH_SLOTS];
static int touch_slots_ready;

/* --- Colours and drawing helpers --- */

void ui_set_color(int code) {
  switch (code) {
    case 0:
    case 7:
      gr_set_color(255, 255, 255, 255);
      break;
    case 1:
      gr_set_color(0, 0, 0, 255);
      break;
    case 2:
      gr_set_color(255, 0, 0, 255);
      break;
    case 3:
      gr_set_color(0, 0, 255, 255);
      break;
    case 4:
      gr_set_color(0, 255, 0, 255);
      break;
    case 5:
      gr_set_color(255, 255, 0, 255);
      break;
    case 6:
      gr_set_color(33, 16, 28, 255);
      break;
    case 8:
      gr_set_color(62, 30, 51, 255);
      break;
    case 9:
      gr_set_color(235, 214, 228, 255);
      break;
    case 10:
      gr_set_color(201, 143, 182, 255);
      break;
    case 11:
      gr_set_color(17, 9, 14, 255);
      break;
    // An unknown code draws in black rather than keeping whatever colour was set before.
    default:
      gr_set_color(0, 0, 0, 255);
      break;
  }
}

void ui_fill_color(int r, int g, int b) {
  gr_set_color((unsigned char)r, (unsigned char)g, (unsigned char)b, 255);
  gr_fill_rect(0, 0, gr_screen_width(), gr_screen_height());
}

void ui_clear_screen(void) {
  ui_set_color(CL_SCREEN_BG);
  gr_fill_rect(0, 0, gr_screen_width(), gr_screen_height());
}

void ui_show_title(const char* text) {
  ui_set_color(CL_TITLE_BG);
  gr_fill_rect(0, 0, gr_screen_width(), MENU_ROW_HEIGHT);
  ui_set_color(CL_TITLE_FG);
  gr_draw_text(0, 17 + TEXT_LINE_HEIGHT, text);
}

void ui_draw_line(int x1, int y1, int x2, int y2) {
  const int dx = abs(x2 - x1), dy = abs(y2 - y1);
  // One point per step along the longer axis leaves no gaps. From (0,0) to (4,2) there are 4 steps
  // and the points (0,0), (1,0), (2,1), (3,1), (4,2). When both ends coincide, steps is 0 and the
  // division is skipped for a single point.
  const int steps = dx > dy ? dx : dy;
  for (int i = 0; i <= steps; i++) {
    const int x = steps ? x1 + (x2 - x1) * i / steps : x1;
    const int y = steps ? y1 + (y2 - y1) * i / steps : y1;
    gr_draw_point(x, y);
  }
}

// The buttons are squares of h / 8 at the bottom edge, with c as half a side. build_virtual_keys
// uses the same geometry for the touch zones, so a button moved here must be moved there too. The
// caller has to flip the screen.
void ui_draw_buttons(const char* pass, const char* next, const char* fail) {
  const int w = gr_screen_width(), h = gr_screen_height();
  const int c = h / 16;
  const int baseline = h - h / 16 + 17;
  if (pass != NULL) {
    ui_set_color(CL_GREEN);
    gr_fill_rect(0, h - h / 8, h / 8, h);
    ui_set_color(CL_WHITE);
    gr_draw_text(c - 29, baseline, pass);
  } else if (pass_hidden) {
    // Paints over a pass button left on the screen by an earlier prompt; show_buttons passes NULL
    // for the label while pass_hidden is set.
    ui_set_color(CL_SCREEN_BG);
    gr_fill_rect(0, h - h / 8, h / 8, h);
  }
  if (fail != NULL) {
    ui_set_color(CL_RED);
    gr_fill_rect(w - h / 8, h - h / 8, w, h);
    ui_set_color(CL_WHITE);
    gr_draw_text(w + c - h / 8 - 29, baseline, fail);
  }
  if (next != NULL) {
    ui_set_color(CL_BLUE);
    gr_fill_rect(w / 2 - c, h - h / 8, w / 2 + c, h);
    const size_t length = strlen(next);
    // strlen counts bytes, not characters. A label of 15 bytes starts 72 pixels left of the
    // centre, one of 9 bytes 43, and any other length 29.
    const int x = length == 15 ? w / 2 - 72 : length == 9 ? w / 2 - 43 : w / 2 - 29;
    ui_set_color(CL_WHITE);
    gr_draw_text(x, baseline, next);
  }
}

// Wraps by character count, not by words or line breaks. One byte of 0x80 or above anywhere in the
// text shortens every line by 10: at a width of 1080 that is 49 characters instead of 59. An empty
// text draws nothing and returns row unchanged.
int ui_print_text(int row, int col, const char* text) {
  const int w = gr_screen_width();
  int all_single = 1;
  for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
    if (*p >= 0x80) all_single = 0;
  }
  int per_line = (w - 9) / CHAR_WIDTH;
  if (!all_single) per_line -= 10;
  if (per_line < 1) per_line = 1;
  const char* p = text;
  while (*p) {
    char line[256];
    size_t length = 0;
    int taken = 0;
    while (*p && taken < per_line) {
      size_t seq = 1;
      const unsigned char lead = (unsigned char)*p;
      // The leading one bits of a UTF-8 lead byte give the length of its sequence, so 0xE4
      // (11100100) takes 3 bytes. Copying whole sequences keeps a character from being split
      // between two rows.
      if ((lead & 0xC0) == 0xC0) {
        seq = 0;
        for (unsigned char bit = 0x80; lead & bit; bit >>= 1) seq++;
      }
      // The check comes before the copy and leaves a byte for the terminator; what does not fit
      // goes on the next row.
      if (length + seq >= sizeof(line)) break;
      for (size_t i = 0; i < seq && *p; i++) line[length++] = *p++;
      taken++;
    }
    line[length] = '\0';
    if (length == 0) break;
    gr_draw_text(col * CHAR_WIDTH, TEXT_LINE_HEIGHT * (row - 1) + 69, line);
    row++;
  }
  return row;
}

void ui_clear_rows(int row, int count) {
  ui_set_color(CL_SCREEN_BG);
  // Row n covers the 35 pixels from 35 * (n - 2) + 70, which holds the baseline used by
  // ui_print_text. Clearing 3 rows from row 2 fills y from 70 to 175.
  gr_fill_rect(0, TEXT_LINE_HEIGHT * (row - 2) + MENU_ROW_HEIGHT, gr_screen_width(),
               TEXT_LINE_HEIGHT * (row + count - 2) + MENU_ROW_HEIGHT);
}

// Splits at the first match only: "a:b:c" with ':' gives "b:c". Without a match out becomes an
// empty string and the result is -1.
int copy_after_char(const char* text, char c, char* out) {
  const char* found = strchr(text, c);
  if (found == NULL) {
    out[0] = '\0';
    return -1;
  }
  strcpy(out, found + 1);
  return 0;
}

/* --- Menu drawing --- */

static int line_color(const char* line) {
  // Only text after the first colon counts, so an item whose own name contains PASS stays white.
  // PASS is looked for before FAIL and wins when both occur.
  const char* after = strchr(line, ':');
  if (after != NULL) {
    if (strstr(after + 1, "PASS") != NULL) return CL_GREEN;
    if (strstr(after + 1, "FAIL") != NULL) return CL_RED;
  }
  return CL_WHITE;
}

/* Requires: ui_mutex held. */
static void draw_screen_locked(void) {
  const int w = gr_screen_width();
  ui_clear_screen();
  if (!show_text || !show_menu) return;
  ui_show_title(menu_heading);
  const int r = page_num > 0 ? menu_sel % page_num : 0;
  ui_set_color(CL_MENU_HL_BG);
  // The highlight bar goes down before the text, which would otherwise be painted over.
  gr_fill_rect(0, (r + 1) * MENU_ROW_HEIGHT, w, (r + 1) * MENU_ROW_HEIGHT + 71);
  int drawn = 0;
  for (int j = menu_top; j < menu_top + menu_items && j - menu_top < page_num; j++) {
    // An empty row is counted before it is skipped, so it keeps its place and the closing line
    // stays below the last row. With 3 rows drawn, that line is at y = 280.
    drawn++;
    if (menu[j][0] == '\0') continue;
    ui_set_color(j - menu_top == r ? CL_MENU_HL_FG : line_color(menu[j]));
    gr_draw_text(0, j * MENU_ROW_HEIGHT + 52, menu[j]);
  }
  ui_set_color(CL_WHITE);
  const int line_y = (drawn + 1) * MENU_ROW_HEIGHT;
  gr_fill_rect(0, line_y, w, line_y + 1);
  ui_draw_buttons(NULL, "Next", "Back");
}

void ui_redraw(void) {
  pthread_mutex_lock(&ui_mutex);
  draw_screen_locked();
  gr_flip();
  pthread_mutex_unlock(&ui_mutex);
}

static void load_menu(const char* heading, const char* const* items, int item_count, int initial) {
  pthread_mutex_lock(&ui_mutex);
  snprintf(menu_heading, sizeof(menu_heading), "%.*s", text_cols > 1 ? text_cols - 1 : 0, heading);
  memset(menu, 0, sizeof(menu));
  // The first item of the page to load. With 14 rows a page and page_shown at 2, loading starts at
  // item 28. A NULL item ends the list early.
  const int first = (menu_change == 0 || menu_change == 1) ? 0 : page_num * page_shown;
  int loaded = 0;
  for (int i = first; i < item_count && items[i] != NULL && menu_top + loaded < MENU_MAX_ROWS;
       i++) {
    snprintf(menu[menu_top + loaded], MENU_ROW_BYTES, "%.*s", text_cols > 1 ? text_cols - 1 : 0,
             items[i]);
    loaded++;
  }
  menu_items = loaded;
  show_menu = 1;
  menu_sel = initial > 0 ? initial : 0;
  draw_screen_locked();
  gr_flip();
  pthread_mutex_unlock(&ui_mutex);
}

static void hide_menu(void) {
  pthread_mutex_lock(&ui_mutex);
  show_menu = 0;
  draw_screen_locked();
  gr_flip();
  pthread_mutex_unlock(&ui_mutex);
}

int ui_update_menu(int row, int item_count) {
  pthread_mutex_lock(&ui_mutex);
  if (show_menu) {
    // Wrapping applies only to a menu shorter than one page: with 5 items, row 5 becomes 0 and row
    // -1 becomes 4. Longer menus get a row the caller has already reduced to the page. The screen
    // is redrawn only when the row changes.
    if (item_count < page_num) {
      if (row < 0) row = item_count - 1;
      if (row >= item_count) row = 0;
    }
    if (row != menu_sel) {
      menu_sel = row;
      draw_screen_locked();
      gr_flip();
    }
  }
  pthread_mutex_unlock(&ui_mutex);
  return row;
}

int ui_text_visible(void) {
  pthread_mutex_lock(&ui_mutex);
  const int visible = show_text;
  pthread_mutex_unlock(&ui_mutex);
  return visible;
}

void ui_set_text_visible(int visible) {
  pthread_mutex_lock(&ui_mutex);
  show_text = visible;
  draw_screen_locked();
  gr_flip();
  pthread_mutex_unlock(&ui_mutex);
}

/* --- Key queue --- */

void ui_flush_keys(void) {
  pthread_mutex_lock(&key_queue_mutex);
  key_queue_len = 0;
  pthread_mutex_unlock(&key_queue_mutex);
}

static void queue_key(int code) {
  pthread_mutex_lock(&key_queue_mutex);
  // A full queue drops the new key and keeps the older ones.
  if (key_queue_len < KEY_QUEUE_MAX) {
    key_queue[key_queue_len++] = code;
    pthread_cond_signal(&key_queue_cond);
  }
  pthread_mutex_unlock(&key_queue_mutex);
}

/* Requires: key_queue_mutex held. Empties the queue as a prompt opens. */
static void open_prompt_locked(void) {
  key_queue_len = 0;
  prompt_generation++;
  pthread_cond_broadcast(&prompt_cond);
}

int ui_prompt_generation(void) {
  pthread_mutex_lock(&key_queue_mutex);
  const int generation = prompt_generation;
  pthread_mutex_unlock(&key_queue_mutex);
  return generation;
}

// Returns at once if a prompt has opened since the count was taken; the loop also covers wakeups
// without a new prompt.
void ui_wait_prompt(int generation) {
  pthread_mutex_lock(&key_queue_mutex);
  while (prompt_generation == generation) pthread_cond_wait(&prompt_cond, &key_queue_mutex);
  pthread_mutex_unlock(&key_queue_mutex);
}

// ui_handle_button turns these into answers: 0 gives RL_NA, 1 RL_PASS and 2 RL_FAIL. Kind 1 is
// ignored while pass_hidden is set, and other kinds queue nothing.
void ui_push_key(int kind) {
  if (kind == 0) queue_key(KEY_BACK);
  if (kind == 1) queue_key(KEY_VOLUMEDOWN);
  if (kind == 2) queue_key(KEY_POWER);
}

// deadline is an absolute time in whole seconds, kept by the caller and moved on by one before
// each wait, so an idle caller gets KEY_WAIT_TIMEOUT about once a second. If the caller was busy
// for 5 seconds, several timeouts follow at once until the deadline has caught up.
int ui_wait_key(long* deadline) {
  pthread_mutex_lock(&key_queue_mutex);
  while (key_queue_len == 0) {
    (*deadline)++;
    struct timespec until = {(time_t)*deadline, 0};
    const int rc = pthread_cond_timedwait(&key_queue_cond, &key_queue_mutex, &until);
    // A key that arrived just as the wait timed out is still returned.
    if (rc == ETIMEDOUT && key_queue_len == 0) {
      pthread_mutex_unlock(&key_queue_mutex);
      return KEY_WAIT_TIMEOUT;
    }
  }
  const int key = key_queue[0];
  key_queue_len--;
  memmove(&key_queue[0], &key_queue[1], sizeof(int) * (size_t)key_queue_len);
  pthread_mutex_unlock(&key_queue_mutex);
  return key;
}

/* --- Menus --- */

#define ACTION_NONE 0
// The actions are negative, so they cannot be mistaken for touched rows, which count from 1.
#define ACTION_DOWN -3
#define ACTION_SELECT -4
#define ACTION_BACK -5
#define ACTION_HOME -6
#define ACTION_NEXT_PAGE -7

static int menu_action(int key) {
  switch (key) {
    case KEY_VIR_FAIL:
      return ACTION_HOME;
    case KEY_VIR_NEXT:
      return ACTION_NEXT_PAGE;
    case KEY_VOLUMEDOWN:
      return ACTION_DOWN;
    case KEY_VOLUMEUP:
      return ACTION_SELECT;
    case KEY_POWER:
      return ACTION_BACK;
    default:
      return ACTION_NONE;
  }
}

static int page_count(int item_count) {
  // Rounds up: 30 items at 14 a page make 3 pages. Before ui_init has set page_num the result is
  // 1, which avoids a division by zero.
  return page_num > 0 ? (item_count + page_num - 1) / page_num : 1;
}

/* Page state of a page: 3 for the last page, 2 for one followed by more items. */
static int page_state(int page, int item_count) {
  return page + 1 >= page_count(item_count) ? 3 : 2;
}

int ui_show_menu(const char* heading, const char* const* items, int root, int initial,
                 int item_count) {
  long deadline = (long)time(NULL);
  ui_flush_keys();
  // Page of the menu that led here, put back on the ways out that return -1. Choosing an item
  // leaves page_shown at the page of that item.
  const int saved_page = page_shown;
  int current;
restart:
  if (initial < text_tp_rows) page_shown = 0;
  LOGD("vazuvez uishow menu_change=%d,page_shown=%d\n", menu_change, page_shown);
  load_menu(heading, items, item_count, initial >= 0 ? initial % (page_num ? page_num : 1) : 0);
  current = initial;
  for (;;) {
    const int key = ui_wait_key(&deadline);
    // The menu has no time limit; a timeout just starts the next wait.
    if (key == KEY_WAIT_TIMEOUT) continue;
    LOGD("vazuvez ui_wait_key is %d\n", key);
    int action = ACTION_NONE;
    int touched = 0;
    if (ui_text_visible()) {
      // Touched rows arrive as key codes from 1 to text_tp_rows, at most 48, which lie below the
      // button codes. KEY_VIR_PASS lies just under the second range, so the pass zone does nothing
      // in a menu.
      if (key >= 1 && key <= text_tp_rows) {
        touched = key;
      } else if (key >= KEY_VIR_FAIL && key <= KEY_POWER) {
        action = menu_action(key);
      }
    }
    LOGD("vazuvez device_handle_key %d\n", touched ? touched : action);
    if (touched) {
      // The last page may be only partly filled, and touches on its blank rows are ignored. With
      // 25 items at 14 a page, page 1 holds 11: row 3 there picks item 14 + 3 - 1 = 16, row 12
      // nothing.
      int on_page = item_count - page_shown * page_num;
      if (on_page > page_num) on_page = page_num;
      if (touched > on_page) continue;
      ui_update_menu(touched - 1, item_count);
      LOGD("vazuvez TOUCH SELECT_ITEM\n");
      const int chosen = page_shown * page_num + touched - 1;
      LOGD("vazuvez uishow chosen_item = %d\n", chosen);
      hide_menu();
      return chosen;
    }
    switch (action) {
      case ACTION_SELECT:
        hide_menu();
        return current;
      case ACTION_DOWN: {
        int next = current + 1;
        if (item_count < page_num) {
          if (next >= item_count) next = 0;
          menu_change = 0;
          ui_update_menu(next, item_count);
        } else {
          const int old_state = menu_change;
          const int old_page = page_shown;
          if (next >= item_count) {
            next = 0;
            page_shown = 0;
            menu_change = 1;
          } else {
            page_shown = next / page_num;
            menu_change = page_state(page_shown, item_count);
          }
          // Rows are loaded again only when the page or its state changes; otherwise moving the
          // highlight is enough. With 14 rows a page and 30 items, going from item 13 to 14 sets
          // page_shown to 1 and loads items 14 to 27 with row 0 selected.
          if (menu_change != old_state || page_shown != old_page || next % page_num == 0) {
            load_menu(heading, items, item_count, next % page_num);
          } else {
            ui_update_menu(next % page_num, item_count);
          }
        }
        current = next;
        LOGD("vazuvez uishow select=%d\n", current);
        break;
      }
      case ACTION_NEXT_PAGE:
        if (page_count(item_count) > 1) {
          page_shown++;
          // Past the last page the menu goes round to the first one.
          if (page_shown >= page_count(item_count)) {
            page_shown = 0;
            menu_change = 1;
          } else {
            menu_change = page_state(page_shown, item_count);
          }
          LOGD("vazuvez itemnum=%d,page_shown=%d,menu_change = %d\n", item_count, page_shown,
               menu_change);
          load_menu(heading, items, item_count, 0);
          current = page_shown * page_num;
        } else {
          menu_change = 0;
          LOGD("vazuvez uishow one has one page\n");
        }
        break;
      case ACTION_BACK:
        // The root menu has nothing to go back to, so the key is dropped.
        if (root) break;
        menu_change = 0;
        page_shown = saved_page;
        hide_menu();
        return -1;
      case ACTION_HOME:
        menu_change = 0;
        if (!root) {
          page_shown = saved_page;
          hide_menu();
          return -1;
        }
        if (page_shown > 0) {
          page_shown--;
          LOGD("vazuvez sel=%d\n", page_shown);
          goto restart;
        }
        break;
      default:
        break;
    }
  }
}

/* --- Soft-button prompts --- */

static int key_ignored(int key, const char* pass, const char* next, const char* fail) {
  // Volume down stands for pass, so hiding pass has to block both codes. Power and back are not
  // blocked by any check here, which leaves a way to answer every prompt.
  if (pass_hidden && (key == KEY_VIR_PASS || key == KEY_VOLUMEDOWN)) return 1;
  if (soft_buttons_off && (key == KEY_VIR_PASS || key == KEY_VIR_FAIL || key == KEY_VIR_NEXT)) {
    return 1;
  }
  if (pass == NULL && key == KEY_VIR_PASS) return 1;
  if (next == NULL && (key == KEY_VIR_NEXT || key == KEY_VOLUMEUP)) return 1;
  if (fail == NULL && key == KEY_VIR_FAIL) return 1;
  if (pass_locked && key == KEY_VIR_PASS) return 1;
  return 0;
}

static void show_buttons(const char* pass, const char* next, const char* fail) {
  // Without labels the screen is left alone, not even flipped, so a test item can show its own
  // picture while it waits.
  if (pass == NULL && next == NULL && fail == NULL) return;
  ui_draw_buttons(pass_hidden ? NULL : pass, next, fail);
  gr_flip();
}

int ui_handle_button(const char* pass, const char* next, const char* fail) {
  show_buttons(pass, next, fail);
  pthread_mutex_lock(&key_queue_mutex);
  // Opened after the buttons are drawn, so keys pressed before they appeared do not answer this
  // prompt.
  open_prompt_locked();
  pthread_mutex_unlock(&key_queue_mutex);
  LOGD("vazuvez waite key\n");
  long deadline = (long)time(NULL);
  int answer = -1;
  while (answer < 0) {
    const int key = ui_wait_key(&deadline);
    if (key == KEY_WAIT_TIMEOUT) continue;
    LOGD("vazuvez key=%d\n", key);
    if (key_ignored(key, pass, next, fail)) continue;
    switch (key) {
      case KEY_VIR_PASS:
        LOGD("vazuvez vir pass solved\n");
        answer = RL_PASS;
        break;
      case KEY_VIR_FAIL:
        LOGD("vazuvez key vir fail solved\n");
        answer = RL_FAIL;
        break;
      case KEY_VIR_NEXT:
        LOGD("vazuvez key vir next page solved\n");
        answer = RL_NEXT_PAGE;
        break;
      case KEY_VOLUMEDOWN:
        LOGD("vazuvez keyVD solved\n");
        answer = RL_PASS;
        break;
      case KEY_VOLUMEUP:
        LOGD("vazuvez keyVU solved\n");
        answer = RL_STOP;
        break;
      case KEY_POWER:
        LOGD("vazuvez keyP solved\n");
        answer = RL_FAIL;
        break;
      case KEY_BACK:
        LOGD("vazuvez keybk solved\n");
        answer = RL_NA;
        break;
      // Codes without an answer, such as those of touched menu rows, leave answer at -1 and the
      // loop waits on.
      default:
        break;
    }
  }
  // Hiding pass lasts for one prompt; an item that needs it again must set the flag again.
  pass_hidden = 0;
  return answer;
}

int ui_wait_button(const char* pass, const char* next, const char* fail) {
  show_buttons(pass, next, fail);
  pthread_mutex_lock(&key_queue_mutex);
  open_prompt_locked();
  pthread_mutex_unlock(&key_queue_mutex);
  long deadline = (long)time(NULL);
  int key;
  do {
    key = ui_wait_key(&deadline);
  } while (key == KEY_WAIT_TIMEOUT);
  // Judged before pass_hidden is cleared, since key_ignored reads that flag. Unlike
  // ui_handle_button, this returns even when the key was not allowed, and the caller decides
  // whether to ask again.
  const int ignored = key_ignored(key, pass, next, fail);
  pass_hidden = 0;
  return ignored ? -1 : key;
}

/* --- Touch --- */

static int scale_axis(int value, int size, int range) {
  if (range == -1) return -value;
  if (range == 0) return 0;
  // Multiplies before dividing to keep the precision of integers: 2048 of a range of 4095 on 1080
  // pixels gives 540.
  return value * size / range;
}

static int read_board_virtual_keys(int fd, char* text, size_t size) {
  char name[64] = "unknown";
  if (hw_ioctl(fd, EVIOCGNAME(sizeof(name) - 1), name) < 0) {
    LOGE("[Touch] Could not find virtual keys device name[%d][%s][%d]\n", ERRNO_LINE);
  }
  char path[160];
  snprintf(path, sizeof(path), "/sys/board_properties/virtualkeys.%s", name);
  FILE* file = fopen(path, "r");
  if (file == NULL) {
    LOGE("[Touch] Could not open virtual keys file[%d][%s][%d]\n", ERRNO_LINE);
    return 0;
  }
  char line[1280];
  size_t used = 0;
  for (int i = 0; i < VIRTUAL_KEYS_MAX && fgets(line, sizeof(line), file) != NULL; i++) {
    if (line[0] == '#') continue;
    line[strcspn(line, "\n")] = '\0';
    const size_t length = strlen(line);
    // Leaves room for the separator and the terminator. The ':' after each line joins the lines
    // into one list and lets build_virtual_keys append its own keys directly.
    if (used + length + 2 >= size) break;
    memcpy(text + used, line, length);
    used += length;
    text[used++] = ':';
    text[used] = '\0';
  }
  fclose(file);
  return (int)used;
}

// Builds one text of records with six fields, 0x01:code:centre x:centre y:width:height, and parses
// it into vkeys. Keys from the board's file come first, then the three buttons, then the menu
// rows, and finish_touch takes the first match in that order.
static void build_virtual_keys(struct touch_slot* slot) {
  static char text[32 * 1280 + 4096];
  text[0] = '\0';
  size_t used = 0;
  if (config_has_key("Menu")) used = (size_t)read_board_virtual_keys(slot->fd, text, 32 * 1280);
  const int w = screen_w, h = screen_h;
  used += (size_t)snprintf(text + used, sizeof(text) - used,
                           "0x01:%d:%d:%d:%d:%d:0x01:%d:%d:%d:%d:%d:0x01:%d:%d:%d:%d:%d",
                           KEY_VIR_PASS, h / 16, h - h / 16, h / 8, h / 8, KEY_VIR_FAIL, w - h / 16,
                           h - h / 16, h / 8, h / 8, KEY_VIR_NEXT, w / 2, h - h / 16, h / 8, h / 8);
  // Row k is centred on 105 + 70 * (k - 1), so row 1 covers y from 70 to 140, just where
  // draw_screen_locked paints the first item.
  for (int k = 1; k <= text_tp_rows && used < sizeof(text); k++) {
    used += (size_t)snprintf(text + used, sizeof(text) - used, ":0x01:%d:%d:%d:%d:%d", k, w / 2,
                             105 + MENU_ROW_HEIGHT * (k - 1), w, MENU_ROW_HEIGHT);
  }
  slot->vkey_count = 0;
  char* save = NULL;
  char* fields[6];
  int field = 0;
  int taken = 0;
  // At most 32 records are read, skipped ones included, which keeps vkey_count within vkeys. The
  // fields point into text, so each record is converted before the next token is read.
  for (char* token = strtok_r(text, ":", &save); token != NULL && taken < 6 * VIRTUAL_KEYS_MAX;
       token = strtok_r(NULL, ":", &save)) {
    fields[field++] = token;
    if (field < 6) continue;
    field = 0;
    taken += 6;
    if (strcmp(fields[0], "0x01") != 0) continue;
    struct virtual_key* key = &slot->vkeys[slot->vkey_count++];
    key->code = atoi(fields[1]);
    key->centerx = atoi(fields[2]);
    key->centery = atoi(fields[3]);
    key->width = atoi(fields[4]);
    key->height = atoi(fields[5]);
  }
}

static struct touch_slot* find_touch_slot(int fd) {
  if (!touch_slots_ready) {
    // Static storage starts as zeros, and 0 is a valid descriptor, so free slots must be marked
    // with -1 before the first search.
    for (int i = 0; i < TOUCH_SLOTS; i++) touch_slots[i].fd = -1;
    touch_slots_ready = 1;
  }
  for (int i = 0; i < TOUCH_SLOTS; i++) {
    if (touch_slots[i].fd == fd) return &touch_slots[i];
  }
  for (int i = 0; i < TOUCH_SLOTS; i++) {
    struct touch_slot* slot = &touch_slots[i];
    if (slot->fd != -1) continue;
    memset(slot, 0, sizeof(*slot));
    slot->fd = fd;
    struct input_absinfo x, y;
    if (hw_ioctl(fd, EVIOCGABS(ABS_MT_POSITION_X), &x) == 0 &&
        hw_ioctl(fd, EVIOCGABS(ABS_MT_POSITION_Y), &y) == 0) {
      slot->x_range = x.maximum - x.minimum;
      slot->y_range = y.maximum - y.minimum;
      // A device without both position axes keeps its slot with touch at 0, so it is not queried
      // again for each event. NULL is returned only when all slots are taken.
      slot->touch = slot->x_range != 0 && slot->y_range != 0;
    }
    if (slot->touch) build_virtual_keys(slot);
    return slot;
  }
  return NULL;
}

// Rewrites the closing event in place, and input_thread then queues it as a key. The flush comes
// first, so older keys are dropped but this one is kept. A touch that ends outside every zone
// leaves the event as it was and queues nothing.
static void finish_touch(struct touch_slot* slot, struct input_event* ev) {
  for (int i = 0; i < slot->vkey_count; i++) {
    const struct virtual_key* key = &slot->vkeys[i];
    // The edge itself does not count: with a height of 1280 the pass zone is centred at x = 80 and
    // 160 wide, so x = 159 matches and x = 160 does not.
    if (abs(slot->x - key->centerx) < key->width / 2 &&
        abs(slot->y - key->centery) < key->height / 2) {
      ev->type = EV_KEY;
      ev->code = (__u16)key->code;
      ev->value = 2;
      break;
    }
  }
  ui_flush_keys();
  slot->begun = 0;
}

/* Turns a touch panel's events into a key event when a touch ends on a virtual key. */
static void setup_virtual_keys(int fd, struct input_event* ev) {
  struct touch_slot* slot = find_touch_slot(fd);
  if (slot == NULL || !slot->touch) return;
  if (ev->type == EV_ABS) {
    switch (ev->code) {
      case ABS_MT_TRACKING_ID:
        if (ev->value != -1) {
          slot->fingers++;
        } else if (slot->fingers > 0) {
          slot->fingers--;
        }
        slot->saw_tracking_id = 1;
        slot->last_tracking_id = ev->value;
        slot->other_slot_after = 0;
        break;
      case ABS_MT_SLOT:
        // If a finger lifts and the same report then moves to another slot, a further finger is
        // still active, so the touch is not taken as ended.
        if (slot->saw_tracking_id && ev->value != slot->slot) slot->other_slot_after = 1;
        slot->slot = ev->value;
        break;
      case ABS_MT_POSITION_X:
        slot->x = scale_axis(ev->value, screen_w, slot->x_range);
        slot->saw_x = 1;
        break;
      case ABS_MT_POSITION_Y:
        slot->y = scale_axis(ev->value, screen_h, slot->y_range);
        slot->saw_y = 1;
        break;
      default:
        break;
    }
    return;
  }
  if (ev->type != EV_SYN) return;
  if (ev->code == SYN_MT_REPORT) {
    // Marks a panel that reports each contact separately. It stays set and selects the rule for
    // the end of a touch below.
    slot->contact_reports = 1;
    if (!slot->begun && slot->saw_x && slot->saw_y) {
      slot->begun = 1;
      slot->begin_x = slot->x;
      slot->begin_y = slot->y;
    }
    return;
  }
  if (ev->code != SYN_REPORT) return;
  if (!slot->begun && slot->saw_tracking_id && slot->last_tracking_id != -1) {
    slot->begun = 1;
    slot->begin_x = slot->x;
    slot->begin_y = slot->y;
  } else if (slot->begun) {
    // With contact reports, a touch ends at a report without any position. Otherwise it ends when
    // the tracking id turns to -1: id 5 with x and y begins it, id -1 ends it, and the last x and
    // y choose the key.
    const int ended =
        slot->contact_reports
            ? (!slot->saw_x && !slot->saw_y)
            : (slot->saw_tracking_id && slot->last_tracking_id == -1 && !slot->other_slot_after);
    if (ended) finish_touch(slot, ev);
  }
  slot->saw_x = slot->saw_y = 0;
  slot->saw_tracking_id = 0;
}

static void* input_thread(void*) {
  pthread_detach(pthread_self());
  for (;;) {
    struct input_event ev;
    const int fd = input_get_event(&ev, 0);
    if (fd < 0) continue;
    setup_virtual_keys(fd, &ev);
    if (ev.type == EV_REL && ev.code == REL_Y) {
      // Small movements add up until they pass 3 either way: two steps of 2 make 4 and give one
      // KEY_DOWN, after which the sum starts again.
      rel_sum += ev.value;
      if (rel_sum > 3 || rel_sum < -3) {
        ev.type = EV_KEY;
        ev.code = rel_sum > 3 ? KEY_DOWN : KEY_UP;
        ev.value = 1;
        rel_sum = 0;
      }
    }
    // The limit on the code keeps the index into key_pressed within its array.
    if (ev.type != EV_KEY || ev.code >= KEY_CODE_MAX) continue;
    if (ev.code != KEY_DOWN && ev.code != KEY_UP) key_pressed[ev.code] = ev.value > 0;
    // Presses (1) and repeats or finished touches (2) are queued, releases (0) are not.
    if (ev.value > 0) queue_key(ev.code);
  }
  return NULL;
}

void ui_init(void) {
  // Graphics come first because the metrics need the screen size, and the input thread starts last
  // because its touch zones are built from screen_w, screen_h and text_tp_rows.
  if (gr_setup() != 0) LOGE("gr_setup failed[%d][%s][%d]\n", ERRNO_LINE);
  screen_w = gr_screen_width();
  screen_h = gr_screen_height();
  // Leaves out the button strip, the title row and one spare row. A height of 1280 gives (1280 -
  // 160) / 70 - 2 = 14 rows.
  const int rows = (screen_h - screen_h / 8) / MENU_ROW_HEIGHT - 2;
  text_tp_rows = rows > 48 ? 48 : rows;
  page_num = rows;
  text_rows = screen_h / MENU_ROW_HEIGHT < 50 ? screen_h / MENU_ROW_HEIGHT - 1 : 48;
  // The cap of 63 keeps a menu line of text_cols - 1 bytes and its terminator within
  // MENU_ROW_BYTES. A width of 720 gives 40 columns.
  text_cols = screen_w / CHAR_WIDTH > 63 ? 63 : screen_w / CHAR_WIDTH;
  LOGD(
      "gr_screen_width = %d, text_cols = %d, gr_screen_height = %d, text_rows = %d, "
      "text_tp_rows = %d, page_num = %d\n",
      screen_w, text_cols, screen_h, text_rows, text_tp_rows, page_num);
  input_open_devices();
  pthread_t thread;
  if (pthread_create(&thread, NULL, input_thread, NULL) != 0) {
    LOGE("input thread start failed[%d][%s][%d]\n", ERRNO_LINE);
  }
}
