// Motion and environment sensors: the accelerometer and the light and proximity sensor read as
// input devices, the gyroscope, magnetic and pressure sensors through the sensors module.
#include <atomic>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "boardcheck/config.h"
#include "boardcheck/factory_log.h"
#include "boardcheck/graphics.h"
#include "boardcheck/item_steps.h"
#include "boardcheck/items.h"
#include "boardcheck/results.h"
#include "boardcheck/sensor.h"
#include "boardcheck/ui.h"

/* Title and "The Info of the Sensor:"; for module items also the sensor's line and the module
 * load. Gives the next row, or -1 when the module failed (already shown). */
static int sensor_head(const char* title, const char* sensor_line, int uses_module) {
  ui_clear_screen();
  ui_show_title(title);
  ui_set_color(CL_WHITE);
  int row = ui_print_text(2, 0, "The Info of the Sensor:");
  if (!uses_module) return row;
  row = ui_print_text(row, 0, sensor_line);
  if (item_load_sensors(&row) != 0) return -1;
  ui_set_color(CL_WHITE);
  return row;
}

static void show_verdict(int row, int verdict) {
  if (verdict == RL_FAIL) {
    ui_set_color(CL_RED);
    ui_print_text(row, 0, "Test Fail!");
  } else if (verdict == RL_PASS) {
    ui_set_color(CL_GREEN);
    ui_print_text(row, 0, "Test Pass!");
  } else {
    ui_set_color(CL_WHITE);
    ui_print_text(row, 0, "Test Unfinish!");
  }
  gr_flip();
}

/* One input event from *fd within a second: 1, else 0; a hung-up device is closed and *fd set
   to -1. */
static int read_event(int* fd, struct input_event* event) {
  return input_wait_event(fd, 1, 1000, event) == 0;
}

/* --- Accelerometer --- */

static int acc_axis_rows[3];
static int acc_passed[3];
static int acc_values[3];
static int acc_axes;
static int acc_verdict;

static void asensor_get_axies(void) {
  const char* node = "/dev/mxc400x";
  const int fd = open(node, O_RDWR);
  if (fd < 0) {
    LOGD("asensor_get_axies %s g_axies:%d\n", node, acc_axes);
    return;
  }
  if (ioctl(fd, 0x80044D27, &acc_axes) < 0) {
    LOGE("Set G-sensor get axies error: %s\n", strerror(errno));
  }
  if (acc_axes != 2) {
    int one = 1;
    if (ioctl(fd, 0x40044D40, &one) < 0) LOGE("Set G-sensor ftflag error: %s\n", strerror(errno));
  }
  close(fd);
  LOGD("asensor_get_axies %s g_axies:%d\n", node, acc_axes);
}

static int acc_axis_passes(int value) {
  const float v = value <= 10000 ? (float)value : (float)value / 1000;
  return (v > 174 && v < 1874) || (v > -1874 && v < -174);
}

static void* asensor_thread(void* unused) {
  (void)unused;
  static const char* const pass_logs[3] = {"x_pass", "y_pass", "z_pass"};
  memset(acc_passed, 0, sizeof(acc_passed));
  memset(acc_values, 0, sizeof(acc_values));
  int fd = -1;
  if (sensor_dev_name[SENSOR_ACC][0] != '\0') {
    fd = get_sensor_name(sensor_dev_name[SENSOR_ACC]);
    if (fd < 0) {
      ui_set_color(CL_RED);
      ui_print_text(acc_axis_rows[2] + 1, 0, "Open Sensor Failed!!");
      gr_flip();
    }
  } else {
    LOGE("vazuvez get tp sensor %s failed\n", sensor_dev_name[SENSOR_ACC]);
  }
  acc_axes = 0;
  asensor_get_axies();
  const time_t start = time(NULL);
  while (time(NULL) - start < 20) {
    if (acc_passed[0] && acc_passed[1] && acc_passed[2]) break;
    struct input_event event;
    if (fd >= 0) {
      if (read_event(&fd, &event) && event.type == EV_ABS && event.code <= 2) {
        acc_values[event.code] = event.value;
      }
    } else {
      item_wait_ms(100);
    }
    for (int axis = 0; axis < 3; axis++) {
      if (acc_passed[axis]) continue;
      if (acc_axis_passes(acc_values[axis]) || (axis == 2 && acc_axes == 2)) {
        acc_passed[axis] = 1;
        LOGD("%s\n", pass_logs[axis]);
        ui_set_color(CL_GREEN);
        ui_print_text(acc_axis_rows[axis], 8, "Pass!");
        gr_flip();
      }
    }
    item_wait_ms(2);
  }
  acc_verdict = acc_passed[0] && acc_passed[1] && acc_passed[2] ? RL_PASS : RL_FAIL;
  if (fd >= 0) close(fd);
  return NULL;
}

