// Bluetooth: the adapter switched on through the Bluetooth module, made discoverable, one
// discovery run until the first other device answers, and the list of devices found.
#include <atomic>
#include <errno.h>
#include <initializer_list>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <hardware/bluetooth.h>

#include "boardcheck/factory_log.h"
#include "boardcheck/graphics.h"
#include "boardcheck/item_steps.h"
#include "boardcheck/items.h"
#include "boardcheck/results.h"
#include "boardcheck/ui.h"

#define BT_DEVICES_MAX 10

struct bt_device_entry {
  uint8_t address[6];
  char address_text[18];
  char name[249];
};

/* Set by the item's thread, read by the stack's callback threads. */
/* Set by the scan thread and cleared as it ends, while the stack's callbacks and the UI may read
   it: each use loads it once into a local, which it checks and calls through. */
static std::atomic<const bt_interface_t*> bt_interface;
static std::atomic<int> bt_status;
static std::atomic<int> bt_enabled;
static std::atomic<int> bt_scanning;
static sem_t bt_state_sem;
static sem_t bt_discovery_sem;
/* Whether this scan's discovery has started: only its stop ends the scan's wait. A stop the stack
   sends late, for a cancel of an earlier scan, lands in this one's semaphore otherwise. */
static std::atomic<int> bt_discovery_started;
static struct bt_device_entry bt_devices[BT_DEVICES_MAX];
static int bt_device_count;
static pthread_mutex_t bt_devices_mutex = PTHREAD_MUTEX_INITIALIZER;
static timer_t bt_alarm_timer;
static int bt_alarm_created;
static alarm_cb bt_alarm_callback;
static void* bt_alarm_data;

static const char* status_name(int status) {
  static const char* const names[] = {
      "BT_STATUS_SUCCESS", "BT_STATUS_FAIL", "BT_STATUS_NOT_READY",  "BT_STATUS_NOMEM",
      "BT_STATUS_BUSY",    "BT_STATUS_DONE", "BT_STATUS_UNSUPPORTED"};
  return status >= 0 && status <= 6 ? names[status] : "unknown status code";
}

static void check_return_status(int status) {
  bt_status = status;
  if (status == BT_STATUS_SUCCESS) {
    LOGD("vazuvez HAL REQUEST SUCCESS\n");
  } else {
    LOGE("vazuvez HAL REQUEST FAILED status : %d (%s)\n", status, status_name(status));
  }
}

/* --- Callbacks --- */

static void adapter_state_changed(bt_state_t state) {
  LOGD("ADAP TER STATE UPDATED : %s\n", state ? "ON" : "OFF");
  if (state == BT_STATE_ON) {
    uint8_t mode = BT_SCAN_MODE_CONNECTABLE_DISCOVERABLE;
    bt_property_t property = {BT_PROPERTY_ADAPTER_SCAN_MODE, 1, &mode};
    const bt_interface_t* bt = bt_interface.load();
    if (bt != NULL) bt->set_adapter_property(&property);
    LOGD("vazuvez :::::::::::::::state = BT_STATE_ON:::::::::::::::::::::::::::::::::\n");
    bt_enabled = 1;
  } else {
    LOGD(
        "adapter_state_changed vazuvez :::::::::::::::state = "
        "BT_STATE_OFF::::::::::::::::::::::::::::::::\n");
    bt_enabled = 0;
  }
  sem_post(&bt_state_sem);
  int value = 0;
  sem_getvalue(&bt_state_sem, &value);
  LOGD("bt_callbacks eng_bt_init eng_bt_open eng_bt_sem post = %d\n", value);
}

int eng_bt_cancel_discovery(void);

