// The test tables, the automatic suites with their background checks and retest, the
// single-item menus, the phone information menu and the three reports.
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "boardcheck/config.h"
#include "boardcheck/factory_log.h"
#include "boardcheck/graphics.h"
#include "boardcheck/modem.h"
#include "boardcheck/results.h"
#include "boardcheck/ui.h"

#define COUNT(table) ((int)(sizeof(table) / sizeof((table)[0])))
#define MENU_LINE_BYTES 64

/* Rows 0 to 20 of the board and phone tables; they differ only in the vibrator item's id. */
// clang-format off
#define SHARED_ITEM_ROWS(vibrator_id)                               \
    {0, "> Test Lcd", test_lcd_start},                              \
    {1, "> Test TP", test_tp_start},                                \
    {2, "> Test Multi TP", test_multi_tp_start},                    \
    {vibrator_id, "> Test Vibrator & Backlight", test_vb_bl_start}, \
    {44, "> Test LED", test_led_start},                             \
    {3, "> Test Key", test_key_start},                              \
    {6, "> Test Front Camera", test_fcamera_start},                 \
    {49, "> Test Front Aux Camera", test_facamera_start},           \
    {7, "> Test Back Camera", test_bcamera_start},                  \
    {50, "> Test Back Aux Camera", test_acamera_start},             \
    {9, "> Test Main Loopback", test_main_loopback_start},          \
    {10, "> Test Assis Loopback", test_assis_loopback_start},       \
    {12, "> Test Receiver", test_receiver_start},                   \
    {16, "> Test Charge", test_charge_start},                       \
    {20, "> test mtv", test_mtv_start},                             \
    {14, "> Test Sdcard", test_sdcard_start},                       \
    {45, "> Test EMMC", test_emmc_start},                           \
    {15, "> Test SIM Card", test_sim_start},                        \
    {24, "> Test RTC", test_rtc_start},                             \
    {13, "> Test Headset", test_headset_start},                     \
    {18, "> Test FM", test_fm_start}
// clang-format on

static const struct test_item board_items[] = {
    SHARED_ITEM_ROWS(5),
    {52, "> Gyroscope Cali", cali_gsensor_start},
    {51, "> Acceler Cali", cali_asensor_start},
    {54, "> Proximity Auto Cali", cali_auto_prosensor_start},
    {35, "> Test Light&Proximity", test_lsensor_start},
    {34, "> Test Gyroscope", test_gsensor_start},
    {31, "> Test Accelerometer", test_asensor_start},
    {32, "> Test Magnetic", test_msensor_start},
    {41, "> Test Fingersor", test_fingersor_start},
    {36, "> Test Pressure", test_psensor_start},
    {21, "> Test Bluetooth", test_bt_start},
    {22, "> Test WiFi", test_wifi_start},
    {23, "> Test GPS", test_gps_start},
    {26, "> Test Tel", test_tel_start},
    {25, "> Test OTG", test_otg_start},
};

static const struct test_item phone_items[] = {
    SHARED_ITEM_ROWS(4),
    {35, "> Test Light&Proximity", test_lsensor_start},
    {34, "> Test Gyroscope", test_gsensor_start},
    {31, "> Test Accelerometer", test_asensor_start},
    {32, "> Test Magnetic", test_msensor_start},
    {36, "> Test Pressure", test_psensor_start},
    {41, "> Test Fingersor", test_fingersor_start},
    {21, "> Test Bluetooth", test_bt_start},
    {22, "> Test WiFi", test_wifi_start},
    {23, "> Test GPS", test_gps_start},
    {26, "> Test Tel", test_tel_start},
    {25, "> Test OTG", test_otg_start},
    {46, "> Test Soundtrigger", test_soundtrigger_start},
};

static const struct test_item suggestion_items[] = {
    {26, "> Test Tel", test_tel_start},
    {25, "> Test OTG", test_otg_start},
    {51, "> Acceler Cali", cali_asensor_start},
    {52, "> Gyroscope Cali", cali_gsensor_start},
    {53, "> Magnetic Cali", cali_msensor_start},
    {54, "> Proximity Manual Cali", cali_manual_prosensor_start},
    {54, "> Proximity Auto Cali", cali_auto_prosensor_start},
};