int test_asensor_start(void) {
  const time_t begin = time(NULL);
  int row = sensor_head("> Test Accelerometer", NULL, 0);
  row = ui_print_text(row, 0, "Sc7a20");
  row = ui_print_text(row + 1, 0, "Accelerometer Sensor Testing...");
  row = ui_print_text(row, 0, "Please Put the Phone in X/Y/Z!");
  ui_set_color(CL_GREEN);
  static const char* const labels[3] = {"X-axis:", "Y-axis:", "Z-axis:"};
  for (int axis = 0; axis < 3; axis++) {
    acc_axis_rows[axis] = row;
    row = ui_print_text(row, 0, labels[axis]);
  }
  gr_flip();
  if (sensor_hal_state < 0) sensor_hal_state = sensor_load();
  enable_sensor();
  acc_verdict = RL_NA;
  pthread_t thread;
  if (pthread_create(&thread, NULL, asensor_thread, NULL) == 0) pthread_join(thread, NULL);
  show_verdict(row + 1, acc_verdict);
  disable_all_sensors();
  LOGD("vazuvez casetime asensor is %ld s\n", (long)(time(NULL) - begin));
  save_result(31, acc_verdict);
  return acc_verdict;
}

/* --- Gyroscope --- */

static int gyro_index;
static int gyro_rows[3];
static int gyro_verdict;

static int gyro_axis_passes(float value) {
  int v = (int)value;
  if (v > 10000) v /= 1000;
  return v == -6 || v == -5 || v == -4 || v == 4 || v == 5 || v == 6;
}

static void* gsensor_thread(void* unused) {
  (void)unused;
  int passed[3] = {0, 0, 0};
  const time_t start = time(NULL);
  const int type = sensor_list[gyro_index].type;
  LOGD("activate sensor: %s success!!! type_num = %d.\n", sensor_list[gyro_index].name, type);
  sensors_event_t events[SENSOR_EVENTS_PER_POLL];
  while (!(passed[0] && passed[1] && passed[2]) && time(NULL) - start < 20) {
    const int count = sensor_device->poll(sensor_device, events, SENSOR_EVENTS_PER_POLL);
    if (count < 0) {
      LOGE("vazuvez poll() failed\n\n");
      break;
    }
    for (int i = 0; i < count; i++) {
      if (events[i].type == 0) LOGD("data flush completed!\n");
      if (events[i].type != type) continue;
      for (int axis = 0; axis < 3; axis++) {
        if (passed[axis] || !gyro_axis_passes(events[i].data[axis])) continue;
        passed[axis] = 1;
        ui_set_color(CL_GREEN);
        ui_print_text(gyro_rows[axis], 6, "Pass!");
        gr_flip();
      }
      item_wait_ms(2);
    }
  }
  gyro_verdict = passed[0] && passed[1] && passed[2] ? RL_PASS : RL_FAIL;
  return NULL;
}

int test_gsensor_start(void) {
  const time_t begin = time(NULL);
  gyro_verdict = RL_NA;
  int row = sensor_head("> Test Gyroscope", "Gyroscope Sensor", 1);
  if (row < 0) return RL_NA;
  gyro_index = sensor_enable("Gyroscope Sensor");
  LOGD("test msensor ID is %d~\n", gyro_index);
  if (gyro_index < 0) {
    ui_print_text(row, 0, "Open Sensor Failed!!");
    gr_flip();
    return RL_NA;
  }
  row = ui_print_text(row, 0, "Gyroscope Sensor Testing...");
  row = ui_print_text(row, 0, "Please Shaking the Phone!");
  ui_set_color(CL_GREEN);
  static const char* const labels[3] = {"X-axis:", "Y-axis:", "Z-axis:"};
  for (int axis = 0; axis < 3; axis++) {
    gyro_rows[axis] = row;
    row = ui_print_text(row, 0, labels[axis]);
  }
  gr_flip();
  pthread_t thread;
  /* The reader ends by itself within its 20 s unless the sensor stays silent. */
  if (pthread_create(&thread, NULL, gsensor_thread, NULL) == 0) {
    sensor_join_reader(thread, gyro_index, 21);
  }
  show_verdict(row + 1, gyro_verdict);
  sensor_disable("Gyroscope Sensor");
  LOGD("vazuvez casetime gsensor is %ld s\n", (long)(time(NULL) - begin));
  save_result(34, gyro_verdict);
  return gyro_verdict;
}

