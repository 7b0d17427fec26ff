// Radio receivers: GPS through the GPS module (satellites heard with a good signal within 30 s)
// and FM through the FM radio device (a seek must find a station with enough signal).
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

#include <hardware/gps.h>
#include <hardware_legacy/power.h>

#include "boardcheck/config.h"
#include "boardcheck/factory_log.h"
#include "boardcheck/graphics.h"
#include "boardcheck/item_steps.h"
#include "boardcheck/items.h"
#include "boardcheck/results.h"
#include "boardcheck/sensor.h"
#include "boardcheck/ui.h"

/* --- GPS --- */

static const GpsInterface* gps_interface;
static int gps_started;
static std::atomic<int> gps_svs;
static std::atomic<int> gps_svs_before;
static std::atomic<int> gps_pretest_svs;
static std::atomic<int> gps_snr[GPS_MAX_SVS];
static time_t gps_open_time;
static int gps_countdown;
static std::atomic<int> gps_running;

static void gps_location_cb(void*) {}
static void gps_status_cb(void*) {}
static void gps_nmea_cb(int64_t, const char*, int) {}
static void gps_capabilities_cb(uint32_t) {}
static void gps_request_utc_time_cb(void) {}
static void gps_reserved_cb(void) {}

static void gps_sv_status_cb(GpsSvStatus* status) {
  gps_svs_before = gps_svs.load();
  int count = status->num_svs;
  if (count > GPS_MAX_SVS) count = GPS_MAX_SVS;
  if (count < 0) count = 0;
  for (int i = 0; i < count; i++) gps_snr[i] = (int)status->sv_list[i].snr;
  gps_svs = count;
  gps_pretest_svs = count;
}

static void gps_acquire_wakelock_cb(void) {
  acquire_wake_lock(PARTIAL_WAKE_LOCK, "gps_native_test");
}
static void gps_release_wakelock_cb(void) { release_wake_lock("gps_native_test"); }

struct gps_thread_start {
  void (*start)(void*);
  void* arg;
};

static void* gps_thread_body(void* arg) {
  struct gps_thread_start start = *(struct gps_thread_start*)arg;
  free(arg);
  start.start(start.arg);
  return NULL;
}

static pthread_t create_thread_callback(const char* name, void (*start)(void*), void* arg) {
  LOGD("%s called\n\n", name);
  pthread_t thread = 0;
  struct gps_thread_start* body = (struct gps_thread_start*)malloc(sizeof(*body));
  if (body == NULL) return thread;
  body->start = start;
  body->arg = arg;
  if (pthread_create(&thread, NULL, gps_thread_body, body) != 0) free(body);
  return thread;
}

static GpsCallbacks gps_callbacks = {sizeof(GpsCallbacks),
                                     gps_location_cb,
                                     gps_status_cb,
                                     gps_sv_status_cb,
                                     gps_nmea_cb,
                                     gps_capabilities_cb,
                                     gps_acquire_wakelock_cb,
                                     gps_release_wakelock_cb,
                                     create_thread_callback,
                                     gps_request_utc_time_cb,
                                     gps_reserved_cb,
                                     gps_reserved_cb};

int gpsOpen(void) {
  gps_pretest_svs = 0;
  if (gps_started) {
    LOGD("Gps is already enabled\n");
    return 0;
  }
  unlink("data/gps_outdirfile.txt");
  if (system("rm /data/gps/log/*") != 0) LOGD("no old gps logs\n");
  if (gps_interface == NULL) {
    const struct hw_module_t* module = NULL;
    struct hw_device_t* device = NULL;
    if (hw_get_module(GPS_HARDWARE_MODULE_ID, &module) == 0 && module != NULL) {
      LOGD("vazuvez call hw_get_module() success\n");
      if (module->methods->open(module, GPS_HARDWARE_MODULE_ID, &device) == 0 && device != NULL) {
        LOGD("vazuvez call open() GPS MODULE success\n");
        struct gps_device_t* gps = (struct gps_device_t*)device;
        gps_interface = gps->get_gps_interface(gps);
      }
    }
    if (gps_interface == NULL) {
      LOGE("vazuvez call get_gps_interface() failed\n");
      return -1;
    }
    LOGD("vazuvez call get_gps_interface() success\n");
    if (gps_interface->init(&gps_callbacks) != 0) {
      LOGE("vazuvez sGpsIntrfc->init(&sGpsCallbacks) failed\n");
      gps_interface = NULL;
      return -1;
    }
    sleep(1);
  }
  const int ret = gps_interface->start();
  if (ret == 0) {
    LOGD("vazuvez sGpsIntrfc->start() success\n");
  } else {
    LOGE("vazuvez sGpsIntrfc->start() failed,ret = %d\n", ret);
  }
  gps_started = 1;
  gps_open_time = time(NULL);
  LOGD("vazuvez gOpenTime=%ld\n", (long)gps_open_time);
  gps_svs = 0;
  return 0;
}

