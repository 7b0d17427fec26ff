// Storage and USB host port: the built-in eMMC, the SD card (opened, mounted, sized, written and
// read back) with its background check, and the OTG port with a USB disk.
#include <atomic>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include "boardcheck/factory_log.h"
#include "boardcheck/graphics.h"
#include "boardcheck/item_steps.h"
#include "boardcheck/items.h"
#include "boardcheck/results.h"
#include "boardcheck/sysnode.h"
#include "boardcheck/ui.h"

#define EMMC_DIR "/sys/block/mmcblk0"
#define EMMC_SIZE "/sys/block/mmcblk0/size"
#define SD_PARTITION "/dev/block/mmcblk1p1"
#define SD_MOUNT_POINT "/storage/sdcard0"
#define SD_SIZE "/sys/block/mmcblk1/size"
#define OTG_TYPEA_SUPPORT "/sys/bus/platform/drivers/dwc_otg/is_support_otg"
#define OTG_USB3_SUPPORT "/sys/devices/soc/soc:ap-ahb/20500000.usb3/host_enable"
#define OTG_TYPEC_SUPPORT "/sys/class/dual_role_usb/tesk_dual_role_usb/device/bbat_typec_ctrl"
#define OTG_TYPEA_STATUS "sys/devices/20200000.usb/otg_status"
#define OTG_TYPEA_MODE "sys/devices/20200000.usb/mode"
#define OTG_USB3_STATUS "/sys/devices/soc/soc:ap-ahb/20500000.usb3/otg_status"
#define OTG_USB3_STATE "/sys/class/android_usb/android0/state"
#define OTG_TYPEC_STATUS "/sys/class/dual_role_usb/tesk_dual_role_usb/data_role"
#define UDISK_DIR "/sys/block/sda"
#define UDISK_SIZE "/sys/block/sda/size"

/* --- eMMC --- */

int test_emmc_start(void) {
  ui_clear_screen();
  ui_show_title("> Test EMMC");
  gr_flip();
  char line[128];
  int row = 2;
  int ret = RL_FAIL;
  if (!node_exists(EMMC_DIR)) {
    ui_set_color(CL_RED);
    snprintf(line, sizeof(line), "%s%s", "The State of EMMC:", "No EMMC on the Phone");
    row = ui_print_text(row, 0, line);
    gr_flip();
  } else {
    ui_set_color(CL_GREEN);
    snprintf(line, sizeof(line), "%s%s", "The State of EMMC:", "EMMC on the Phone");
    row = ui_print_text(row, 0, line);
    gr_flip();
    char text[72];
    const int got = node_read(EMMC_SIZE, text, 64);
    if (got > 0) {
      const float sectors = (float)strtoul(text, NULL, 0);
      LOGD("sys/block/mmcblk0/size value = %f, read_len = %d \n", sectors, got);
      const float gigabytes = sectors * 0.5f / 1024 / 1024;
      snprintf(line, sizeof(line), "%s %4.2f GB", "The Capacity of EMMC:", gigabytes);
      row = ui_print_text(row, 0, line);
      gr_flip();
      ui_print_text(row, 0, "Test Pass!");
      gr_flip();
      sleep(1);
      save_result(45, RL_PASS);
      return RL_PASS;
    }
  }
  ui_set_color(CL_RED);
  ui_print_text(row, 0, "Test Fail!");
  gr_flip();
  sleep(1);
  save_result(45, ret);
  return ret;
}

/* --- SD card --- */

static const char* storage_dir(char* dir, size_t size) {
  const char* env = getenv("SECONDARY_STORAGE");
  if (env == NULL) env = getenv("EXTERNAL_STORAGE");
  if (env == NULL) return NULL;
  snprintf(dir, size, "%.4095s", env);
  return dir;
}

static int sd_read_write(void) {
  char dir[4096];
  if (storage_dir(dir, sizeof(dir)) == NULL) {
    LOGE("vazuvez Can't find the external storage environment[%d][%s][%d]\n", ERRNO_LINE);
    return 0;
  }
  char path[4200];
  snprintf(path, sizeof(path), "%s/test.txt", dir);
  LOGD("vazuvez the sdcard_testfile : %s\n", path);
  const int fd = open(path, O_CREAT | O_RDWR, 0666);
  if (fd < 0) {
    LOGE("create %s failed[%d][%s][%d]\n", path, ERRNO_LINE);
    return 0;
  }
  unsigned char pattern[512], back[512];
  for (int i = 0; i < 512; i++) pattern[i] = (unsigned char)(i % 256);
  int good = 0;
  if (write(fd, pattern, sizeof(pattern)) != (ssize_t)sizeof(pattern)) {
    LOGE("write data failed[%d][%s][%d]\n", ERRNO_LINE);
  } else if (lseek(fd, 0, SEEK_SET) != 0 || read(fd, back, sizeof(back)) != (ssize_t)sizeof(back) ||
             memcmp(pattern, back, sizeof(back)) != 0) {
    LOGE("read data failed[%d][%s][%d]\n", ERRNO_LINE);
  } else {
    good = 1;
  }
  close(fd);
  return good;
}

