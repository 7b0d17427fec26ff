// Wi-Fi: the driver loaded and the supplicant started and connected through the legacy Wi-Fi
// library, a scan for access points on wlan0, and their list.
#include <atomic>
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <hardware_legacy/power.h>
#include <hardware_legacy/wifi.h>
#include <netutils/ifc.h>

#include "boardcheck/factory_log.h"
#include "boardcheck/graphics.h"
#include "boardcheck/item_steps.h"
#include "boardcheck/items.h"
#include "boardcheck/results.h"
#include "boardcheck/ui.h"

#define WIFI_OPENED 2
#define WIFI_SCANNING 4
#define WIFI_FOUND 8
#define WIFI_AP_MAX 20

struct wifi_ap_entry {
  char bssid[32];
  char ssid[64];
  int sig_level;
  int frequency;
};

static std::atomic<int> wifi_status;
static std::atomic<int> wifi_running;
static struct wifi_ap_entry wifi_aps[WIFI_AP_MAX];
static std::atomic<int> wifi_ap_count;
/* Lives for the whole run: a late scan callback may still post. */
static sem_t wifi_status_sem;
static pthread_once_t wifi_sem_once = PTHREAD_ONCE_INIT;

static void wifi_sem_create(void) { sem_init(&wifi_status_sem, 0, 0); }
static pthread_mutex_t wifi_scan_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t wifi_scan_cond = PTHREAD_COND_INITIALIZER;
static int wifi_scan_ready;

int wifiCommand(const char* command, char* reply, int size) {
  if (command == NULL || reply == NULL || size <= 0) return -1;
  char prefixed[64];
  snprintf(prefixed, sizeof(prefixed), "IFNAME=wlan0 %s", command);
  LOGD("'mInterfaceCmd=%s!\n", prefixed);
  for (int attempt = 0; attempt < 3; attempt++) {
    size_t length = (size_t)size - 1;
    if (wifi_command(prefixed, reply, &length) == 0) {
      reply[length] = '\0';
      return (int)length;
    }
    LOGE("'%s'(%d): error[%d][%s][%d]\n", prefixed, attempt, ERRNO_LINE);
    sleep(1);
  }
  LOGE("'%s' retry %d, always fail!\n", prefixed, 3);
  return -1;
}

void wifiParseLine(const char* begin, const char* end, struct wifi_ap_entry* entry) {
  char line[512];
  const size_t length =
      (size_t)(end - begin) < sizeof(line) - 1 ? (size_t)(end - begin) : sizeof(line) - 1;
  memcpy(line, begin, length);
  line[length] = '\0';
  memset(entry, 0, sizeof(*entry));
  char* fields[5] = {NULL, NULL, NULL, NULL, NULL};
  char* cursor = line;
  for (int i = 0; i < 5 && cursor != NULL; i++) {
    fields[i] = cursor;
    char* tab = i < 4 ? strchr(cursor, '\t') : NULL;
    if (tab != NULL) *tab = '\0';
    cursor = tab != NULL ? tab + 1 : NULL;
  }
  if (fields[0] != NULL) snprintf(entry->bssid, sizeof(entry->bssid), "%.31s", fields[0]);
  if (fields[1] != NULL) entry->frequency = atoi(fields[1]);
  if (fields[2] != NULL) entry->sig_level = atoi(fields[2]);
  if (fields[4] != NULL) snprintf(entry->ssid, sizeof(entry->ssid), "%.63s", fields[4]);
  LOGD("mac = %s, name = %s, sig = %d, freq = %d\n", entry->bssid, entry->ssid, entry->sig_level,
       entry->frequency);
}

int wifiGetScanResult(struct wifi_ap_entry* list, int capacity) {
  if (list == NULL || capacity <= 0) return -1;
  LOGD("---- wifiGetScanResult enter\n");
  static char reply[4096];
  if (wifiCommand("SCAN_RESULTS", reply, sizeof(reply)) < 0 || strstr(reply, "bssid") == NULL) {
    LOGE("scan results fail: %s\n", reply);
    return -2;
  }
  int count = 0;
  const char* line = strchr(reply, '\n');
  while (line != NULL && count < capacity) {
    line++;
    if (*line == '\0') break;
    const char* end = strchr(line, '\n');
    if (end == NULL) end = line + strlen(line);
    wifiParseLine(line, end, &list[count++]);
    line = *end ? end : NULL;
  }
  LOGD("---- wifiGetScanResult exit. num = %d\n", count);
  return count;
}