void gpsClose(void) {
  int ret = 0;
  if (gps_interface != NULL) ret = gps_interface->stop();
  LOGD("sGpsIntrfc->stop() ret=%d\n", ret);
  gps_svs = 0;
  gps_started = 0;
}

static void gps_show_result(int kind) {
  ui_clear_rows(4, 2);
  ui_set_color(CL_WHITE);
  char line[64];
  if (kind == 0) {
    ui_print_text(4, 0, "Test Fail!");
  } else if (kind == 1) {
    ui_print_text(4, 0, "Test Pass!");
  } else if (kind == 2) {
    snprintf(line, sizeof(line), "%s, %ds", "BT Scaning...", gps_countdown);
    ui_print_text(4, 0, line);
  } else {
    LOGE("wrong show result\n");
  }
  const int count = gps_svs;
  ui_clear_rows(5, gps_svs_before + 1);
  snprintf(line, sizeof(line), "GPS NUM: %d", count);
  int row = ui_print_text(5, 0, line);
  gr_flip();
  for (int i = 0; i < count; i++) {
    snprintf(line, sizeof(line), "GPS SNR: %d", gps_snr[i].load());
    row = ui_print_text(row, 0, line);
  }
  gr_flip();
}

static void* processThread_show(void* arg) {
  const int generation = (int)(intptr_t)arg;
  gps_svs = 0;
  gps_countdown = 30;
  while (gps_running) {
    const time_t now = time(NULL);
    LOGD("now_time = %ld, open_time=%ld\n", (long)now, (long)gps_open_time);
    int strong = 0;
    for (int i = 0; i < gps_svs; i++) strong |= gps_snr[i] >= 35;
    if (gps_svs >= 4 && strong) {
      gps_show_result(1);
      LOGD("vazuvez GPS Test PASS Catch the Star\n");
      ui_wait_prompt(generation);
      ui_push_key(1);
      sleep(3);
      break;
    }
    if (now - gps_open_time > 30) {
      gps_show_result(0);
      LOGD("vazuvez GPS Test FAILED\n");
      ui_wait_prompt(generation);
      ui_push_key(2);
      sleep(1);
      break;
    }
    gps_show_result(2);
    LOGD("vazuvez GPS Testing ......\n");
    sleep(1);
    gps_countdown--;
  }
  return NULL;
}

int test_gps_start(void) {
  ui_clear_screen();
  ui_show_title("> Test GPS");
  ui_set_color(CL_WHITE);
  ui_print_text(2, 0, "Wait Please...");
  gr_flip();
  const int opened = gpsOpen();
  if (opened != 0) {
    LOGE("gps open failed ret = %d\n", opened);
    return -1;
  }
  gps_open_time = time(NULL);
  gps_running = 1;
  pthread_t thread;
  const int started = pthread_create(&thread, NULL, processThread_show,
                                     (void*)(intptr_t)ui_prompt_generation()) == 0;
  item_wait_ms(10);
  const int ret = ui_handle_button("PASS", NULL, "FAIL");
  gps_running = 0;
  if (started) pthread_join(thread, NULL);
  gpsClose();
  save_result(23, ret);
  return ret;
}

int check_gps_pretest(void) {
  const int ret = gps_pretest_svs > 0 ? RL_PASS : RL_FAIL;
  save_result(23, ret);
  return ret;
}

/* --- FM --- */

#define FM_DEVICE "/dev/fm"
#define HEADSET_STATE "/sys/class/switch/h2w/state"
#define FM_POWER_UP 0xC004F500
#define FM_POWER_DOWN 0xC004F501
#define FM_TUNE 0xC004F502
#define FM_SEEK 0xC004F503
#define FM_RSSI 0xC004F507

static std::atomic<int> fm_running;
static int fm_row;
static int headset_fd = -1;

