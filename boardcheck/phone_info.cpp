// SIM test and background check, the phone information screen (serial numbers, IMEIs, MAC
// addresses, test-station results, chip id) and the vibrator switch.
#include <atomic>
#include <ctype.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cutils/properties.h>

#include "boardcheck/factory_log.h"
#include "boardcheck/graphics.h"
#include "boardcheck/modem.h"
#include "boardcheck/results.h"
#include "boardcheck/ui.h"

#define SIM_ID 15
#define MISCDATA_PARTITION "/dev/block/platform/sdio_emmc/by-name/miscdata"
#define BT_MAC_FILE "/data/misc/bluedroid/btmac.txt"
#define BT_FACTORY_MAC_FILE "/productinfo/btmac.txt"
#define WIFI_MAC_FILE "/data/misc/wifi/wifimac.txt"
#define WIFI_FACTORY_MAC_FILE "/productinfo/wifimac.txt"
#define MAC_FORMAT "%02x:%02x:%02x:%02x:%02x:%02x"

/* The product's organisation prefix of made-up MAC addresses. */
static const unsigned char mac_prefix[3] = {0x40, 0x45, 0xDA};

static std::atomic<int> sim_running;
static int sim_passed;

/* --- SIM --- */

/* Takes modem_mutex, so the check waits for the modem's set-up and never talks between its
   commands. */
static int sim_state(int port, const char* step) {
  char response[512];
  pthread_mutex_lock(&modem_mutex);
  const int length =
      modem_query_at(modem_fds[port], "AT+EUICC?", "+EUICC:", response, sizeof(response) - 1, 0);
  pthread_mutex_unlock(&modem_mutex);
  if (length < 0) return -1;
  response[length] = '\0';
  LOGD("%s line =%s\n", step, response);
  char* cursor = response;
  if (at_skip_prefix(&cursor) != 0) return -1;
  int state;
  if (at_next_int(&cursor, &state) != 0) return -1;
  return state;
}

static void* sim_check_thread(void* arg) {
  const int generation = (int)(intptr_t)arg;
  int row = 6;
  sim_passed = 0;
  for (int i = 0; i < modem_port_count && sim_running; i++) {
    const int state = sim_state(i, "sim_check_thread");
    LOGD("get sim%d, state=%d\n", i, state);
    ui_set_color(CL_WHITE);
    row = ui_print_text(row, 0, i == 0 ? "Test SIM1" : "Test SIM2");
    ui_set_color(state == 0 ? CL_GREEN : CL_RED);
    row = ui_print_text(row, 0, state == 0 ? "PASS" : "FAIL");
    row++;
    if (state == 0) sim_passed++;
  }
  if (!sim_running) return NULL;
  ui_wait_prompt(generation);
  /* Without a modem port nothing was checked, and that is no pass. */
  if (modem_port_count > 0 && sim_passed == modem_port_count) {
    ui_set_color(CL_GREEN);
    ui_print_text(row, 0, "Test Pass!");
    ui_push_key(1);
  } else {
    ui_set_color(CL_RED);
    ui_print_text(row, 0, "Test Fail!");
    ui_push_key(2);
  }
  ui_clear_rows(4, 1);
  ui_set_color(CL_WHITE);
  ui_print_text(4, 0, "SIM Testing Result:");
  gr_flip();
  sleep(1);
  return NULL;
}

int test_sim_start(void) {
  ui_clear_screen();
  ui_show_title("> Test SIM Card");
  ui_set_color(CL_WHITE);
  char value[PROPERTY_VALUE_MAX];
  property_get("persist.modem.l.enable", value, "not_find");
  if (strcmp(value, "1") == 0 && !modem_ready) {
    ui_print_text(2, 0, "SIM is Opening, Please Wait!");
    gr_flip();
    sleep(1);
    return 0;
  }
  ui_print_text(2, 0, "SIM is Testing...");
  gr_flip();
  sim_running = 1;
  pthread_t thread;
  const int started =
      pthread_create(&thread, NULL, sim_check_thread, (void*)(intptr_t)ui_prompt_generation()) == 0;
  const int ret = ui_handle_button(NULL, NULL, NULL);
  sim_running = 0;
  if (started) pthread_join(thread, NULL);
  save_result(SIM_ID, ret);
  return ret;
}

int test_sim_pretest(void) {
  int passed = 0;
  for (int i = 0; i < modem_port_count; i++) {
    const int state = sim_state(i, "test_sim_pretest  ");
    LOGD("vazuvez get sim%d, state=%d\n", i, state);
    if (state == 0) passed++;
  }
  const int result = modem_port_count > 0 && passed == modem_port_count ? RL_PASS : RL_FAIL;
  save_result(SIM_ID, result);
  return result;
}

