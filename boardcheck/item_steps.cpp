#include "boardcheck/item_steps.h"

#include <unistd.h>

#include "boardcheck/ui.h"

void item_wait_ms(int ms) { usleep((useconds_t)ms * 1000); }

void item_show_fail_only(void) {
  pass_hidden = 1;
  ui_draw_buttons(NULL, NULL, "FAIL");
}

void item_show_pass_fail(void) {
  pass_hidden = 0;
  ui_draw_buttons("PASS", NULL, "FAIL");
}

int item_wait_start(void) {
  int answer;
  do {
    answer = ui_handle_button(NULL, "Start", NULL);
  } while (answer == RL_PASS);
  return answer;
}