int wifiSyncScanAP(struct wifi_ap_entry* list, int capacity) {
  if (list == NULL || capacity <= 0) return -1;
  LOGD("---- wifiSyncScanAP enter ----\n");
  /* Only an end that comes after this scan was asked for is its own: one sent before (an earlier
     scan's that came after its wait, or the supplicant's own scan's) would end the wait at once. */
  pthread_mutex_lock(&wifi_scan_mutex);
  wifi_scan_ready = 0;
  pthread_mutex_unlock(&wifi_scan_mutex);
  char reply[64];
  if (wifiCommand("SCAN", reply, sizeof(reply)) < 0 || strstr(reply, "OK") == NULL) {
    LOGE("scan fail: %s\n", reply);
    return -2;
  }
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += 4;
  pthread_mutex_lock(&wifi_scan_mutex);
  int rc = 0;
  while (!wifi_scan_ready && rc == 0) {
    rc = pthread_cond_timedwait(&wifi_scan_cond, &wifi_scan_mutex, &until);
  }
  wifi_scan_ready = 0;
  pthread_mutex_unlock(&wifi_scan_mutex);
  if (rc != 0) {
    errno = rc;
    LOGE("wait timeout or error![%d][%s][%d]\n", ERRNO_LINE);
  } else {
    LOGD("wait done.\n");
  }
  const int count = wifiGetScanResult(list, capacity);
  LOGD("---- wifiSyncScanAP exit ----\n");
  return count;
}

static void* wifiEventLoop(void*) {
  LOGD("---- wifiEventLoop enter ----\n");
  char event[128];
  while (wifi_running) {
    const int length = wifi_wait_for_event(event, sizeof(event) - 1);
    event[length > 0 ? length : 0] = '\0';
    if (strstr(event, "SCAN-RESULTS") != NULL) {
      LOGD(".... scan complete ....\n");
      pthread_mutex_lock(&wifi_scan_mutex);
      wifi_scan_ready = 1;
      pthread_cond_signal(&wifi_scan_cond);
      pthread_mutex_unlock(&wifi_scan_mutex);
    }
    if (strstr(event, "TERMINATING") != NULL) break;
  }
  LOGD("---- wifiEventLoop exit ----\n");
  return NULL;
}

static void* wifiScanThread(void*) {
  int count = 0;
  for (int attempt = 0; attempt < 3; attempt++) {
    count = wifiSyncScanAP(wifi_aps, WIFI_AP_MAX);
    wifi_ap_count = count;
    if (count < 0) break;
    if (count > 0) break;
    usleep(1400000);
    LOGD("---- wifi retry scan ----\n");
  }
  wifi_status &= ~WIFI_SCANNING;
  if (count > 0) wifi_status |= WIFI_FOUND;
  LOGD("---- wifiScanThread exit: num = %d,sStatus=%d ----\n", count, wifi_status.load());
  sem_post(&wifi_status_sem);
  return NULL;
}

static int start_detached(void* (*body)(void*)) {
  pthread_t thread;
  if (pthread_create(&thread, NULL, body, NULL) != 0) return -1;
  pthread_detach(thread);
  return 0;
}

int wifiClose(void) {
  wifi_running = 0;
  LOGD("---- wifi close ----\n");
  wifi_stop_supplicant(0);
  ifc_init();
  if (ifc_down("wlan0") != 0)
    LOGE("Error downing interface: %s[%d][%s][%d]\n", "wlan0", ERRNO_LINE);
  ifc_close();
  wifi_unload_driver();
  wifi_close_supplicant_connection();
  LOGD("---- wifi close done ----\n");
  wifi_status = 0;
  memset(wifi_aps, 0, sizeof(wifi_aps));
  wifi_ap_count = 0;
  return 0;
}

