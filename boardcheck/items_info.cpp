// Information screens of the phone information menu: the modem's radio calibration state page by
// page (GSM, WCDMA, LTE) and the software versions.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <cutils/properties.h>

#include "boardcheck/factory_log.h"
#include "boardcheck/graphics.h"
#include "boardcheck/items.h"
#include "boardcheck/modem.h"
#include "boardcheck/ui.h"

#define CALI_ENTRIES 64
#define CALI_ENTRY_BYTES 64

struct cali_list {
  const char* name;
  char entries[CALI_ENTRIES][CALI_ENTRY_BYTES];
  int count;
};

static struct cali_list cali_lists[3] = {{"gsm", {}, 0}, {"wcdma", {}, 0}, {"lte", {}, 0}};

int replace_text(char* target, size_t size, const char* source, const char* word,
                 const char* replacement) {
  const size_t word_length = strlen(word), replacement_length = strlen(replacement);
  size_t used = 0;
  int replaced = 0;
  while (*source && used + 1 < size) {
    if (word_length > 0 && strncmp(source, word, word_length) == 0) {
      for (size_t i = 0; i < replacement_length && used + 1 < size; i++) {
        target[used++] = replacement[i];
      }
      source += word_length;
      replaced++;
    } else {
      target[used++] = *source++;
    }
  }
  target[used] = '\0';
  return replaced;
}

static void build_list(struct cali_list* list, const char* text, const char* word,
                       const char* replacement) {
  list->count = 0;
  const char* cursor = text;
  while (list->count < CALI_ENTRIES) {
    const char* colon = strchr(cursor, ':');
    if (colon == NULL) break;
    const char* start = colon + 1;
    const char* end = strstr(start, "BIT");
    const size_t length = end != NULL ? (size_t)(end - start) : strlen(start);
    char entry[CALI_ENTRY_BYTES];
    snprintf(entry, sizeof(entry), "%.*s",
             (int)(length < sizeof(entry) ? length : sizeof(entry) - 1), start);
    replace_text(list->entries[list->count], CALI_ENTRY_BYTES, entry, word, replacement);
    list->count++;
    if (strcmp(list->name, "wcdma") == 0) {
      LOGD("vazuvez wcdma_cali[%d]=%s,wcdma_num = %d\n", list->count - 1,
           list->entries[list->count - 1], list->count);
    } else {
      LOGD("vazuvez test=%s,%s_num = %d\n", list->entries[list->count - 1], list->name,
           list->count);
    }
    if (end == NULL) break;
    cursor = end;
  }
}

static void build_cali_lists(void) {
  build_list(&cali_lists[0], modem_cali_text[0], "calibrated", "cali");
  cali_lists[1].count = 0;
  if (modem_cali_text[1][0] != '\0')
    build_list(&cali_lists[1], modem_cali_text[1], "BAND", "WCDMA BAND");
  cali_lists[2].count = 0;
  char value[PROPERTY_VALUE_MAX];
  property_get("persist.modem.l.enable", value, "not_find");
  if (strcmp(value, "1") == 0 && modem_cali_text[2][0] != '\0') {
    build_list(&cali_lists[2], modem_cali_text[2], "BAND", "WCDMA BAND");
  }
}

static int is_mmi_entry(const struct cali_list* list, int index) {
  return strstr(list->entries[index], "MMI Test") != NULL;
}

/* Draws one page of a list from entry `start`; gives the entry the next page starts with, or
 * the list's count when the list is done. */
static int show_cali_page(const struct cali_list* list, int start) {
  const int h = gr_screen_height();
  const int last_row = (h - 70 - h / 8) / 35;
  ui_fill_color(33, 16, 28);
  ui_clear_screen();
  ui_show_title("> Cali Info");
  int row = 2;
  int next = list->count;
  for (int i = start; i < list->count; i++) {
    if (is_mmi_entry(list, i)) {
      next = i + 1;
      break;
    }
    const char* entry = list->entries[i];
    if (strstr(entry, "Pass") != NULL) {
      ui_set_color(CL_GREEN);
    } else if (strstr(entry, "Not") != NULL) {
      ui_set_color(CL_RED);
    }
    if (list == &cali_lists[0]) {
      LOGD("vazuvez row=%d,tp_row=%d,gsm_cali[%d] = %s,gsm_num = %d\n", row, text_tp_rows, i, entry,
           list->count);
    } else if (list == &cali_lists[1]) {
      LOGD("vazuvez row=%d,wcdma_cali[%d] = %s,wcdma_num = %d\n", row, i, entry, list->count);
    } else {
      LOGD("vazuvez row=%d,lte_cali[%d] = %s,lte_num = %d\n", row, i, entry, list->count);
    }
    row = ui_print_text(row, 0, entry);
    if (row > last_row + 1 && i + 1 < list->count) {
      next = i + 1;
      break;
    }
  }
  gr_flip();
  return next;
}

int test_cali_info(void) {
  pass_locked = 1;
  build_cali_lists();
  int list = 0, start = 0;
  for (;;) {
    // A page that would hold only a closing "MMI Test" entry is passed over.
    for (int tries = 0; tries < 3; tries++) {
      const struct cali_list* current = &cali_lists[list];
      if (start != current->count - 1 || !is_mmi_entry(current, start)) break;
      list = (list + 1) % 3;
      start = 0;
    }
    start = show_cali_page(&cali_lists[list], start);
    if (start >= cali_lists[list].count) {
      list = (list + 1) % 3;
      start = 0;
    }
    const int answer = ui_handle_button(NULL, "Next", "Back");
    if (answer != RL_PASS && answer != RL_NEXT_PAGE) break;
  }
  pass_locked = 0;
  return 0;
}

int test_version_show(void) {
  ui_clear_screen();
  ui_show_title("=== Phone Software Version ===");
  ui_set_color(CL_WHITE);
  char value[PROPERTY_VALUE_MAX];
  char line[512];
  property_get("ro.product.model", value, "");
  snprintf(line, sizeof(line), "BB Chip: %s", value);
  int row = ui_print_text(2, 0, line);
  property_get("ro.build.version.release", value, "");
  snprintf(line, sizeof(line), "Android Version:%s", value);
  row = ui_print_text(row + 1, 0, line);
  row++;
  const int fd = open("/proc/version", O_RDONLY);
  if (fd < 0) {
    LOGE("open %s fail![%d][%s][%d]\n", "/proc/version", ERRNO_LINE);
  } else {
    char kernel[257];
    const ssize_t got = read(fd, kernel, 256);
    close(fd);
    kernel[got > 0 ? got : 0] = '\0';
    LOGD("kernelver: %s\n", kernel);
    row = ui_print_text(row, 0, kernel);
  }
  LOGD("modemver: %s\n", modem_version());
  ui_print_text(row + 1, 0, modem_version());
  gr_flip();
  while (ui_handle_button(NULL, "Next", "Back") != RL_FAIL) {
  }
  return 0;
}
