// Sensor calibration through the sensor hub's calibrator: accelerometer, gyroscope, magnetic
// sensor and proximity sensor automatically, the proximity sensor also in two manual steps.
#include <atomic>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "boardcheck/factory_log.h"
#include "boardcheck/graphics.h"
#include "boardcheck/item_steps.h"
#include "boardcheck/items.h"
#include "boardcheck/results.h"
#include "boardcheck/sensor.h"
#include "boardcheck/ui.h"

#define CODE_ACC 1
#define CODE_MAG 2
#define CODE_GYRO 4
#define CODE_PROX 8

struct cali_item {
  const char* title;
  int id;
  const char* sensor;
  int code;
  const char* instruction;
  const char* labels[3];
};

static const struct cali_item acc_cali = {"> Acceler Cali",
                                          51,
                                          "Accelerometer Sensor",
                                          CODE_ACC,
                                          "Put Phone on the Level, Acceler Caling...",
                                          {"X-axis:", "Y-axis:", "Z-axis:"}};
static const struct cali_item gyro_cali = {"> Gyroscope Cali",
                                           52,
                                           "Gyroscope Sensor",
                                           CODE_GYRO,
                                           "Put Phone on the Level, Gyroscope Caling...",
                                           {"X-axis:", "Y-axis:", "Z-axis:"}};
static const struct cali_item mag_cali = {"> Magnetic Cali",
                                          53,
                                          "Magnetic field Sensor",
                                          CODE_MAG,
                                          "Reading Magnetic Cali data...",
                                          {"Azimuth:", "Pitch:", "Roll:"}};
static const struct cali_item prox_cali = {"> Proximity Auto Cali",
                                           54,
                                           "Proximity Sensor",
                                           CODE_PROX,
                                           "Put Phone on the Level without shelter",
                                           {NULL, NULL, NULL}};

static std::atomic<int> cali_running;
static int cali_value_row;
static int cali_index;
static const struct cali_item* cali_current;
static float prox_shown = 1.0f;

static void cali_cmd(const char* text) {
  const int ret = SenCaliCmd(text);
  LOGD("sensor cali cmd write:%s, ret = %d\n", text, ret);
}

/* The calibrator's outcome as a number, or -1 when the node cannot be read. */
static int cali_outcome(void) {
  const int fd = open(CALIBRATOR_DATA, O_RDWR);
  if (fd < 0) {
    LOGE("open sensor cali data: %s faild[%d][%s][%d]\n", CALIBRATOR_DATA, ERRNO_LINE);
    return -1;
  }
  char text[129];
  memset(text, 0, sizeof(text));
  const ssize_t got = read(fd, text, 128);
  close(fd);
  if (got < 1) {
    LOGE("vazuvez [fp:%d] read calibrator_data length error[%d][%s][%d]\n", fd, ERRNO_LINE);
    return -1;
  }
  const int value = atoi(text);
  LOGD("calibrator_data = %s; %d\n", text, value);
  return value;
}

/* Operation 1, then on outcome 2 operation 3: 1 when that gives 0, else 2. */
static int cali_finish(const char* op1, const char* op3) {
  cali_cmd(op1);
  if (cali_outcome() != 2) return RL_FAIL;
  cali_cmd(op3);
  return cali_outcome() == 0 ? RL_PASS : RL_FAIL;
}

static void show_cali_verdict(int row, int verdict) {
  if (verdict == RL_FAIL) {
    ui_set_color(CL_RED);
    ui_print_text(row, 0, "Sensor Cali Failed\xef\xbc\x81");
  } else if (verdict == RL_PASS) {
    ui_set_color(CL_GREEN);
    ui_print_text(row, 0, "Sensor Cali Success\xef\xbc\x81");
  } else {
    ui_set_color(CL_WHITE);
    ui_print_text(row, 0, "Sensor Cali Unfinish\xef\xbc\x81");
  }
  gr_flip();
}

static void* values_thread(void* unused) {
  (void)unused;
  const int type = sensor_list[cali_index].type;
  LOGD("activate sensor: %s success!!! type_num = %d.\n", sensor_list[cali_index].name, type);
  sensors_event_t events[SENSOR_EVENTS_PER_POLL];
  while (cali_running) {
    const int count = sensor_device->poll(sensor_device, events, SENSOR_EVENTS_PER_POLL);
    if (count < 0) {
      LOGE("vazuvez poll() failed\n\n");
      break;
    }
    for (int i = 0; i < count; i++) {
      if (events[i].type != type) continue;
      LOGD("vazuvez value=<%5.1f,%5.1f,%5.1f>\n\n", events[i].data[0], events[i].data[1],
           events[i].data[2]);
      ui_clear_rows(cali_value_row, 3);
      ui_set_color(CL_GREEN);
      int row = cali_value_row;
      for (int axis = 0; axis < 3; axis++) {
        char line[48];
        snprintf(line, sizeof(line), "%s %5.1f", cali_current->labels[axis], events[i].data[axis]);
        row = ui_print_text(row, 0, line);
      }
      gr_flip();
      usleep(2000);
    }
  }
  return NULL;
}

static void show_distance(void) {
  ui_clear_rows(cali_value_row, 1);
  ui_set_color(CL_GREEN);
  ui_print_text(cali_value_row, 0,
                prox_shown != 0 ? "Proximity Sensor Far" : "Proximity Sensor Near");
  gr_flip();
}