int eng_wifi_open(void) {
  LOGD("---- wifi_open enter ----\n");
  if (is_wifi_driver_loaded()) wifiClose();
  if (wifi_load_driver() != 0) {
    LOGE("wifi_load_driver fail![%d][%s][%d]\n", ERRNO_LINE);
    return -1;
  }
  LOGD("------ start supplicant ------\n");
  if (wifi_start_supplicant(0) != 0) {
    wifi_unload_driver();
    LOGE("wifi_start_supplicant fail![%d][%s][%d]\n", ERRNO_LINE);
  }
  LOGD("------ supplicant start finish ------\n");
  for (int left = 4; left >= 0; left--) {
    usleep(200000);
    if (wifi_connect_to_supplicant() == 0) {
      LOGD("------ after supplicant connect ------\n");
      wifi_ap_count = -1;
      wifi_status = 0;
      wifi_running = 1;
      start_detached(wifiEventLoop);
      wifi_status |= WIFI_OPENED;
      sem_post(&wifi_status_sem);
      LOGD("---- wifi_open exit ----\n");
      return 0;
    }
    LOGE("wifi_connect_to_supplicant the %d th fail![%d][%s][%d]\n", left, ERRNO_LINE);
  }
  LOGD("------ after supplicant connect ------\n");
  wifi_stop_supplicant(0);
  wifi_unload_driver();
  LOGE("wifi_connect_to_supplicant finally fail![%d][%s][%d]\n", ERRNO_LINE);
  return -3;
}

int eng_wifi_get_scan_result(void) {
  LOGD("---- wifi_scan enter ----\n");
  if (!(wifi_status & WIFI_OPENED)) {
    LOGD("wifi not opened\n");
    return -1;
  }
  if (wifi_status & WIFI_SCANNING) {
    sem_post(&wifi_status_sem);
    LOGD("already scannning...\n");
    return 0;
  }
  wifi_status &= ~(WIFI_SCANNING | WIFI_FOUND);
  wifi_status |= WIFI_SCANNING;
  start_detached(wifiScanThread);
  LOGD("---- wifi_scan exit ----\n");
  return 0;
}

int eng_wifi_scan_start(void) {
  pthread_once(&wifi_sem_once, wifi_sem_create);
  item_sem_drain(&wifi_status_sem);
  __android_log_print(ANDROID_LOG_DEBUG, FACTORY_TAG, "wifiGetStatus: status = %d\n",
                      wifi_status.load());
  if (!(wifi_status & WIFI_OPENED)) {
    if (eng_wifi_open() != 0) return -1;
    sem_wait(&wifi_status_sem);
  }
  __android_log_print(ANDROID_LOG_DEBUG, FACTORY_TAG, "wifiGetStatus: status = %d\n",
                      wifi_status.load());
  if ((wifi_status & (WIFI_SCANNING | WIFI_FOUND)) || eng_wifi_get_scan_result() == 0) {
    LOGD("eng_wifi_scan_start exit\n");
    return 0;
  }
  return -1;
}

int test_wifi_start(void) {
  LOGD("enter\n");
  ui_clear_screen();
  ui_show_title("> Test WiFi");
  ui_set_color(CL_WHITE);
  ui_print_text(2, 0, "BT Scaning...");
  gr_flip();
  const int h = gr_screen_height(), w = gr_screen_width();
  int ret;
  if (eng_wifi_scan_start() != 0) {
    ui_print_text(h / 140, w / 36 - 5, "Test Fail!");
    gr_flip();
    ret = RL_FAIL;
  } else {
    while (wifi_status & WIFI_SCANNING) sem_wait(&wifi_status_sem);
    LOGD("status = %d\n", wifi_status.load());
    if (wifi_ap_count <= 0) {
      sleep(1);
      ret = RL_NA;
    } else {
      ui_set_color(CL_YELLOW);
      ui_print_text(3, 1, "bssid  freq  signal  ssid");
      gr_flip();
      static const int colors[3] = {CL_RED, CL_BLUE, CL_GREEN};
      int row = 4;
      for (int i = 0; i < wifi_ap_count && row + 3 <= text_rows; i++) {
        char line[128];
        ui_set_color(colors[i % 3]);
        snprintf(line, sizeof(line), "%.31s %d", wifi_aps[i].bssid, wifi_aps[i].frequency);
        row = ui_print_text(row, 1, line);
        snprintf(line, sizeof(line), "%d %s", wifi_aps[i].sig_level, wifi_aps[i].ssid);
        row = ui_print_text(row, 1, line);
      }
      gr_flip();
      ui_set_color(CL_WHITE);
      ui_print_text(h / 140, w / 36 - 5, "Test Pass!");
      gr_flip();
      sleep(1);
      ret = RL_PASS;
    }
  }
  wifiClose();
  save_result(22, ret);
  return ret;
}

int check_wifi_pretest(void) {
  const int ret = wifi_ap_count > 0 ? RL_PASS : RL_FAIL;
  save_result(22, ret);
  return ret;
}