int test_sdcard_start(void) {
  ui_clear_screen();
  ui_show_title("> Test Sdcard");
  ui_set_color(CL_WHITE);
  int row = ui_print_text(2, 0, "Start Testing SD:");
  gr_flip();
  int ret = RL_FAIL;
  const int fd = open(SD_PARTITION, O_RDWR);
  if (fd < 0) {
    LOGE("open %s failed[%d][%s][%d]\n", SD_PARTITION, ERRNO_LINE);
    ui_set_color(CL_RED);
    row = ui_print_text(row, 0, "SD Open Failed!");
    ui_print_text(row, 0, "Test Fail!");
  } else {
    ui_set_color(CL_GREEN);
    row = ui_print_text(row, 0, "SD Open Success!");
    gr_flip();
    if (mount(SD_PARTITION, SD_MOUNT_POINT, "vfat", 0, NULL) != 0) {
      LOGE("%s mount failed[%d][%s][%d]\n", SD_PARTITION, ERRNO_LINE);
    }
    char text[72];
    const int size_fd = open(SD_SIZE, O_RDONLY);
    const int got = size_fd < 0 ? -1 : (int)read(size_fd, text, 64);
    if (size_fd < 0) {
      LOGE("open %s failed[%d][%s][%d]\n", SD_SIZE, ERRNO_LINE);
    } else if (got <= 0) {
      LOGE("read %s failed,read_len=%d[%d][%s][%d]\n", SD_SIZE, got, ERRNO_LINE);
    }
    if (got <= 0) {
      ui_set_color(CL_RED);
      row = ui_print_text(row, 0, "Failed to Get SD Capacity!");
      ui_print_text(row, 0, "Test Fail!");
    } else {
      text[got] = '\0';
      const unsigned long sectors = strtoul(text, NULL, 10);
      LOGD("%s value = %lu, read_len = %d\n", SD_SIZE, sectors, got);
      ui_set_color(CL_GREEN);
      row = ui_print_text(row, 0, "SD Capacity:");
      char line[64];
      snprintf(line, sizeof(line), "%ld MB", (long)(sectors / 2048));
      row = ui_print_text(row, 0, line);
      gr_flip();
      if (sd_read_write()) {
        row = ui_print_text(row, 0, "SD RW Testing Good!");
        ui_print_text(row, 0, "Test Pass!");
        ret = RL_PASS;
      } else {
        ui_set_color(CL_RED);
        row = ui_print_text(row, 0, "SD RW Failed!");
        ui_print_text(row, 0, "Test Fail!");
      }
    }
    if (size_fd >= 0) close(size_fd);
  }
  gr_flip();
  sleep(1);
  if (fd >= 0) close(fd);
  save_result(14, ret);
  return ret;
}

int check_sdcard_pretest(void) {
  if (system("mount -t vfat " SD_PARTITION "  /sdcard") != 0) {
    LOGD("mount of %s gave no card\n", SD_PARTITION);
  }
  const int fd = open(SD_PARTITION, O_RDWR);
  const int ret = fd >= 0 ? RL_PASS : RL_FAIL;
  if (fd >= 0) close(fd);
  save_result(14, ret);
  return ret;
}

/* --- OTG --- */

#define OTG_NONE -1
#define OTG_TYPE_A 1
#define OTG_TYPE_C 2
#define OTG_USB3 3

static std::atomic<int> otg_running;
static int otg_row;
static int otg_kind;
static int otg_kind_known;

int is_support_otg(void) {
  if (otg_kind_known) return otg_kind;
  char text[16];
  otg_kind = OTG_NONE;
  if (node_read(OTG_TYPEA_SUPPORT, text, 1) == 1 && text[0] == '1') {
    otg_kind = OTG_TYPE_A;
  } else if (node_read(OTG_USB3_SUPPORT, text, 10) > 0 && strstr(text, "enable") != NULL) {
    otg_kind = OTG_USB3;
  } else if (node_read(OTG_TYPEC_SUPPORT, text, 10) > 0 && strstr(text, "enable") != NULL) {
    otg_kind = OTG_TYPE_C;
  }
  otg_kind_known = 1;
  return otg_kind;
}

/* 1 host, 2 device, 0 unplugged (not yet decided), read from the kind's nodes. */
static int otg_state(int kind) {
  char status[16], mode[16];
  if (kind == OTG_TYPE_A) {
    node_read(OTG_TYPEA_STATUS, status, 4);
    node_read(OTG_TYPEA_MODE, mode, 12);
    if (strncmp(status, "low", 3) == 0 && strstr(mode, "Mode = 0x1") != NULL) {
      LOGD("vazuvez %s  Mode = 0x1\n", OTG_TYPEA_MODE);
      return 1;
    }
    if (strncmp(status, "low", 3) == 0 && strstr(mode, "Mode = 0x0") != NULL) return 2;
    return 0;
  }
  if (kind == OTG_USB3) {
    node_read(OTG_USB3_STATUS, status, 4);
    node_read(OTG_USB3_STATE, mode, 12);
    if (strncmp(status, "low", 3) == 0) {
      LOGD("insert as host\n");
      return 1;
    }
    if (strncmp(status, "high", 4) == 0 && strstr(mode, "CONFIGURED") != NULL) {
      LOGD("insert as device\n");
      return 2;
    }
    return 0;
  }
  if (node_read(OTG_TYPEC_STATUS, status, 10) < 0) {
    LOGE("open OTG_TPYEC_STATUS_PATH failed[%d][%s][%d]\n", ERRNO_LINE);
  }
  if (strncmp(status, "host", 4) == 0) return 1;
  if (strncmp(status, "device", 6) == 0) return 2;
  return 0;
}