static void device_found_cb(int count, bt_property_t* properties) {
  LOGD("vazuvez stepinto device_found_cb\n");
  struct bt_device_entry entry;
  memset(&entry, 0, sizeof(entry));
  for (int i = 0; i < count; i++) {
    if (properties[i].type == BT_PROPERTY_BDADDR && properties[i].len >= 6) {
      memcpy(entry.address, properties[i].val, 6);
      const uint8_t* a = entry.address;
      snprintf(entry.address_text, sizeof(entry.address_text), "%02X:%02X:%02X:%02X:%02X:%02X",
               a[0], a[1], a[2], a[3], a[4], a[5]);
    } else if (properties[i].type == BT_PROPERTY_BDNAME) {
      const int length = properties[i].len < 248 ? properties[i].len : 248;
      memcpy(entry.name, properties[i].val, (size_t)(length > 0 ? length : 0));
    }
  }
  pthread_mutex_lock(&bt_devices_mutex);
  for (int i = 0; i < bt_device_count; i++) {
    if (memcmp(bt_devices[i].address, entry.address, 6) == 0) {
      pthread_mutex_unlock(&bt_devices_mutex);
      return;
    }
  }
  if (bt_device_count < BT_DEVICES_MAX) bt_devices[bt_device_count++] = entry;
  pthread_mutex_unlock(&bt_devices_mutex);
  LOGD("mmi_bt: Insert the new bt mac : %s name: %s\n", entry.address_text, entry.name);
  LOGD(
      "mmi_bt:::::::Found the first device && "
      "eng_bt_cancel_discovery():::::::::::::::::::::::::\n");
  eng_bt_cancel_discovery();
}

static void discovery_state_changed_cb(bt_discovery_state_t state) {
  if (state == BT_DISCOVERY_STOPPED) {
    LOGD("vazuvez BT Discovery State Changed: BT_DISCOVERY_STOPPED\n");
    if (bt_discovery_started.exchange(0)) {
      sem_post(&bt_discovery_sem);
    } else {
      LOGD("vazuvez a stop of no discovery of this scan, left alone\n");
    }
  } else if (state == BT_DISCOVERY_STARTED) {
    LOGD("vazuvez BT Discovery State Changed: BT_DISCOVERY_STARTED\n");
    bt_discovery_started = 1;
  } else {
    LOGD("vazuvez BT Discovery State Changed: BT_DISCOVERY_ERROR\n");
  }
}

static void thread_event_cb(bt_cb_thread_evt event) {
  if (event == ASSOCIATE_JVM) LOGD("btif task is started, sBtInterface is assigned\n");
  if (event == DISASSOCIATE_JVM) LOGD("btif_task is terminated, sBtInterface is null\n");
}

static void bt_alarm_expired(union sigval value) {
  (void)value;
  if (bt_alarm_callback != NULL) bt_alarm_callback(bt_alarm_data);
}

bool bt_set_wake_alarm(uint64_t delay_millis, bool should_wake, alarm_cb cb, void* data) {
  (void)should_wake;
  bt_alarm_callback = cb;
  bt_alarm_data = data;
  if (!bt_alarm_created) {
    struct sigevent event;
    memset(&event, 0, sizeof(event));
    event.sigev_notify = SIGEV_THREAD;
    event.sigev_notify_function = bt_alarm_expired;
    if (timer_create(CLOCK_MONOTONIC, &event, &bt_alarm_timer) == 0) bt_alarm_created = 1;
  }
  if (bt_alarm_created) {
    struct itimerspec when;
    memset(&when, 0, sizeof(when));
    when.it_value.tv_sec = (time_t)(delay_millis / 1000);
    when.it_value.tv_nsec = (long)(delay_millis % 1000) * 1000000;
    timer_settime(bt_alarm_timer, 0, &when, NULL);
  }
  return true;
}

int bt_acquire_wake_lock(const char* lock_name) {
  (void)lock_name;
  return BT_STATUS_SUCCESS;
}

int bt_release_wake_lock(const char* lock_name) {
  (void)lock_name;
  return BT_STATUS_SUCCESS;
}

static bt_callbacks_t bt_callbacks = {sizeof(bt_callbacks_t),
                                      adapter_state_changed,
                                      NULL,
                                      NULL,
                                      device_found_cb,
                                      discovery_state_changed_cb,
                                      NULL,
                                      NULL,
                                      NULL,
                                      NULL,
                                      thread_event_cb,
                                      NULL,
                                      NULL,
                                      NULL};
static bt_os_callouts_t bt_callouts = {sizeof(bt_os_callouts_t), bt_set_wake_alarm,
                                       bt_acquire_wake_lock, bt_release_wake_lock};

/* --- Operations --- */

void eng_bt_init(void) {
  LOGD("INIT BT Start\n");
  const bt_interface_t* bt = bt_interface.load();
  if (bt == NULL) return;
  int status = bt->init(&bt_callbacks);
  if (status == BT_STATUS_SUCCESS) status = bt->set_os_callouts(&bt_callouts);
  LOGD("INIT BT End\n");
  check_return_status(status);
}

