// Test items that are not built yet: each shows its title and fails with "not built", so the
// menus, suites and reports work over the whole tables.
#include <unistd.h>

#include "boardcheck/factory_log.h"
#include "boardcheck/graphics.h"
#include "boardcheck/items.h"
#include "boardcheck/results.h"
#include "boardcheck/ui.h"

static int item_not_built(const char* title, int id) {
  LOGD("%s not built\n", title);
  ui_clear_screen();
  ui_show_title(title);
  ui_set_color(CL_RED);
  ui_print_text(3, 0, "not built");
  gr_flip();
  if (id >= 0) save_result(id, RL_FAIL);
  return RL_FAIL;
}

#define PENDING_ITEM(handler, title, id) \
  int handler(void) { return item_not_built(title, id); }

PENDING_ITEM(test_wifi_start, "> Test WiFi", 22)

/* Background checks draw nothing: the suite's report screen shows their verdicts. */
#define PENDING_CHECK(handler, title, id) \
  int handler(void) {                     \
    LOGD("%s not built\n", title);        \
    save_result(id, RL_FAIL);             \
    return RL_FAIL;                       \
  }

PENDING_CHECK(check_wifi_pretest, "> Test WiFi", 22)

/* Radios are not built: nothing to open or scan. */
int eng_wifi_scan_start(void) { return -1; }
void wifiClose(void) {}