static void* prosensorcali_auto_thread(void* unused) {
  (void)unused;
  const int type = sensor_list[cali_index].type;
  show_distance();
  sensors_event_t events[SENSOR_EVENTS_PER_POLL];
  while (cali_running) {
    const int count = sensor_device->poll(sensor_device, events, SENSOR_EVENTS_PER_POLL);
    if (count < 0) break;
    for (int i = 0; i < count; i++) {
      if (events[i].type != type) continue;
      LOGD("vazuvez Proximity:%5.1f\n", events[i].data[0]);
      if (events[i].data[0] != prox_shown) {
        prox_shown = events[i].data[0];
        show_distance();
      }
    }
  }
  return NULL;
}

static int auto_cali(const struct cali_item* item) {
  int verdict = RL_NA;
  cali_current = item;
  ui_clear_screen();
  ui_show_title(item->title);
  ui_set_color(CL_WHITE);
  int row = ui_print_text(2, 0, "The Info of the Sensor:");
  row = ui_print_text(row, 0, item->sensor);
  int started = 0;
  pthread_t thread;
  time_t thread_start = time(NULL);
  const int is_prox = item->code == CODE_PROX;
  if (item_load_sensors(&row) == 0) {
    ui_set_color(CL_GREEN);
    row = ui_print_text(row, 0, item->instruction);
    cali_value_row = row;
    gr_flip();
    char cmd[32];
    snprintf(cmd, sizeof(cmd), "%d %d 1", 0, item->code);
    cali_cmd(cmd);
    if (is_prox) sensor_enable("Light Sensor");
    cali_index = sensor_enable(item->sensor);
    LOGD("test Asensor ID is %d~\n", cali_index);
    if (cali_index < 0) {
      ui_set_color(is_prox ? CL_RED : CL_WHITE);
      row = ui_print_text(row, 0, "Open Sensor Failed!!");
      gr_flip();
    } else {
      cali_running = 1;
      thread_start = time(NULL);
      started = pthread_create(&thread, NULL, is_prox ? prosensorcali_auto_thread : values_thread,
                               NULL) == 0;
      sleep(4);
      char op1[32], op3[32];
      snprintf(op1, sizeof(op1), "%d %d 1", 1, item->code);
      snprintf(op3, sizeof(op3), "%d %d 1", 3, item->code);
      verdict = cali_finish(op1, op3);
      if (verdict == RL_FAIL && item->code == CODE_MAG) {
        ui_set_color(CL_RED);
        row = ui_print_text(row + 3, 0, "Please Import Cali Data or Recali again!");
      }
    }
  }
  cali_running = 0;
  if (started) sensor_join_reader(thread, cali_index, 0);
  show_cali_verdict(row + (started ? 4 : 1), verdict);
  sleep(1);
  sensor_disable(item->sensor);
  if (is_prox) sensor_disable("Light Sensor");
  gr_flip();
  if (!is_prox) LOGD("vazuvez casetime gsensor is %ld s\n", (long)(time(NULL) - thread_start));
  save_result(item->id, verdict);
  return verdict;
}

int cali_asensor_start(void) { return auto_cali(&acc_cali); }
int cali_gsensor_start(void) { return auto_cali(&gyro_cali); }
int cali_msensor_start(void) { return auto_cali(&mag_cali); }
int cali_auto_prosensor_start(void) { return auto_cali(&prox_cali); }

/* --- Manual proximity calibration --- */

static int manual_verdict;
static int manual_row;

void prosensor_cali(int step) {
  char cmd[32];
  snprintf(cmd, sizeof(cmd), "%d %d %d", 0, CODE_PROX, step);
  cali_cmd(cmd);
  ui_set_color(CL_WHITE);
  manual_row = ui_print_text(manual_row, 0, "Sensor on Cali, Please Wait...");
  gr_flip();
  sleep(4);
  char op1[32], op3[32];
  snprintf(op1, sizeof(op1), "%d %d", 1, CODE_PROX);
  snprintf(op3, sizeof(op3), "%d %d", 3, CODE_PROX);
  manual_verdict = cali_finish(op1, op3);
}

/* Prompts until an answer other than pass; 1 when it was Start. */
static int manual_prompt(const char* text) {
  ui_set_color(CL_GREEN);
  manual_row = ui_print_text(manual_row, 0, text);
  gr_flip();
  const int answer = item_wait_start();
  manual_verdict = answer;
  return answer == RL_NEXT_PAGE;
}

static void* prosensorcali_thread(void* unused) {
  (void)unused;
  if (!manual_prompt("Put Shelter 3cm away from the Sensor\xef\xbc\x8c and Press Start Button")) {
    return NULL;
  }
  LOGD("vazuvez prosensor cali 1 of 2 start !\n");
  prosensor_cali(5);
  if (manual_verdict == RL_FAIL) return NULL;
  LOGD("vazuvez prosensor cali 2 or 2 ready to start !\n");
  manual_row++;
  ui_clear_rows(manual_row, 1);
  if (!manual_prompt("Put Shelter 5cm away from the Sensor\xef\xbc\x8c and Press Start Button")) {
    return NULL;
  }
  LOGD("vazuvez prosensor cali 2 of 2 start !\n");
  prosensor_cali(6);
  return NULL;
}

int cali_manual_prosensor_start(void) {
  manual_verdict = RL_NA;
  ui_clear_screen();
  ui_show_title("> Proximity Manual Cali");
  ui_set_color(CL_WHITE);
  int row = ui_print_text(2, 0, "The Info of the Sensor:");
  row = ui_print_text(row, 0, "Proximity Sensor");
  gr_flip();
  if (item_load_sensors(&row) == 0) {
    manual_row = row;
    pthread_t thread;
    if (pthread_create(&thread, NULL, prosensorcali_thread, NULL) == 0) pthread_join(thread, NULL);
    row = manual_row;
  }
  row++;
  ui_clear_rows(row, 2);
  show_cali_verdict(row + 1, manual_verdict);
  sleep(1);
  gr_flip();
  save_result(54, manual_verdict);
  return manual_verdict;
}
