#include "boardcheck/item_steps.h"

#include <unistd.h>

#include "boardcheck/graphics.h"
#include "boardcheck/sensor.h"
#include "boardcheck/ui.h"

void item_wait_ms(int ms) { usleep((useconds_t)ms * 1000); }

void item_sem_drain(sem_t* sem) {
  while (sem_trywait(sem) == 0) {
  }
}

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

int item_load_sensors(int* row) {
  if (sensor_hal_state >= 0) {
    (*row)++;
    return 0;
  }
  ui_print_text(*row, 0, "Sensor is Opening, Please Wait...");
  gr_flip();
  sensor_hal_state = sensor_load();
  ui_clear_rows(*row, 1);
  if (sensor_hal_state >= 0) return 0;
  ui_set_color(CL_RED);
  *row = ui_print_text(*row, 0, "Open Sensor Failed!!");
  gr_flip();
  sleep(1);
  return -1;
}