static const struct test_item phone_info_items[] = {
    {0, "> Cali Info", test_cali_info},
    {0, "> Version", test_version_show},
    {0, "> Phone Info Test", test_phone_info_show},
};

static const struct test_item multi_test_items[] = {
    {14, "> Test Sdcard", check_sdcard_pretest}, {15, "> Test SIM Card", test_sim_pretest},
    {22, "> Test WiFi", check_wifi_pretest},     {21, "> Test Bluetooth", check_bt_pretest},
    {23, "> Test GPS", check_gps_pretest},
};

struct master_item {
  int id;
  const char* title;
  item_handler handler;
  int unused;
};

static const struct master_item all_items[] = {
    {0, "> Test Lcd", test_lcd_start, 0},
    {1, "> Test TP", test_tp_start, 0},
    {2, "> Test Multi TP", test_multi_tp_start, 0},
    {4, "> Test Vibrator", test_vb_bl_start, 0},
    {5, "> Test Backlight", test_vb_bl_start, 0},
    {44, "> Test LED", test_led_start, 0},
    {3, "> Test Key", test_key_start, 0},
    {6, "> Test Front Camera", test_fcamera_start, 0},
    {49, "> Test Front Aux Camera", test_facamera_start, 0},
    {7, "> Test Back Camera", test_bcamera_start, 0},
    {50, "> Test Back Aux Camera", test_acamera_start, 0},
    {8, "> Test Flash", test_bcamera_start, 0},
    {9, "> Test Main Loopback", test_main_loopback_start, 0},
    {10, "> Test Assis Loopback", test_assis_loopback_start, 0},
    {12, "> Test Receiver", test_receiver_start, 0},
    {16, "> Test Charge", test_charge_start, 0},
    {20, "> test mtv", test_mtv_start, 0},
    {14, "> Test Sdcard", test_sdcard_start, 0},
    {45, "> Test EMMC", test_emmc_start, 0},
    {15, "> Test SIM Card", test_sim_start, 0},
    {24, "> Test RTC", test_rtc_start, 0},
    {13, "> Test Headset", test_headset_start, 0},
    {18, "> Test FM", test_fm_start, 0},
    {35, "> Test Light&Proximity", test_lsensor_start, 0},
    {34, "> Test Gyroscope", test_gsensor_start, 0},
    {31, "> Test Accelerometer", test_asensor_start, 0},
    {32, "> Test Magnetic", test_msensor_start, 0},
    {36, "> Test Pressure", test_psensor_start, 0},
    {21, "> Test Bluetooth", test_bt_start, 0},
    {22, "> Test WiFi", test_wifi_start, 0},
    {23, "> Test GPS", test_gps_start, 0},
    {46, "> Test Soundtrigger", test_soundtrigger_start, 0},
    {41, "> Test Fingersor", test_fingersor_start, 0},
    {26, "> Test Tel", test_tel_start, 0},
    {25, "> Test OTG", test_otg_start, 0},
    {51, "> Acceler Cali", cali_asensor_start, 0},
    {52, "> Gyroscope Cali", cali_gsensor_start, 0},
    {53, "> Magnetic Cali", cali_msensor_start, 0},
    {54, "> Proximity Manual Cali", cali_manual_prosensor_start, 0},
    {54, "> Proximity Auto Cali", cali_auto_prosensor_start, 0},
};

/* --- Automatic suites --- */

static void* test_gps_open(void*) {
  pthread_detach(pthread_self());
  if (item_enabled(23)) {
    const int ret = gpsOpen();
    if (ret < 0) LOGE("gps open error = %d[%d][%s][%d]\n", ret, ERRNO_LINE);
  }
  return NULL;
}

static void* eng_bt_wifi_start(void*) {
  pthread_detach(pthread_self());
  LOGD("==== eng_bt_wifi_start ====\n");
  if (item_enabled(22)) eng_wifi_scan_start();
  if (item_enabled(21)) eng_bt_scan_start();
  LOGD("==== eng_bt_wifi_end ====\n");
  return NULL;
}

static int is_background_id(int id) {
  return id == 14 || id == 15 || id == 21 || id == 22 || id == 23;
}