/* --- Vibrator --- */

int enable_vibrator(int value) {
  const char* node = "/sys/class/timed_output/vibrator/enable";
  const int fd = open(node, O_WRONLY);
  if (fd < 0) {
    LOGE("open %s failed[%d][%s][%d]\n", node, ERRNO_LINE);
    return -1;
  }
  char text[16];
  const int length = snprintf(text, sizeof(text), "%d", value);
  if (write(fd, text, (size_t)length) != length)
    LOGE("write %s failed[%d][%s][%d]\n", node, ERRNO_LINE);
  close(fd);
  return 0;
}

/* --- MAC addresses --- */

static int mac_is_zero(const unsigned char mac[6]) {
  for (int i = 0; i < 6; i++) {
    if (mac[i] != 0) return 0;
  }
  return 1;
}

static void create_random_mac(unsigned char mac[6]) {
  struct timeval now;
  gettimeofday(&now, NULL);
  const unsigned long seed = (uint32_t)(now.tv_sec * 1000000 + now.tv_usec);
  LOGD("generate seed: %lu\n", seed);
  srand((unsigned)seed);
  for (int i = 0; i < 6; i++) mac[i] = (unsigned char)rand();
  memcpy(mac, mac_prefix, sizeof(mac_prefix));
  LOGD("generate random mac\n");
}