int fm_check_headset(int command, int* state) {
  if (command == 1) {
    if (headset_fd >= 0) {
      LOGD("headset device already open !\n");
      return -1;
    }
    headset_fd = open(HEADSET_STATE, O_RDONLY);
    if (headset_fd < 0) {
      LOGE("headset device open failed![%d][%s][%d]\n", ERRNO_LINE);
      return -1;
    }
    LOGD("open headset device success, fd =  %d\n", headset_fd);
    return 0;
  }
  if (command == 2) {
    char text[16];
    const ssize_t got = headset_fd < 0 ? -1 : pread(headset_fd, text, 8, 0);
    if (got < 0) {
      LOGE("read fd failed\n");
      return -1;
    }
    text[got] = '\0';
    *state = atoi(text);
    return 0;
  }
  if (command == 0) {
    if (headset_fd < 0) {
      LOGD("headset device already close !\n");
      return 0;
    }
    const int ret = close(headset_fd);
    headset_fd = -1;
    return ret == 0 ? 0 : -1;
  }
  LOGE("In error command: %d\n", command);
  return 0;
}

/* The jack input device route: 1 when a headset came in. */
static int fm_headset_by_event(void) {
  item_show_fail_only();
  if (sensor_dev_name[SENSOR_HDE][0] == '\0') {
    LOGE("vazuvez get headset jack event %s failed\n", sensor_dev_name[SENSOR_HDE]);
  }
  int jack = sensor_dev_name[SENSOR_HDE][0] ? get_sensor_name(sensor_dev_name[SENSOR_HDE]) : -1;
  if (jack < 0) {
    ui_push_key(2);
    ui_set_color(CL_RED);
    ui_print_text(2, 0, "viruzuruv-Jack");
    gr_flip();
    sleep(1);
    item_show_pass_fail();
    LOGE("vazuvez headset check failed\n");
    return 0;
  }
  LOGD("------------------\n");
  ui_clear_rows(2, 2);
  ui_set_color(CL_RED);
  ui_print_text(2, 0, "Please Reinsert the Headset!");
  gr_flip();
  int inserted = 0;
  while (fm_running && !inserted) {
    struct input_event event;
    if (input_wait_event(&jack, 1, 500, &event) < 0) continue;
    LOGD("type=%d; value=%d; code=%d\n\n", event.type, event.value, event.code);
    if (event.type == EV_SW && event.code == SW_HEADPHONE_INSERT) {
      LOGD("ret=%d\n", event.value);
      LOGD("headset event: tmp= %d\n", event.value);
      inserted = event.value == 1;
    }
  }
  item_show_pass_fail();
  if (jack >= 0) close(jack);
  if (!inserted) LOGE("vazuvez headset check failed\n");
  return inserted;
}

static int fm_ioctl(int fd, unsigned long request, unsigned char block[8]) {
  return fd < 0 ? -1 : ioctl(fd, request, block);
}