static const char* board_title_of(int id) {
  for (int i = 0; i < COUNT(board_items); i++) {
    if (board_items[i].id == id) return board_items[i].title;
  }
  return "";
}

void show_multi_test_result(void) {
  ui_clear_screen();
  ui_show_title("> Multi Test Report");
  gr_flip();
  const struct test_item* checks[COUNT(multi_test_items)];
  int count = 0;
  for (int i = 0; i < COUNT(multi_test_items); i++) {
    if (!item_enabled(multi_test_items[i].id)) continue;
    LOGD("vazuvez multi test title=%s\n", multi_test_items[i].title);
    checks[count++] = &multi_test_items[i];
  }
  int row = 3;
  for (int i = 0; i < count; i++) {
    const int result = checks[i]->handler();
    const char* title = board_title_of(checks[i]->id);
    if (title[0] == '>') title++;
    char line[128];
    snprintf(line, sizeof(line), "%s: %s", title, result == RL_PASS ? "PASS" : "FAIL");
    ui_set_color(result == RL_PASS ? CL_GREEN : CL_RED);
    row = ui_print_text(row, 0, line);
    gr_flip();
  }
  sleep(1);
}

/* Reruns the failed items of a run list until one asks to stop. */
static void retest_fail_items(const struct test_item* const* list, int count) {
  const unsigned char* table = pcba_phone == 1 ? pcba_results : phone_results;
  for (int i = 0; i < count; i++) {
    if (table[list[i]->id * 4 + 3] != RL_FAIL) continue;
    const int ret = list[i]->handler();
    if (ret == RL_NEXT_PAGE || ret == RL_STOP) return;
  }
}

static int run_auto_suite(int board) {
  pthread_t thread;
  if (pthread_create(&thread, NULL, test_gps_open, NULL) != 0) {
    LOGE("test_gps_open start failed[%d][%s][%d]\n", ERRNO_LINE);
  }
  if (pthread_create(&thread, NULL, eng_bt_wifi_start, NULL) != 0) {
    LOGE("eng_bt_wifi_start start failed[%d][%s][%d]\n", ERRNO_LINE);
  }
  pcba_phone = board ? 1 : 0;
  const char* file = board ? PCBA_RESULT_FILE : PHONE_RESULT_FILE;
  const struct test_item* list[COUNT(board_items)];
  int count = 0;
  for (int i = board ? 1 : 0; i < COUNT(board_items); i++) {
    if (!item_enabled(board_items[i].id)) continue;
    list[count++] = &board_items[i];
    LOGD("vazuvez pmenu[%d].title=%s\n", i, board_items[i].title);
  }
  for (int i = 0; i < count; i++) {
    const int id = list[i]->id;
    if (is_background_id(id)) {
      LOGD("vazuvez break, id=%d\n", id);
      continue;
    }
    if (board) {
      LOGD("vazuvez Do id=%d\n", id);
    } else {
      LOGD("vazuvez Do, id=%d\n", id);
    }
    const time_t start = time(NULL);
    const int ret = list[i]->handler();
    ui_set_color(CL_BLACK);
    gr_clear();
    LOGD("vazuvez select menu = <%s> consume time = %d\n", list[i]->title,
         (int)(time(NULL) - start));
    if (ret == RL_NEXT_PAGE || ret == RL_STOP) {
      write_bin(file);
      return 0;
    }
  }
  show_multi_test_result();
  gpsClose();
  wifiClose();
  if (ui_handle_button(NULL, "Retest Fail", "Back") == RL_NEXT_PAGE) {
    LOGD("vazuvez retest fail cases!\n");
    retest_fail_items(list, count);
  }
  write_bin(file);
  return 0;
}

int PCBA_auto_all_test(void) { return run_auto_suite(1); }
int auto_all_test(void) { return run_auto_suite(0); }

/* --- Single-item menus --- */

static void write_files_of_mode(void) {
  if (pcba_phone == 1) {
    write_bin(PCBA_RESULT_FILE);
  } else if (pcba_phone == 0) {
    write_bin(PHONE_RESULT_FILE);
  } else {
    write_bin(PHONE_RESULT_FILE);
    write_bin(PCBA_RESULT_FILE);
  }
}

