// The battery charger, the real-time clock and a voice call through the modem.
#include <atomic>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cutils/properties.h>

#include "boardcheck/factory_log.h"
#include "boardcheck/graphics.h"
#include "boardcheck/item_steps.h"
#include "boardcheck/items.h"
#include "boardcheck/modem.h"
#include "boardcheck/results.h"
#include "boardcheck/sysnode.h"
#include "boardcheck/ui.h"

#define BATTERY_HEALTH "/sys/class/power_supply/battery/health"
#define USB_ONLINE "/sys/class/power_supply/usb/online"
#define AC_ONLINE "/sys/class/power_supply/ac/online"
#define BATTERY_VOLTAGE "/sys/class/power_supply/battery/real_time_voltage"
#define CHARGER_VOLTAGE "/sys/class/power_supply/battery/charger_voltage"
#define CHARGE_CURRENT "/sys/class/power_supply/battery/real_time_current"
#define FGU_CURRENT "/sys/class/power_supply/teskfgu/fgu_current"
#define STOP_CHARGE "/sys/class/power_supply/battery/stop_charge"

/* --- Charger nodes --- */

static int read_int_node(const char* path, int* value) {
  char text[24];
  if (node_read(path, text, 16) <= 0) return -1;
  *value = atoi(text);
  return 0;
}

float charge_get_batvol(void) {
  int mv = 0;
  read_int_node(BATTERY_VOLTAGE, &mv);
  const float volts = (float)mv / 1000;
  LOGD("%s voltage=%d, vol=%f\n", BATTERY_VOLTAGE, mv, volts);
  return volts;
}

float charge_get_chrvol(void) {
  int mv = 0;
  read_int_node(CHARGER_VOLTAGE, &mv);
  const float volts = (float)mv / 1000;
  LOGD("%s voltage=%d, vol=%f\n", CHARGER_VOLTAGE, mv, volts);
  return volts;
}

int charge_get_usbin(void) {
  int online = 0;
  read_int_node(USB_ONLINE, &online);
  LOGD("%s usbin=%d\n", USB_ONLINE, online);
  return online;
}

int charge_get_acin(void) {
  int online = 0;
  read_int_node(AC_ONLINE, &online);
  LOGD("%s acin=%d\n", AC_ONLINE, online);
  return online;
}

void charge_get_chrcur(char* text, int size) {
  if (node_read(CHARGE_CURRENT, text, size - 1 < 32 ? size - 1 : 32) < 0) text[0] = '\0';
  LOGD("%s current=%s\n", CHARGE_CURRENT, text);
}

int battery_current(void) {
  int current = 0;
  read_int_node(FGU_CURRENT, &current);
  LOGD("vazuvez %s batcur=%d\n", FGU_CURRENT, current);
  return current;
}

static void charge_switch(const char* value) {
  const int fd = open(STOP_CHARGE, O_RDWR | O_TRUNC);
  if (fd < 0) {
    LOGE("vazuvez open %s failed![%d][%s][%d]\n", STOP_CHARGE, ERRNO_LINE);
    return;
  }
  if (write(fd, value, 2) != 2)
    LOGE("vazuvez write %s failed![%d][%s][%d]\n", STOP_CHARGE, ERRNO_LINE);
  close(fd);
}

void enable_charge(void) { charge_switch("0"); }
void disable_charge(void) { charge_switch("1"); }

/* --- Charging --- */

static std::atomic<int> charge_running;

/* One pass of the charge thread's waits: the screen and the nodes are read once per cycle. */
#define CHARGE_CYCLE_MS 100

static int compare_ints(const void* a, const void* b) {
  const int x = *(const int*)a, y = *(const int*)b;
  return (x > y) - (x < y);
}

/* The mean of the middle 30 of 50 readings of the charge current. */
static int sample_charge_current(void) {
  int samples[50];
  for (int i = 0; i < 50; i++) {
    char text[40];
    charge_get_chrcur(text, sizeof(text));
    samples[i] = atoi(text);
    usleep(10);
  }
  qsort(samples, 50, sizeof(int), compare_ints);
  int sum = 0;
  for (int i = 10; i < 40; i++) sum += samples[i];
  return sum / 30;
}

static int battery_online(void) {
  char health[40];
  for (;;) {
    if (node_read(BATTERY_HEALTH, health, 32) < 0) {
      __android_log_print(ANDROID_LOG_ERROR, FACTORY_TAG,
                          "battery_online: vazuvez open %s failed!\n", BATTERY_HEALTH);
    } else {
      __android_log_print(ANDROID_LOG_DEBUG, FACTORY_TAG,
                          "battery_online: vazuvez read %s success online = %s\n", BATTERY_HEALTH,
                          health);
    }
    if (strncmp(health, "Good", 4) == 0 || !charge_running) return 0;
    if (charge_get_usbin() == 1 || charge_get_acin() == 1) {
      enable_charge();
      item_show_pass_fail();
      return 0;
    }
    ui_set_color(CL_RED);
    ui_print_text(2, 0, "Not in Charging!");
    gr_flip();
    item_wait_ms(CHARGE_CYCLE_MS);
    ui_clear_rows(2, 1);
    item_show_fail_only();
  }
}