static void* fm_start(void* arg) {
  const int generation = (int)(intptr_t)arg;
  ui_wait_prompt(generation);
  LOGD("start freq %d\n", 875);
  if (fm_check_headset(1, NULL) != 0) {
    LOGE("vazuvez open %s failed! %d IN\n", HEADSET_STATE, __LINE__);
    if (!fm_headset_by_event()) return NULL;
  } else {
    int state = 0;
    fm_check_headset(2, &state);
    while (state == 0 && fm_running) {
      LOGD("vazuvez headset out, %d IN\n", __LINE__);
      ui_clear_rows(fm_row, 1);
      ui_set_color(CL_RED);
      ui_print_text(fm_row, 0, "Headset Uninsert!");
      fm_check_headset(2, &state);
      item_show_fail_only();
      gr_flip();
      item_wait_ms(100);
    }
    if (state == 0) {
      fm_check_headset(0, NULL);
      item_show_pass_fail();
      ui_push_key(2);
      return NULL;
    }
    item_show_pass_fail();
    if (fm_check_headset(0, NULL) != 0) {
      LOGE("vazuvez close %s failed! %d IN\n", HEADSET_STATE, __LINE__);
      return NULL;
    }
  }
  LOGD("vazuvez headset in, %d IN\n", __LINE__);
  ui_clear_rows(fm_row, 1);
  ui_set_color(CL_GREEN);
  ui_print_text(fm_row, 0, "Headset Inserted!");
  fm_row++;
  ui_clear_rows(fm_row, 1);
  ui_print_text(fm_row, 0, "FM Scaning...");
  gr_flip();
  LOGD("COM_open_dev start.\n");
  const int fd = open(FM_DEVICE, O_RDWR);
  if (fd < 0) LOGE("Open %s failed, %s.[%d][%s][%d]\n", FM_DEVICE, strerror(errno), ERRNO_LINE);
  LOGD("[fd=%d] [ret=%d].\n", fd, fd < 0 ? -1 : 0);
  unsigned char block[8] = {0, 1, 1, 0, 875 & 0xff, 875 >> 8, 0, 0};
  if (fm_ioctl(fd, FM_POWER_UP, block) < 0) {
    LOGE("fm power up failed.[%d][%s][%d]\n", ERRNO_LINE);
    if (fd >= 0 && close(fd) != 0) LOGE("FM close failed![%d][%s][%d]\n", ERRNO_LINE);
    LOGE("vazuvez open %s failed\n", FM_DEVICE);
    return NULL;
  }
  unsigned char seek[8] = {0, 1, 1, 0, 1, 4, 875 & 0xff, 875 >> 8};
  if (fm_ioctl(fd, FM_SEEK, seek) < 0) {
    ui_clear_rows(fm_row, 1);
    gr_flip();
    ui_clear_rows(fm_row, 2);
    ui_set_color(CL_RED);
    const int row = ui_print_text(fm_row, 0, "Seeking Timeout!");
    ui_print_text(row, 0, "FM Testing Failed!");
    gr_flip();
    LOGE("vazuvez get rssi failed\n");
    sleep(1);
    ui_push_key(2);
    close(fd);
    return NULL;
  }
  const int freq = seek[6] | (seek[7] << 8);
  LOGD("vazuvez new freq write=%d\n", freq);
  unsigned char tune[8] = {0, 1, 1, 0, (unsigned char)(freq & 0xff), (unsigned char)(freq >> 8),
                           0, 0};
  const int tuned = fm_ioctl(fd, FM_TUNE, tune);
  if (tuned < 0) LOGE("fm tune failed![%d][%s][%d]\n", ERRNO_LINE);
  LOGD("[fd=%d] [freq=%d] [ret=%d].\n", fd, freq, tuned);
  unsigned char rssi_block[8] = {0};
  int strength = 0;
  if (fm_ioctl(fd, FM_RSSI, rssi_block) == 0) {
    int raw;
    memcpy(&raw, rssi_block, sizeof(raw));
    LOGD("vazuvez FM get rssi = %d\n", raw);
    strength = raw / 10;
  } else {
    LOGE("FM get rssi faild:%d![%d][%s][%d]\n", -1, ERRNO_LINE);
  }
  unsigned char down[8] = {0};
  LOGD("power down [type=%d].\n", 0);
  if (fm_ioctl(fd, FM_POWER_DOWN, down) < 0)
    LOGE("fm power down failed![%d][%s][%d]\n", ERRNO_LINE);
  __android_log_print(ANDROID_LOG_INFO, FACTORY_TAG, "%s: COM_close_dev start.\n", __func__);
  if (close(fd) != 0) {
    LOGE("fm closed failed![%d][%s][%d]\n", ERRNO_LINE);
    LOGE("vazuvez close %s failed\n", FM_DEVICE);
    return NULL;
  }
  ui_clear_rows(fm_row, 1);
  gr_flip();
  char line[64];
  ui_set_color(CL_GREEN);
  snprintf(line, sizeof(line), "%s:%d.%dMHz", "Searching Freq", freq / 10, freq % 10);
  int row = ui_print_text(fm_row, 0, line);
  snprintf(line, sizeof(line), "%s:%d(dBm)", "Signal Intensity", -strength);
  row = ui_print_text(row, 0, line);
  const int pass = strength >= 1 && strength <= 105;
  ui_set_color(pass ? CL_GREEN : CL_RED);
  snprintf(line, sizeof(line), pass ? "%s>=-105(dBm)" : "%s<-105(dBm)", "Signal Intensity");
  row = ui_print_text(row, 0, line);
  ui_print_text(row, 0, pass ? "FM Testing Success!" : "FM Testing Failed!");
  gr_flip();
  sleep(1);
  ui_push_key(pass ? 1 : 2);
  return NULL;
}

int test_fm_start(void) {
  fm_row = 2;
  ui_clear_screen();
  ui_show_title("> Test FM");
  gr_flip();
  fm_running = 1;
  pass_hidden = 1;
  pthread_t thread;
  const int started =
      pthread_create(&thread, NULL, fm_start, (void*)(intptr_t)ui_prompt_generation()) == 0;
  item_wait_ms(500);
  const int ret = ui_handle_button("PASS", NULL, "FAIL");
  fm_running = 0;
  if (started) pthread_join(thread, NULL);
  save_result(18, ret);
  return ret;
}