void eng_bt_enable(void) {
  LOGD("ENABLE BT\n");
  if (bt_enabled) {
    LOGD("Bluetooth is already enabled\n");
    return;
  }
  const bt_interface_t* bt = bt_interface.load();
  if (bt == NULL) return;
  const int status = bt->enable(false);
  LOGD("vazuvez status=%d \n", status);
  check_return_status(status);
}

void eng_bt_disable(void) {
  LOGD("DISABLE BT\n");
  if (!bt_enabled) {
    LOGD("Bluetooth is already disabled\n");
    return;
  }
  const bt_interface_t* bt = bt_interface.load();
  if (bt != NULL) check_return_status(bt->disable());
}

void eng_bt_start_discovery(void) {
  const bt_interface_t* bt = bt_interface.load();
  if (!bt_enabled || bt == NULL) {
    LOGD("vazuvez Bluetooth must be enabled for bt scan to work.\n");
    return;
  }
  LOGD("vazuvez before start_discovery\n");
  check_return_status(bt->start_discovery());
  LOGD("vazuvez after start_discovery\n");
}

int eng_bt_cancel_discovery(void) {
  const bt_interface_t* bt = bt_interface.load();
  if (!bt_enabled || bt == NULL) {
    LOGD("Bluetooth must be enabled for bt cancel discovery to work.\n");
    return -1;
  }
  check_return_status(bt->cancel_discovery());
  return 0;
}

int eng_bt_open(void) {
  LOGD("vazuvez Loading HAL lib + extensions\n");
  const struct hw_module_t* module = NULL;
  struct hw_device_t* device = NULL;
  if (hw_get_module(BT_HARDWARE_MODULE_ID, &module) != 0 || module == NULL ||
      module->methods->open(module, BT_STACK_MODULE_ID, &device) != 0 || device == NULL ||
      (bt_interface = ((bluetooth_device_t*)device)->get_bluetooth_interface()) == NULL) {
    LOGE("vazuvez BT MMI:HAL failed to initialize, exit\n");
    return -1;
  }
  LOGD("vazuvez HAL library loaded\n");
  LOGD("vazuvez hal load finished\n");
  eng_bt_init();
  LOGD("vazuvez init finished\n");
  eng_bt_enable();
  LOGD("vazuvez enable finished\n");
  return bt_status == BT_STATUS_SUCCESS ? 0 : -1;
}

/* The time `seconds` from now, for sem_timedwait; -1 on a clock failure. */
static int deadline_in(int seconds, struct timespec* until) {
  if (clock_gettime(CLOCK_REALTIME, until) != 0) {
    LOGE("clock_gettime fail.[%d][%s][%d]\n", ERRNO_LINE);
    return -1;
  }
  until->tv_sec += seconds;
  return 0;
}