static void charge_verdict(int row, int pass) {
  ui_set_color(pass ? CL_GREEN : CL_RED);
  ui_print_text(row, 0, pass ? "Test Pass!" : "Test Fail!");
  gr_flip();
  sleep(1);
  ui_push_key(pass ? 1 : 2);
}

static void* charge_thread(void* arg) {
  const int generation = (int)(intptr_t)arg;
  ui_wait_prompt(generation);
  battery_online();
  item_wait_ms(100);
  char line[96];
  while (charge_running) {
    const float battery = charge_get_batvol();
    ui_clear_rows(2, 5);
    ui_set_color(CL_WHITE);
    snprintf(line, sizeof(line), "%s%.2f %s", "The Voltage of the Battery", battery, "V");
    int row = ui_print_text(2, 0, line);
    const int usb = charge_get_usbin() == 1;
    const int charger = usb || charge_get_acin() == 1;
    if (charger) {
      item_show_pass_fail();
      enable_charge();
    } else {
      item_show_fail_only();
    }
    char current_text[40];
    charge_get_chrcur(current_text, sizeof(current_text));
    LOGD("vazuvez extic_charge=%s\n", current_text);
    const int external = strstr(current_text, "ext charge ic") != NULL;
    int current = 0;
    if (!external) {
      if (strstr(current_text, "discharging") != NULL) {
        ui_set_color(CL_RED);
        ui_print_text(row, 0, "Not in Charging!");
        gr_flip();
        item_wait_ms(CHARGE_CYCLE_MS);
        continue;
      }
      current = sample_charge_current();
      LOGD("vazuvez current after=%d, charge current=%d\n", atoi(current_text), current);
    }
    if (!charger) {
      ui_set_color(CL_RED);
      ui_print_text(row, 0, "Not in Charging!");
      gr_flip();
      item_wait_ms(CHARGE_CYCLE_MS);
      continue;
    }
    ui_set_color(CL_GREEN);
    row = ui_print_text(row, 0, "In Charging...");
    gr_flip();
    ui_set_color(CL_WHITE);
    snprintf(line, sizeof(line), "%s%s", "Charging Type:", usb ? "USB" : "AC");
    row = ui_print_text(row, 0, line);
    snprintf(line, sizeof(line), "%s%.2f %s", "Charging Voltage:", charge_get_chrvol(), "V");
    row = ui_print_text(row, 0, line);
    gr_flip();
    if (external) {
      sleep(2);
      const int c1 = battery_current();
      ui_set_color(CL_GREEN);
      snprintf(line, sizeof(line), "%s%d %s", "Battery Charging Current:", c1, "mA");
      row = ui_print_text(row, 0, line);
      if (c1 >= -40) {
        charge_verdict(row, 1);
        disable_charge();
        return NULL;
      }
      gr_flip();
      disable_charge();
      sleep(2);
      const int c2 = battery_current();
      row--;
      ui_clear_rows(row, 1);
      snprintf(line, sizeof(line), "%s%d %s", "Battery Charging Current:", c2, "mA");
      ui_print_text(row, 0, line);
      gr_flip();
      enable_charge();
      sleep(2);
      const int c3 = battery_current();
      ui_clear_rows(row, 1);
      snprintf(line, sizeof(line), "%s%d %s", "Battery Charging Current:", c3, "mA");
      ui_print_text(row, 0, line);
      gr_flip();
      disable_charge();
      LOGD("vazuvez cur_diff1=%d,cur_diff2=%d\n", c1 - c2, c3 - c2);
      charge_verdict(row + 1, c3 > -40 || (c1 - c2 > 300 && c3 - c2 > 300));
      return NULL;
    }
    snprintf(line, sizeof(line), "%s%d%s", "Charging Current:", current, "mA");
    row = ui_print_text(row, 0, line);
    disable_charge();
    if (current > 199) {
      charge_verdict(row, 1);
      return NULL;
    }
    if (battery >= 4.15f) {
      ui_set_color(CL_RED);
      row = ui_print_text(row, 0, "Battery is Full!");
    }
    charge_verdict(row, 0);
    return NULL;
  }
  return NULL;
}

int test_charge_start(void) {
  ui_clear_screen();
  ui_show_title("> Test Charge");
  gr_flip();
  LOGD("start\n");
  charge_running = 1;
  pthread_t thread;
  const int started =
      pthread_create(&thread, NULL, charge_thread, (void*)(intptr_t)ui_prompt_generation()) == 0;
  pass_hidden = 1;
  item_wait_ms(10);
  const int ret = ui_handle_button("PASS", NULL, "FAIL");
  charge_running = 0;
  if (started) pthread_join(thread, NULL);
  save_result(16, ret);
  pass_hidden = 0;
  return ret;
}