/* --- Magnetic --- */

static pthread_mutex_t mag_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t mag_cond = PTHREAD_COND_INITIALIZER;
static std::atomic<int> mag_running;
static int mag_reader_done;
static int mag_moved;
static int mag_passed;
static float mag_last[3];
static int mag_index;
static int mag_row;
static int mag_fresh;

static void* msensor_thread(void* unused) {
  (void)unused;
  const int type = sensor_list[mag_index].type;
  LOGD("activate sensor: %s success! type = %d.\n", sensor_list[mag_index].name, type);
  sensors_event_t events[100];
  sleep(1);
  const int dropped = sensor_device->poll(sensor_device, events, SENSOR_EVENTS_PER_POLL);
  LOGD("vazuvez: discard the first time data, data_num = %d\n", dropped);
  int have_reference = 0;
  float reference[3] = {0, 0, 0};
  while (mag_running) {
    const int count = sensor_device->poll(sensor_device, events, 100);
    if (count < 0) break;
    pthread_mutex_lock(&mag_mutex);
    for (int i = 0; i < count; i++) {
      if (events[i].type != type) continue;
      memcpy(mag_last, events[i].data, sizeof(mag_last));
      if (!have_reference) {
        memcpy(reference, events[i].data, sizeof(reference));
        have_reference = 1;
        continue;
      }
      for (int axis = 0; axis < 3; axis++) {
        if (abs((int)(reference[axis] - events[i].data[axis])) > 20) mag_moved |= 1 << axis;
      }
    }
    mag_fresh = 1;
    const int done = mag_moved == 7;
    if (done) {
      mag_passed = 1;
      mag_running = 0;
    }
    pthread_cond_signal(&mag_cond);
    pthread_mutex_unlock(&mag_mutex);
    if (done) break;
  }
  pthread_mutex_lock(&mag_mutex);
  mag_reader_done = 1;
  pthread_cond_signal(&mag_cond);
  pthread_mutex_unlock(&mag_mutex);
  return NULL;
}

static void draw_mag_values(void) {
  static const char* const labels[3] = {"Azimuth:", "Pitch:", "Roll:"};
  char lines[3][48];
  for (int axis = 0; axis < 3; axis++) {
    snprintf(lines[axis], sizeof(lines[axis]), "%s  %5.1f", labels[axis], mag_last[axis]);
  }
  LOGD("mmi test msensor data: <%s,%s,%s>\n\n", lines[0], lines[1], lines[2]);
  ui_clear_rows(mag_row, 3);
  int row = mag_row;
  for (int axis = 0; axis < 3; axis++) {
    ui_set_color(mag_moved & (1 << axis) ? CL_GREEN : CL_WHITE);
    row = ui_print_text(row, 0, lines[axis]);
  }
  gr_flip();
}

static void* Msensor_show(void* unused) {
  (void)unused;
  pthread_mutex_lock(&mag_mutex);
  while (mag_running && !mag_reader_done) {
    while (!mag_fresh && mag_running && !mag_reader_done) pthread_cond_wait(&mag_cond, &mag_mutex);
    if (mag_fresh) {
      mag_fresh = 0;
      draw_mag_values();
    }
  }
  if (mag_passed) {
    draw_mag_values();
    pthread_mutex_unlock(&mag_mutex);
    ui_push_key(1);
    ui_set_color(CL_GREEN);
    ui_print_text(12, 0, "Test Pass!");
    LOGD("vazuvez msensor test pass\n");
    gr_flip();
    sleep(1);
    return NULL;
  }
  pthread_mutex_unlock(&mag_mutex);
  return NULL;
}