static void read_mac_from_file(const char* path, unsigned char mac[6]) {
  memset(mac, 0, 6);
  FILE* file = fopen(path, "r");
  if (file == NULL) return;
  unsigned v[6];
  char text[32];
  if (fscanf(file, MAC_FORMAT, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6) {
    for (int i = 0; i < 6; i++) mac[i] = (unsigned char)v[i];
    snprintf(text, sizeof(text), MAC_FORMAT, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    LOGD("mac from configuration file %s: %s\n", path, text);
  }
  fclose(file);
}

static int ensure_mac_folder(int bluetooth) {
  const char* folder = bluetooth ? "/data/misc/bluedroid/" : "/data/misc/wifi/";
  if (mkdir(folder, 0666) != 0 && errno != EEXIST) {
    if (bluetooth) {
      LOGD("mkdir /data/misc/bluedroid/ failed.\n");
    } else {
      LOGD("mkdir /data/misc/wifi/ failed.\n");
    }
    return -1;
  }
  return 0;
}

static void write_mac_to_file(const char* path, const unsigned char mac[6]) {
  if (ensure_mac_folder(strcmp(path, BT_MAC_FILE) == 0) != 0) return;
  FILE* file = fopen(path, "w");
  if (file == NULL) return;
  char text[32];
  snprintf(text, sizeof(text), MAC_FORMAT, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  fputs(text, file);
  fclose(file);
  LOGD("write mac to configuration file: %s\n", text);
  chmod(path, 0666);
}

static void force_replace_file(const char* target, const char* source) {
  char line[100] = "";
  FILE* in = fopen(source, "r");
  if (in == NULL) return;
  if (fgets(line, sizeof(line), in) == NULL) line[0] = '\0';
  fclose(in);
  if (ensure_mac_folder(strcmp(source, BT_FACTORY_MAC_FILE) == 0) != 0) return;
  FILE* out = fopen(target, "w");
  if (out == NULL) {
    LOGE("force_replace_config_file open fail.[%d][%s][%d]\n", ERRNO_LINE);
    return;
  }
  fputs(line, out);
  fclose(out);
  chmod(target, 0666);
  LOGD("force_replace_config_file: %s\n", line);
}

void generate_bt_mac(unsigned char mac[6]) {
  read_mac_from_file(BT_MAC_FILE, mac);
  if (!mac_is_zero(mac)) {
    LOGD("bt configuration file exists\n");
    return;
  }
  read_mac_from_file(BT_FACTORY_MAC_FILE, mac);
  if (!mac_is_zero(mac)) {
    LOGD("bt factory configuration file exists\n");
    force_replace_file(BT_MAC_FILE, BT_FACTORY_MAC_FILE);
    return;
  }
  create_random_mac(mac);
  write_mac_to_file(BT_MAC_FILE, mac);
}

void generate_wifi_mac(unsigned char mac[6]) {
  read_mac_from_file(WIFI_FACTORY_MAC_FILE, mac);
  if (!mac_is_zero(mac)) {
    LOGD("wifi factory configuration file exists\n");
    force_replace_file(WIFI_MAC_FILE, WIFI_FACTORY_MAC_FILE);
    return;
  }
  read_mac_from_file(WIFI_MAC_FILE, mac);
  if (!mac_is_zero(mac)) {
    LOGD("wifi configuration file exists\n");
    return;
  }
  create_random_mac(mac);
  write_mac_to_file(WIFI_MAC_FILE, mac);
}

/* --- Production records --- */

struct phase_check {
  int valid;
  char sn1[65];
  char sn2[65];
  int station_count;
  int stations_held;  // the stations the record has names and mask bits for
  char station_names[50][16];
  uint32_t test_sign;
  uint32_t item;
};

static uint32_t le32(const unsigned char* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void checkPhaseValue(struct phase_check* check) {
  memset(check, 0, sizeof(*check));
  const int fd = open(MISCDATA_PARTITION, O_RDONLY);
  unsigned char record[492];
  if (fd < 0 || read(fd, record, 4) != 4) {
    LOGE("fail to open miscdata! %d IN[%d][%s][%d]\n", __LINE__, ERRNO_LINE);
    if (fd >= 0) close(fd);
    LOGD("vazuvez phase_check=%s\n", "Invalid");
    return;
  }
  const uint32_t magic = le32(record);
  int size = 0, sn_len = 0, count_at = 0, names_at = 0, name_len = 0;
  if (magic == 0x53503035 || magic == 0x53503039) {
    size = 256, sn_len = 24, count_at = 52, names_at = 56, name_len = 10;
  } else if (magic == 0x53503135) {
    size = 492, sn_len = 64, count_at = 132, names_at = 136, name_len = 15;
  }
  if (size == 0 || pread(fd, record, (size_t)size, 0) != size) {
    close(fd);
    LOGD("vazuvez phase_check=%s\n", "Invalid");
    return;
  }
  close(fd);
  LOGD("vazuvez check phase value %d IN\n", __LINE__);
  memcpy(check->sn1, record + 4, (size_t)sn_len);
  memcpy(check->sn2, record + 4 + sn_len, (size_t)sn_len);
  check->station_count = (int)le32(record + count_at);
  if (size == 256) {
    const uint32_t word = le32(record + 252);
    check->test_sign = word & 0xFFFF;
    check->item = word >> 16;
  } else {
    check->test_sign = le32(record + 484);
    check->item = le32(record + 488);
  }
  LOGD("StationNum = %d; iTestSign: %u; iItem: %u; %d IN \n\n", check->station_count,
       check->test_sign, check->item, __LINE__);
  /* The count is the production line's; the record holds only so many names and mask bits. */
  const int names_fit = size == 256 ? (252 - 56) / 10 : (484 - 136) / 15;
  const int mask_bits = size == 256 ? 16 : 32;
  int held = check->station_count < names_fit ? check->station_count : names_fit;
  if (held > mask_bits) held = mask_bits;
  check->stations_held = held < 0 ? 0 : held;
  for (int i = 0; i < check->stations_held; i++) {
    memcpy(check->station_names[i], record + names_at + i * name_len, (size_t)name_len);
    LOGD("pStationName[%d]= %s; %d IN\n\n", i, check->station_names[i], __LINE__);
  }
  check->valid = 1;
  LOGD("vazuvez phase_check=%s\n", "Valid");
}

static const char* getSn(const struct phase_check* check, int which, char* out, size_t size) {
  const char* sn = which == 1 ? check->sn1 : check->sn2;
  const char* invalid = which == 1 ? "Invalid sn1" : "Invalid sn2";
  if (!check->valid) {
    LOGD("vazuvez out of sn%d1\n", which);
    snprintf(out, size, "%s", invalid);
  } else if (!isalnum((unsigned char)sn[0])) {
    LOGD("vazuvez out of sn%d2\n", which);
    snprintf(out, size, "%s", invalid);
  } else {
    LOGD("vazuvez out of sn%d3\n", which);
    snprintf(out, size, "%s", sn);
  }
  return out;
}

static void getUid(char* out, size_t size) {
  int fd = open("/sys/class/misc/tesk_efuse_otp/uid", O_RDONLY);
  if (fd < 0) fd = open("/sys/class/misc/tesk_otp_ap_efuse/uid", O_RDONLY);
  LOGD("fd: %d! %d IN\n", fd, __LINE__);
  snprintf(out, size, "Invalid");
  if (fd < 0) {
    LOGE("can't get fstat! %d IN\n[%d][%s][%d]\n", __LINE__, ERRNO_LINE);
    return;
  }
  char data[51];
  const ssize_t got = read(fd, data, 50);
  close(fd);
  data[got > 0 ? got : 0] = '\0';
  LOGD("%s data read ret: %d, size: %d, data: %s\n", __func__, (int)got, 50, data);
  const char* colon = strchr(data, ':');
  if (colon == NULL || strlen(colon) < 3) return;
  char uid[51];
  snprintf(uid, sizeof(uid), "%s", colon + 2);
  uid[strcspn(uid, "\n")] = '\0';
  LOGD("vazuvez out of uid: %s! uid length: %d! %d IN\n", uid, (int)strlen(uid), __LINE__);
  if (isalnum((unsigned char)uid[0])) snprintf(out, size, "%s", uid);
}

/* --- Information screen --- */

#define INFO_LINES_MAX 80

struct info_line {
  char text[128];
  int color;
};

static int add_line(struct info_line* lines, int count, int color, const char* text) {
  if (count >= INFO_LINES_MAX) return count;
  snprintf(lines[count].text, sizeof(lines[count].text), "%s", text);
  lines[count].color = color;
  return count + 1;
}

static int getTestsAndResult(const struct phase_check* check, struct info_line* lines, int count) {
  if (!check->valid || check->station_count == 0) {
    LOGD("vazuvez out of Result1\n");
    return add_line(lines, count, CL_RED, "NOT TEST");
  }
  if (!isalnum((unsigned char)check->station_names[0][0])) {
    LOGD("vazuvez out of Result2 %d IN\n", __LINE__);
    return add_line(lines, count, CL_RED, "NOT TEST");
  }
  for (int k = 0; k < check->stations_held; k++) {
    char text[64];
    int color;
    const char* word;
    if (check->test_sign & (1u << k)) {
      word = "NOT TEST", color = CL_WHITE;
    } else if (check->item & (1u << k)) {
      word = "FAILED", color = CL_RED;
    } else {
      word = "PASS", color = CL_GREEN;
    }
    snprintf(text, sizeof(text), "%s %s\n", check->station_names[k], word);
    count = add_line(lines, count, color, text);
  }
  return count;
}

int test_phone_info_show(void) {
  ui_clear_screen();
  ui_show_title("> Phone Info Test");
  unsigned char bt[6], wifi[6];
  char text[64];
  generate_bt_mac(bt);
  snprintf(text, sizeof(text), MAC_FORMAT, bt[0], bt[1], bt[2], bt[3], bt[4], bt[5]);
  LOGD("vazuvez info_show Local MAC address:%s\n", text);
  generate_wifi_mac(wifi);
  char wifi_text[64];
  snprintf(wifi_text, sizeof(wifi_text), MAC_FORMAT, wifi[0], wifi[1], wifi[2], wifi[3], wifi[4],
           wifi[5]);
  LOGD("vazuvez info_show Local MAC address:%s\n", wifi_text);
  static struct phase_check check;
  checkPhaseValue(&check);
  char sn1[80], sn2[80], uid[64];
  getSn(&check, 1, sn1, sizeof(sn1));
  getSn(&check, 2, sn2, sizeof(sn2));
  LOGD("vazuvez sn1=%s\n", sn1);
  LOGD("vazuvez sn2=%s\n", sn2);
  getUid(uid, sizeof(uid));

  static struct info_line lines[INFO_LINES_MAX];
  int count = 0;
  count = add_line(lines, count, CL_WHITE, "SN:");
  count = add_line(lines, count, strcmp(sn1, "Invalid sn1") == 0 ? CL_RED : CL_GREEN, sn1);
  count = add_line(lines, count, strcmp(sn2, "Invalid sn2") == 0 ? CL_RED : CL_GREEN, sn2);
  count = add_line(lines, count, CL_WHITE, "IMEI:");
  count = add_line(lines, count, CL_GREEN, modem_imei[0]);
  count = add_line(lines, count, CL_GREEN, modem_imei[1]);
  count = add_line(lines, count, CL_WHITE, "Bluetooth Mac:");
  count = add_line(lines, count, CL_GREEN, text);
  count = add_line(lines, count, CL_WHITE, "WIFI Mac:");
  if (wifi[0] & 1) {
    count = add_line(lines, count, CL_RED, "Invalid WIFI Mac");
  } else {
    count = add_line(lines, count, CL_GREEN, wifi_text);
  }
  count = add_line(lines, count, CL_WHITE, "Phasecheck Result:");
  count = getTestsAndResult(&check, lines, count);
  count = add_line(lines, count, CL_WHITE, "UID:");
  count = add_line(lines, count, CL_GREEN, uid);

  const int h = gr_screen_height();
  const int last_row = (h - h / 8) / 35;
  int row = 2;
  for (int i = 0; i < count; i++) {
    ui_set_color(lines[i].color);
    row = ui_print_text(row, 0, lines[i].text);
    if (row < last_row || i == count - 1) continue;
    gr_flip();
    if (ui_handle_button(NULL, "Next", "Back") == RL_FAIL) return 0;
    ui_fill_color(62, 30, 51);
    ui_show_title("> Phone Info Test");
    row = 2;
  }
  gr_flip();
  while (ui_handle_button(NULL, "Next", "Back") != RL_FAIL) {
  }
  return 0;
}