int test_mtv_start(void) { return 0; }

/* --- RTC --- */

static long long now_us(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return (long long)tv.tv_sec * 1000000 + tv.tv_usec;
}

int test_rtc_start(void) {
  ui_clear_screen();
  ui_show_title("> Test RTC");
  gr_flip();
  const long long start = now_us();
  time_t second = time(NULL);
  LOGD("start gettimeofday time last is %ld\n", (long)(start / 1000000));
  int changes = 0;
  int first = 1;
  int row = 2;
  for (;;) {
    const time_t now = time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    char date[64], clock_text[64];
    strftime(date, sizeof(date), "Data:%Y/%m/%d", &local);
    strftime(clock_text, sizeof(clock_text), "Time:%I:%M:%S", &local);
    ui_clear_rows(2, 3);
    ui_set_color(CL_GREEN);
    ui_print_text(2, 0, date);
    row = ui_print_text(4, 0, clock_text);
    if (first) {
      gr_flip();
      first = 0;
    }
    if (now != second) {
      if (++changes == 3) break;
      gr_flip();
      second = now;
    }
    usleep(1000);
  }
  const long long elapsed = now_us() - start;
  LOGD("time_use time is %d\n", (int)elapsed);
  gr_flip();
  const int ret = elapsed >= 2000001 && elapsed <= 2999998 ? RL_PASS : RL_FAIL;
  ui_set_color(ret == RL_PASS ? CL_GREEN : CL_RED);
  ui_print_text(row + 1, 0, ret == RL_PASS ? "Test Pass!" : "Test Fail!");
  gr_flip();
  sleep(1);
  save_result(24, ret);
  return ret;
}

/* --- Call --- */

static int tel_registered(int fd) {
  char answer[512];
  memset(answer, 0, sizeof(answer));
  if (tel_send_at(fd, "AT+CREG?", answer, sizeof(answer) - 1, 5) < 0) return 0;
  char* cursor = strstr(answer, "CREG");
  if (cursor == NULL) return 0;
  LOGD("+CREG =%s\n", cursor);
  if (at_skip_prefix(&cursor) != 0) return 0;
  int mode, state;
  if (at_next_int(&cursor, &mode) != 0) return 0;
  LOGD("get ps mode=%d\n", mode);
  if (mode != 2 || at_next_int(&cursor, &state) != 0) return 0;
  LOGD("get ps state=%d\n", state);
  return state == 1 || state == 5 || state == 8;
}

static void stack_failed(void) {
  ui_set_color(CL_RED);
  ui_print_text(5, 0, "Open Stack Failed, Please Wait!");
  gr_flip();
  sleep(1);
}

int test_tel_start(void) {
  ui_clear_screen();
  ui_show_title("> Test Tel");
  ui_set_color(CL_GREEN);
  int row = ui_print_text(2, 0, "Call in 112...");
  row = ui_print_text(row, 0, "Please Pay Attention to the Voice!");
  gr_flip();
  char value[PROPERTY_VALUE_MAX];
  property_get("persist.modem.l.enable", value, "not_find");
  const char* channel = strcmp(value, "1") == 0 ? "/dev/stty_lte2" : "/dev/stty_w2";
  LOGD("vazuvez tel test %s\n", channel);
  const int fd = open(channel, O_RDWR);
  if (fd < 0) {
    LOGE("vazuvez tel test failed[%d][%s][%d]\n", ERRNO_LINE);
    save_result(26, RL_FAIL);
    return RL_FAIL;
  }
  modem_port_opened(fd);
  pthread_mutex_lock(&modem_mutex);
  tel_send_at(fd, "AT+SFUN=2", NULL, 0, 5);
  const int stack = tel_send_at(fd, "AT+SFUN=4", NULL, 0, 100);
  pthread_mutex_unlock(&modem_mutex);
  int ret = RL_FAIL;
  if (stack < 0) {
    stack_failed();
  } else {
    const time_t until = time(NULL) + 100;
    int registered = 0;
    while (!(registered = tel_registered(fd)) && time(NULL) < until) sleep(2);
    if (registered) {
      tel_send_at(fd, "ATD112@1,#;", NULL, 0, 5);
      ui_print_text(row, 0, "Be Calling...");
      item_wait_ms(200);
      tel_send_at(fd, "AT+SSAM=1", NULL, 0, 5);
      gr_flip();
      ret = ui_handle_button("PASS", NULL, "FAIL");
      tel_send_at(fd, "ATH", NULL, 0, 5);
      tel_send_at(fd, "AT", NULL, 0, 5);
    } else {
      LOGE("vazuvez network registration failed[%d][%s][%d]\n", ERRNO_LINE);
      stack_failed();
    }
  }
  close(fd);
  save_result(26, ret);
  return ret;
}