static int show_item_menu(const char* heading, const struct test_item* table, int first, int last) {
  const struct test_item* rows[COUNT(phone_items)];
  const char* lines[COUNT(phone_items) + 1];
  int count = 0;
  for (int i = first; i <= last; i++) {
    if (!item_enabled(table[i].id)) continue;
    rows[count] = &table[i];
    lines[count] = table[i].title;
    LOGD("vazuvez items[%d]=%s,pmenu[%d].title=%s\n", count, lines[count], i, table[i].title);
    count++;
  }
  lines[count] = NULL;
  int chosen = -1;
  for (;;) {
    chosen = ui_show_menu(heading, lines, 0, chosen, count);
    if (chosen < 0) return 0;
    if (chosen >= count) continue;
    LOGD("vazuvez select menu = <%s>\n", rows[chosen]->title);
    const time_t start = time(NULL);
    const int ret = rows[chosen]->handler();
    LOGD("vazuvez result=%d\n", ret);
    LOGD("vazuvez select menu = <%s> consume time = %d\n", rows[chosen]->title,
         (int)(time(NULL) - start));
    write_files_of_mode();
  }
}

int show_pcba_test_menu(void) {
  pcba_phone = 1;
  return show_item_menu("* Phone Test Item ", phone_items, 1, COUNT(phone_items) - 1);
}

int show_phone_test_menu(void) {
  pcba_phone = 0;
  return show_item_menu("* Phone Test Item ", phone_items, 0, COUNT(phone_items) - 1);
}

int show_suggestion_test_menu(void) {
  pcba_phone = 2;
  return show_item_menu("> Proposed Items", suggestion_items, 0, COUNT(suggestion_items) - 1);
}

int show_phone_info_menu(void) {
  const char* lines[COUNT(phone_info_items) + 1];
  for (int i = 0; i < COUNT(phone_info_items); i++) lines[i] = phone_info_items[i].title;
  lines[COUNT(phone_info_items)] = NULL;
  int chosen = -1;
  for (;;) {
    chosen = ui_show_menu("> Phone Information", lines, 0, chosen, COUNT(phone_info_items));
    if (chosen < 0) return 0;
    if (chosen >= COUNT(phone_info_items)) continue;
    const time_t start = time(NULL);
    phone_info_items[chosen].handler();
    LOGD("vazuvez select menu = <%s> consume time = %d\n", phone_info_items[chosen].title,
         (int)(time(NULL) - start));
  }
}

/* --- Reports --- */

static const char* result_word(unsigned char result) {
  switch (result) {
    case 1:
      return "PASS";
    case 2:
      return "FAIL";
    case 3:
      return "NS";
    default:
      return "NA";
  }
}

static int show_report(const char* heading, int first, int last, const unsigned char* table) {
  char texts[COUNT(all_items)][MENU_LINE_BYTES];
  const char* lines[COUNT(all_items) + 1];
  const struct master_item* rows[COUNT(all_items)];
  int chosen = -1;
  for (;;) {
    int count = 0;
    for (int i = first; i <= last; i++) {
      if (!item_enabled(all_items[i].id)) continue;
      snprintf(texts[count], MENU_LINE_BYTES, "%s:%s", all_items[i].title + 2,
               result_word(table[all_items[i].id * 4 + 3]));
      lines[count] = texts[count];
      rows[count] = &all_items[i];
      count++;
    }
    lines[count] = NULL;
    chosen = ui_show_menu(heading, lines, 0, chosen, count);
    if (chosen < 0) return 0;
    if (chosen >= count) continue;
    const time_t start = time(NULL);
    rows[chosen]->handler();
    LOGD("vazuvez select menu = <%s> consume time = %d\n", rows[chosen]->title,
         (int)(time(NULL) - start));
    write_files_of_mode();
  }
}

int show_pcba_test_result(void) {
  pcba_phone = 1;
  return show_report("> Board Test Report", 1, 32, pcba_results);
}

int show_phone_test_result(void) {
  pcba_phone = 0;
  return show_report("> Phone Test Report", 0, 32, phone_results);
}

int show_suggestion_test_result(void) {
  pcba_phone = 2;
  return show_report("> Proposed Test Report", 33, 39, phone_results);
}