int test_msensor_start(void) {
  const time_t begin = time(NULL);
  int row = sensor_head("> Test Magnetic", "Magnetic field Sensor", 1);
  if (row < 0) return RL_NA;
  mag_index = sensor_enable("Magnetic field Sensor");
  LOGD("test msensor ID is %d~\n", mag_index);
  if (mag_index < 0) {
    ui_print_text(row, 0, "Open Sensor Failed!!");
    gr_flip();
    return RL_NA;
  }
  row = ui_print_text(row, 0, "Magnetic Sensor Testing...");
  mag_row = ui_print_text(row, 0, "Please Shaking the Phone!");
  gr_flip();
  mag_moved = 0;
  mag_passed = 0;
  mag_fresh = 0;
  mag_reader_done = 0;
  mag_running = 1;
  pthread_t reader, display;
  const int reading = pthread_create(&reader, NULL, msensor_thread, NULL) == 0;
  const int showing = pthread_create(&display, NULL, Msensor_show, NULL) == 0;
  const int ret = ui_handle_button(NULL, NULL, NULL);
  pthread_mutex_lock(&mag_mutex);
  mag_running = 0;
  pthread_cond_broadcast(&mag_cond);
  pthread_mutex_unlock(&mag_mutex);
  if (reading) sensor_join_reader(reader, mag_index, 0);
  pthread_mutex_lock(&mag_mutex);
  mag_reader_done = 1;
  pthread_cond_broadcast(&mag_cond);
  pthread_mutex_unlock(&mag_mutex);
  if (showing) pthread_join(display, NULL);
  sensor_disable("Magnetic field Sensor");
  gr_flip();
  LOGD("vazuvez casetime msensor is %ld s\n", (long)(time(NULL) - begin));
  save_result(32, ret);
  return ret;
}

/* --- Light and proximity --- */

static std::atomic<int> light_running;
static int prox_state;
static int prox_events;
static int light_value;
static int light_changes;
static int light_passed;
static int light_row;

static void show_light_proximity_state(void) {
  ui_clear_rows(light_row, 2);
  ui_set_color(prox_events >= 2 ? CL_GREEN : CL_RED);
  int row =
      ui_print_text(light_row, 0, prox_state ? "Proximity Sensor Far" : "Proximity Sensor Near");
  if (sensor_dev_name[SENSOR_LUX][0] != '\0') {
    char line[64];
    snprintf(line, sizeof(line), "%s %d", "Light Sensor Lux: ", light_value);
    ui_set_color(light_passed ? CL_GREEN : CL_RED);
    ui_print_text(row, 0, line);
  }
  gr_flip();
}

static int open_configured(int type, const char* fmt) {
  if (sensor_dev_name[type][0] == '\0') {
    __android_log_print(ANDROID_LOG_ERROR, FACTORY_TAG, fmt, "lsensor_thread",
                        sensor_dev_name[type]);
    return -1;
  }
  const int fd = get_sensor_name(sensor_dev_name[type]);
  if (fd < 0) {
    ui_set_color(CL_RED);
    ui_print_text(light_row + 3, 0, "Open Sensor Failed!!");
    gr_flip();
  }
  return fd;
}

static void* lsensor_thread(void* arg) {
  const int generation = (int)(intptr_t)arg;
  int fds[2] = {open_configured(SENSOR_PXY, "%s: vazuvez get pxy sensor %s failed\n"),
                open_configured(SENSOR_LUX, "%s: vazuvez get lux sensor %s failed\n")};
  if (sensor_dev_name[SENSOR_LUX][0] == '\0') light_passed = 1;
  while (light_running) {
    struct input_event event;
    if (fds[0] < 0 && fds[1] < 0) {
      item_wait_ms(100);
    } else if (input_wait_event(fds, 2, 1000, &event) >= 0) {
      if (event.type == EV_ABS && event.code == ABS_MISC) {
        if (event.value != light_value) light_changes++;
        light_value = event.value;
        if (light_changes > 1) light_passed = 1;
        show_light_proximity_state();
      } else if (event.type == EV_ABS && event.code == ABS_DISTANCE) {
        prox_events++;
        prox_state = event.value;
        show_light_proximity_state();
      }
    }
    if (light_passed && prox_events >= 2) {
      ui_wait_prompt(generation);
      ui_push_key(1);
      ui_set_color(CL_GREEN);
      ui_print_text(light_row + 2, 0, "Test Pass!");
      gr_flip();
      sleep(1);
      break;
    }
  }
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  return NULL;
}