static int otg_insert_check(int kind) {
  for (int countdown = 30; otg_running; countdown--) {
    const int state = otg_state(kind);
    if (state != 0) return state;
    ui_clear_rows(otg_row, 4);
    ui_set_color(CL_RED);
    int row = ui_print_text(otg_row, 0, "OTG Uninsert!");
    if (countdown < 2) {
      ui_print_text(row, 0, "Does Not Test the Udisk!");
      gr_flip();
      sleep(1);
      ui_push_key(2);
      otg_running = 0;
      return 0;
    }
    char line[64];
    snprintf(line, sizeof(line), "%s, %ds", "Please Insert OTG in 30s!", countdown);
    ui_print_text(row, 0, line);
    gr_flip();
    sleep(1);
    item_show_fail_only();
  }
  return -1;
}

void get_udisk_size(void) {
  const int start = otg_row;
  for (int countdown = 10; countdown > 0 && otg_running; countdown--) {
    ui_clear_rows(start, 2);
    ui_set_color(CL_GREEN);
    if (node_exists(UDISK_DIR)) {
      int row = ui_print_text(start, 0, "OTG Udisk Test Ok!");
      char text[72];
      const int got = node_read(UDISK_SIZE, text, 64);
      const unsigned long sectors = got > 0 ? strtoul(text, NULL, 10) : 0;
      LOGD("%s /sys/block/sda/size value = %lu, read_len = %d \n\n", UDISK_DIR, sectors, got);
      char line[64];
      snprintf(line, sizeof(line), "%s %ld MB", "OTG Capacity:", (long)(sectors / 2048));
      ui_print_text(row, 0, line);
      gr_flip();
      pass_hidden = 0;
      ui_draw_buttons("PASS", NULL, "FAIL");
      gr_flip();
      return;
    }
    if ((otg_kind == OTG_TYPE_A || otg_kind == OTG_TYPE_C) && otg_insert_check(otg_kind) == 0) {
      return;
    }
    ui_set_color(CL_RED);
    if (countdown == 1) {
      ui_print_text(start, 0, "Does Not Test the Udisk!");
      gr_flip();
      ui_push_key(2);
      otg_running = 0;
    } else {
      char line[64];
      snprintf(line, sizeof(line), "%s, %ds", "OTG Udisk Scaning...", countdown);
      ui_print_text(start, 0, line);
      gr_flip();
      sleep(1);
    }
    item_show_fail_only();
  }
}

static void* otg_thread(void* arg) {
  const int generation = (int)(intptr_t)arg;
  ui_wait_prompt(generation);
  while (otg_running) {
    otg_row = 3;
    const int kind = is_support_otg();
    if (kind == OTG_NONE) {
      ui_set_color(CL_RED);
      ui_print_text(otg_row, 0, "Does Not Support OTG!");
      gr_flip();
      item_wait_ms(500);
      item_show_fail_only();
      gr_flip();
      ui_push_key(0);
      break;
    }
    const int state = otg_insert_check(kind);
    if (state != 1 && state != 2) break;
    ui_clear_rows(3, 2);
    ui_set_color(CL_GREEN);
    otg_row = ui_print_text(3, 0, "OTG Inserted!");
    if (state == 2) {
      otg_row = ui_print_text(otg_row, 0, "OTG Device!");
    } else {
      otg_row = ui_print_text(otg_row, 0, "OTG Host!");
      get_udisk_size();
    }
    gr_flip();
    // Every state found at once, device or host, would otherwise redraw without a pause.
    if (otg_running) sleep(1);
  }
  return NULL;
}

int test_otg_start(void) {
  ui_clear_screen();
  ui_show_title("> Test OTG");
  ui_set_color(CL_WHITE);
  ui_print_text(2, 0, "OTG Testing Start:");
  gr_flip();
  otg_running = 1;
  pthread_t thread;
  const int started =
      pthread_create(&thread, NULL, otg_thread, (void*)(intptr_t)ui_prompt_generation()) == 0;
  pass_hidden = 1;
  item_wait_ms(10);
  const int ret = ui_handle_button("PASS", NULL, "FAIL");
  otg_running = 0;
  if (started) pthread_join(thread, NULL);
  save_result(25, ret);
  pass_hidden = 0;
  return ret;
}