/* Waits on the semaphore until `until`; 0, or -1 on time-out. */
static int wait_sem_until(sem_t* sem, const struct timespec* until, const char* timeout_text) {
  int rc;
  while ((rc = sem_timedwait(sem, until)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    __android_log_print(ANDROID_LOG_ERROR, FACTORY_TAG, timeout_text, "eng_bt_scan_start",
                        ERRNO_LINE);
    return -1;
  }
  return 0;
}

/* Waits on the semaphore until `seconds` after now; 0, or -1 on time-out or a clock failure. */
static int wait_sem(sem_t* sem, int seconds, const char* timeout_text) {
  struct timespec until;
  if (deadline_in(seconds, &until) != 0) return -1;
  return wait_sem_until(sem, &until, timeout_text);
}

/* Waits until the adapter reports the state asked for (1 on, 0 off), within `seconds`: a state
   report the stack sends late for an earlier request is passed over. 0, or -1 on time-out. */
static int wait_state(int on, int seconds, const char* timeout_text) {
  struct timespec until;
  if (deadline_in(seconds, &until) != 0) return -1;
  for (;;) {
    if (wait_sem_until(&bt_state_sem, &until, timeout_text) != 0) return -1;
    if (bt_enabled == on) return 0;
    LOGD("vazuvez adapter state %d, waiting for %d\n", bt_enabled.load(), on);
  }
}

/* The semaphores live for the whole run: a stack callback that comes late may still post. */
static pthread_once_t bt_sems_once = PTHREAD_ONCE_INIT;

static void bt_sems_create(void) {
  sem_init(&bt_state_sem, 0, 0);
  sem_init(&bt_discovery_sem, 0, 0);
}

int eng_bt_scan_start(void) {
  LOGD("vazuvez test scan begin\n");
  for (const char* command :
       {"rm -f /data/misc/bluedroid/bt_config.xml", "rm -f /data/misc/bluedroid/bt_config.new",
        "rm -f /data/misc/bluedroid/bt_config.old"}) {
    if (system(command) != 0) LOGD("%s did not run\n", command);
  }
  pthread_once(&bt_sems_once, bt_sems_create);
  item_sem_drain(&bt_state_sem);
  item_sem_drain(&bt_discovery_sem);
  bt_discovery_started = 0;
  bt_scanning = 1;
  if (eng_bt_open() == 0 &&
      wait_state(1, 3, "%s: wait for sem eng_bt_open timout.[%d][%s][%d]\n") == 0) {
    LOGD("start: eng_bt_start_discovery(), bt_enabled=%d\n", bt_enabled.load());
    sleep(1);
    eng_bt_start_discovery();
    wait_sem(&bt_discovery_sem, 20, "%s: wait for sem eng_bt_open timout[%d][%s][%d]\n");
  }
  LOGD("BT_DISCOVERY_STOPPED && start : eng_bt_disable\n");
  if (bt_interface != NULL) {
    eng_bt_disable();
    wait_state(0, 3, "%s: wait for sem eng_bt_disbale timout[%d][%s][%d]\n");
  }
  LOGD("get BT_STATE_OFF sem 3 && start : cleanup and unload HAL, bt_enabled=%d\n",
       bt_enabled.load());
  LOGD("CLEANUP BT\n");
  const bt_interface_t* bt = bt_interface.exchange(NULL);
  if (bt != NULL) {
    bt->cleanup();
    check_return_status(BT_STATUS_SUCCESS);
  }
  LOGD("HAL library unloaded\n");
  bt_scanning = 0;
  LOGD("vazuvez test scan end\n");
  return 0;
}

void eng_bt_get_discovery_result(int count) {
  LOGD("The Discoveryed Bluetooth Device List:\n");
  for (int i = 0; i < count; i++) {
    LOGD("Number:%02X  MAC: %s Name: %s \n", i, bt_devices[i].address_text, bt_devices[i].name);
  }
}

int eng_bt_display(void) {
  int row = 4;
  pthread_mutex_lock(&bt_devices_mutex);
  const int count = bt_device_count;
  for (int i = 0; i < count; i++) {
    char line[32];
    snprintf(line, sizeof(line), "%s :", bt_devices[i].address_text);
    ui_set_color(CL_GREEN);
    row = ui_print_text(row, 0, line);
    ui_set_color(CL_WHITE);
    row = ui_print_text(row, 0, bt_devices[i].name);
    LOGD("Display->Number:%02X  MAC: %s Name: %s \n", i, bt_devices[i].address_text,
         bt_devices[i].name);
    if (i == 4) {
      row = ui_print_text(row, 0, "... ...");
      break;
    }
  }
  pthread_mutex_unlock(&bt_devices_mutex);
  if (count > 0) {
    ui_set_color(CL_GREEN);
    ui_print_text(row, 0, "Test Pass!");
  } else {
    ui_set_color(CL_RED);
    ui_print_text(row, 0, "Test Fail!");
  }
  gr_flip();
  return count > 0 ? 0 : -1;
}

/* The stack's callback thread adds devices while a scan or the pre-test reads how many. */
static int bt_devices_found(void) {
  pthread_mutex_lock(&bt_devices_mutex);
  const int count = bt_device_count;
  pthread_mutex_unlock(&bt_devices_mutex);
  return count;
}

int test_bt_start(void) {
  LOGD("enter\n");
  ui_clear_screen();
  ui_show_title("> Test Bluetooth");
  ui_set_color(CL_WHITE);
  int ret = RL_NA;
  if (bt_scanning) {
    ui_print_text(3, 0, "BT is Testing, Please Wait!");
    gr_flip();
  } else {
    ui_print_text(2, 0, "BT Scaning...");
    gr_flip();
    eng_bt_scan_start();
    eng_bt_get_discovery_result(bt_devices_found());
    ret = eng_bt_display() == 0 ? RL_PASS : RL_FAIL;
  }
  pthread_mutex_lock(&bt_devices_mutex);
  bt_device_count = 0;
  pthread_mutex_unlock(&bt_devices_mutex);
  sleep(1);
  save_result(21, ret);
  return ret;
}

int check_bt_pretest(void) {
  const int ret = bt_devices_found() > 0 ? RL_PASS : RL_FAIL;
  save_result(21, ret);
  return ret;
}