int test_lsensor_start(void) {
  const time_t begin = time(NULL);
  prox_state = 1;
  prox_events = 0;
  light_value = 0;
  light_changes = 0;
  light_passed = 0;
  int row = sensor_head("> Test Light&Proximity", NULL, 0);
  row = ui_print_text(row, 0, "Sc7a20");
  light_row = ui_print_text(row + 1, 0, "Light Distance Sensor Testing...");
  show_light_proximity_state();
  if (sensor_hal_state < 0) sensor_hal_state = sensor_load();
  enable_sensor();
  light_running = 1;
  pthread_t thread;
  const int started =
      pthread_create(&thread, NULL, lsensor_thread, (void*)(intptr_t)ui_prompt_generation()) == 0;
  const int ret = ui_handle_button(NULL, NULL, NULL);
  light_running = 0;
  if (started) pthread_join(thread, NULL);
  disable_all_sensors();
  LOGD("vazuvez casetime lsensor is %ld s\n", (long)(time(NULL) - begin));
  save_result(35, ret);
  return ret;
}

/* --- Pressure --- */

static std::atomic<int> pressure_running;
static int pressure_passed;
static float pressure_last;
static int pressure_index;
static int pressure_row;

static void* psensor_thread(void* arg) {
  const int generation = (int)(intptr_t)arg;
  const int type = sensor_list[pressure_index].type;
  LOGD("activate sensor success!!!: sensor name = %s, type_num = %d;\n",
       sensor_list[pressure_index].name, type);
  sensors_event_t events[SENSOR_EVENTS_PER_POLL];
  while (pressure_running) {
    const int count = sensor_device->poll(sensor_device, events, SENSOR_EVENTS_PER_POLL);
    if (count < 0) break;
    for (int i = 0; i < count; i++) {
      if (events[i].type != type) continue;
      LOGD("(type_num = %d, data.type = %d)!!\n", type, events[i].type);
      const float p = events[i].data[0];
      if (p >= 900 && p <= 1100 && p != pressure_last) pressure_passed = 1;
      pressure_last = p;
      char line[64];
      snprintf(line, sizeof(line), "%s %5.1f hPa", "Pressure Sensor Value:", p);
      ui_clear_rows(pressure_row, 2);
      ui_set_color(pressure_passed ? CL_GREEN : CL_RED);
      ui_print_text(pressure_row, 0, line);
      gr_flip();
    }
    if (pressure_passed) {
      ui_wait_prompt(generation);
      ui_push_key(1);
      ui_set_color(CL_GREEN);
      ui_print_text(pressure_row + 2, 0, "Test Pass!");
      gr_flip();
      sleep(1);
      break;
    }
  }
  return NULL;
}

int test_psensor_start(void) {
  const time_t begin = time(NULL);
  int row = sensor_head("> Test Pressure", "Pressure", 1);
  if (row < 0) return RL_NA;
  pressure_index = sensor_enable("Pressure");
  LOGD("test Psensor ID is %d~\n", pressure_index);
  if (pressure_index < 0) {
    ui_print_text(row, 0, "Open Sensor Failed!!");
    gr_flip();
    return RL_NA;
  }
  pressure_row = ui_print_text(row, 0, "Pressure Sensor Testing...");
  gr_flip();
  pressure_passed = 0;
  pressure_last = 0;
  pressure_running = 1;
  pthread_t thread;
  const int started =
      pthread_create(&thread, NULL, psensor_thread, (void*)(intptr_t)ui_prompt_generation()) == 0;
  const int ret = ui_handle_button(NULL, NULL, NULL);
  pressure_running = 0;
  if (started) sensor_join_reader(thread, pressure_index, 0);
  sensor_disable("Pressure");
  LOGD("vazuvez casetime lsensor is %ld s\n", (long)(time(NULL) - begin));
  save_result(36, ret);
  return ret;
}
