// Camera previews, the flash and the fingerprint self tests, all from device libraries loaded at
// run time by path and entered through functions looked up by name.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cutils/properties.h>

#include "boardcheck/config.h"
#include "boardcheck/factory_log.h"
#include "boardcheck/graphics.h"
#include "boardcheck/item_steps.h"
#include "boardcheck/items.h"
#include "boardcheck/results.h"
#include "boardcheck/ui.h"

#define FINGER_LIBRARY "/system/lib/libfingertest.so"

typedef int (*camera_init_fn)(int, struct minui_backend*, struct GRSurface*);
typedef int (*camera_void_fn)(void);
typedef int (*camera_capture_fn)(int);

/* --- Flash --- */

int flash_on(void) {
  if (system("echo 0x30 > /sys/class/misc/tesk_flash/test") == 0) return 0;
  return system("echo 0x02 > /sys/devices/virtual/flash_test/flash_test/flash_value") == 0 ? 0 : -1;
}

int flash_off(void) {
  if (system("echo 0x31 > /sys/class/misc/tesk_flash/test") == 0) return 0;
  return system("echo 0x00 > /sys/devices/virtual/flash_test/flash_test/flash_value") == 0 ? 0 : -1;
}

/* --- Cameras --- */

/* Clears the screen, shows the title and loads the camera library; NULL when it cannot. */
static void* camera_open(const char* step, const char* title) {
  ui_clear_screen();
  ui_show_title(title);
  char platform[92];
  property_get("ro.board.platform", platform, "");
  char path[128];  // the prefix, "camera.", a platform name of up to 91 bytes and ".so"
  snprintf(path, sizeof(path), "%scamera.%s.so", "/system/lib/hw/", platform);
  __android_log_print(ANDROID_LOG_DEBUG, FACTORY_TAG, "%s: vazuvez %s\n", step, path);
  void* library = dlopen(path, RTLD_NOW);
  if (library == NULL) {
    __android_log_print(ANDROID_LOG_ERROR, FACTORY_TAG, "%s: fail dlopen[%d][%s][%d]\n", step,
                        ERRNO_LINE);
  }
  return library;
}

/* The back (camera 0) and front (camera 1) items: preview, capture loop, verdict. */
static int capture_camera(int back) {
  const char* step = back ? "test_bcamera_start" : "test_fcamera_start";
  struct minui_backend* backend = gr_backend();
  struct GRSurface* surface = gr_draw_surface();
  __android_log_print(ANDROID_LOG_DEBUG, FACTORY_TAG,
                      back ? "%s: enter back camera test\n" : "%s: enter front camera test\n",
                      step);
  const int flash = back && item_enabled(8);
  void* library = camera_open(step, back ? "> Test Back Camera" : "> Test Front Camera");
  camera_init_fn init =
      library != NULL ? (camera_init_fn)dlsym(library, "eng_tst_camera_init") : NULL;
  if (init == NULL) {
    if (library != NULL) {
      __android_log_print(ANDROID_LOG_ERROR, FACTORY_TAG,
                          back ? "%s: fail to find eng_test_camera_init()[%d][%s][%d]\n"
                               : "%s: fail to find eng_tst_camera_init()[%d][%s][%d]\n",
                          step, ERRNO_LINE);
    }
    save_result(back ? 7 : 6, RL_FAIL);
    if (flash) save_result(8, RL_FAIL);
    return RL_FAIL;
  }
  camera_void_fn deinit = (camera_void_fn)dlsym(library, "eng_tst_camera_deinit");
  camera_capture_fn capture = (camera_capture_fn)dlsym(library, "eng_camera_capture");
  camera_void_fn close_camera = (camera_void_fn)dlsym(library, "eng_test_camera_close");
  int ret;
  for (;;) {
    if (init(back ? 0 : 1, backend, surface) != 0) {
      __android_log_print(ANDROID_LOG_ERROR, FACTORY_TAG,
                          back ? "%s:  fail to call eng_test_camera_init[%d][%s][%d]\n"
                               : "%s: fail to call eng_tst_camera_init [%d][%s][%d]\n",
                          step, ERRNO_LINE);
    }
    if (flash) flash_on();
    __android_log_print(
        ANDROID_LOG_DEBUG, FACTORY_TAG,
        back ? "%s: open flash success.\n" : "%s: vazuvez start preview with front camera\n", step);
    ret = ui_handle_button("PASS", "capture", "FAIL");
    gr_flip();
    if (flash) flash_off();
    if (deinit != NULL) {
      deinit();
    } else {
      __android_log_print(ANDROID_LOG_ERROR, FACTORY_TAG,
                          back ? "%s: fail to find eng_test_camera_close\n"
                               : "%s: fail to find eng_tst_camera_deinit\n",
                          step);
    }
    if (ret != RL_NEXT_PAGE) break;
    __android_log_print(
        ANDROID_LOG_DEBUG, FACTORY_TAG,
        back ? "%s: vazuvez: switch to capture\n" : "%s: mmi test: switch to capture\n", step);
    sleep(1);
    if (capture != NULL) capture(0);
    usleep(100000);
    gr_flip();
  }
  if (close_camera != NULL) close_camera();
  gr_flip();
  if (ret == RL_PASS || ret == RL_FAIL) {
    save_result(back ? 7 : 6, ret);
    if (flash) save_result(8, ret);
  }
  return ret;
}

int test_bcamera_start(void) { return capture_camera(1); }
int test_fcamera_start(void) { return capture_camera(0); }

int test_acamera_start(void) {
  struct minui_backend* backend = gr_backend();
  struct GRSurface* surface = gr_draw_surface();
  LOGD("enter back aux camera test\n");
  void* library = camera_open(__func__, "> Test Back Aux Camera");
  camera_init_fn init =
      library != NULL ? (camera_init_fn)dlsym(library, "eng_tst_camera_init") : NULL;
  if (init == NULL) {
    if (library != NULL) LOGE("fail to find eng_test_camera_init()[%d][%s][%d]\n", ERRNO_LINE);
    save_result(50, RL_FAIL);
    return RL_FAIL;
  }
  if (init(2, backend, surface) != 0) {
    LOGE(" fail to call eng_test_camera_init[%d][%s][%d]\n", ERRNO_LINE);
  }
  const int ret = ui_handle_button("PASS", NULL, "FAIL");
  camera_void_fn deinit = (camera_void_fn)dlsym(library, "eng_tst_camera_deinit");
  if (deinit != NULL) {
    deinit();
  } else {
    LOGE("fail to find eng_test_camera_close\n");
  }
  gr_flip();
  save_result(50, ret);
  return ret;
}

int test_facamera_start(void) {
  struct minui_backend* backend = gr_backend();
  struct GRSurface* surface = gr_draw_surface();
  LOGD("enter front aux camera test\n");
  void* library = camera_open(__func__, "> Test Front Aux Camera");
  if (library == NULL) {
    save_result(49, RL_FAIL);
    return RL_FAIL;
  }
  LOGD("vazuvez after open lib\n");
  camera_init_fn init = (camera_init_fn)dlsym(library, "eng_tst_camera_init");
  if (init != NULL && init(3, backend, surface) != 0) {
    LOGE("vazuvez grh fail to call eng_test_camera_init [%d][%s][%d]\n", ERRNO_LINE);
    save_result(49, RL_FAIL);
    return RL_FAIL;
  }
  LOGD("vazuvez start preview with front camera\n");
  const int ret = ui_handle_button("PASS", NULL, "FAIL");
  camera_void_fn deinit = (camera_void_fn)dlsym(library, "eng_tst_camera_deinit");
  if (deinit != NULL) deinit();
  gr_flip();
  save_result(49, ret);
  return ret;
}

/* --- Fingerprint --- */

static int finger_no_start(void) {
  ui_set_color(CL_RED);
  ui_print_text(2, 0, "Test Fail!");
  gr_flip();
  sleep(1);
  return RL_NA;
}

int test_fingersor_start(void) {
  ui_clear_screen();
  ui_show_title("> Test Fingersor");
  ui_set_color(CL_WHITE);
  ui_print_text(2, 0, "Please Do Not Touch The Fingersor\xef\xbc\x8cPress \"Start\" to Init");
  gr_flip();
  const int started = item_wait_start() == RL_NEXT_PAGE;
  ui_clear_rows(2, 4);
  if (!started) return finger_no_start();
  ui_set_color(CL_GREEN);
  ui_print_text(2, 0, "Fingersor Being Initialized, Please Do Not Touch The FingerSor!");
  gr_flip();
  void* library = dlopen(FINGER_LIBRARY, RTLD_NOW);
  if (library == NULL) {
    LOGE("fingersor lib dlopen failed! %s, %d IN\n[%d][%s][%d]\n", dlerror(), __LINE__, ERRNO_LINE);
    return RL_NA;
  }
  LOGD("get spi test func; %d IN\n\n", __LINE__);
  camera_void_fn factory_init = (camera_void_fn)dlsym(library, "factory_init");
  camera_void_fn factory_deinit = (camera_void_fn)dlsym(library, "factory_deinit");
  camera_void_fn spi_test = (camera_void_fn)dlsym(library, "spi_test");
  camera_void_fn interrupt_test = (camera_void_fn)dlsym(library, "interrupt_test");
  camera_void_fn reset_test = (camera_void_fn)dlsym(library, "reset_test");
  camera_capture_fn deadpixel_test = (camera_capture_fn)dlsym(library, "deadpixel_test");
  camera_void_fn bubble_test = (camera_void_fn)dlsym(library, "bubble_test");
  camera_void_fn finger_detect = (camera_void_fn)dlsym(library, "finger_detect");
  LOGD("test_fingersor_start! %d,%d,%d,%d,%d IN\n\n", spi_test != NULL, interrupt_test != NULL,
       reset_test != NULL, deadpixel_test != NULL, bubble_test != NULL);
  if (factory_init == NULL || factory_deinit == NULL || spi_test == NULL ||
      interrupt_test == NULL || reset_test == NULL || deadpixel_test == NULL ||
      bubble_test == NULL || finger_detect == NULL) {
    ui_clear_rows(2, 4);
    ui_set_color(CL_RED);
    ui_print_text(2, 0, "Fingersor Lib Open Failed!");
    gr_flip();
    sleep(1);
    LOGE("could not find symbol, %d IN\n[%d][%s][%d]\n", __LINE__, ERRNO_LINE);
    save_result(41, RL_FAIL);
    return RL_FAIL;
  }
  factory_init();
  LOGD("spi_test start! %d IN\n\n[%d][%s][%d]\n", __LINE__, ERRNO_LINE);
  const int spi = spi_test();
  LOGD("interrupt_test start! %d IN\n\n[%d][%s][%d]\n", __LINE__, ERRNO_LINE);
  const int interrupt = interrupt_test();
  LOGD("reset_test start! %d IN\n\n[%d][%s][%d]\n", __LINE__, ERRNO_LINE);
  const int reset = reset_test();
  LOGD("deadpixel_test start! %d IN\n\n[%d][%s][%d]\n", __LINE__, ERRNO_LINE);
  const int deadpixel = deadpixel_test(0);
  LOGD("bubble_test start! %d IN\n\n[%d][%s][%d]\n", __LINE__, ERRNO_LINE);
  const int bubble = bubble_test();
  LOGD(
      "spi_test: %d! interrupt_test: %d! reset_test: %d! deadpixel_test: %d! bubble_test: %d! "
      "%d IN\n[%d][%s][%d]\n",
      spi, interrupt, reset, deadpixel, bubble, __LINE__, ERRNO_LINE);
  ui_clear_rows(2, 4);
  if (spi != 0 || interrupt != 0 || reset != 0 || deadpixel != 0 || bubble != 0) {
    ui_set_color(CL_RED);
    ui_print_text(2, 0, "FingerSor Recognition Failed!");
    gr_flip();
    sleep(1);
    factory_deinit();
    LOGE("sensor has defect! %d IN\n[%d][%s][%d]\n", __LINE__, ERRNO_LINE);
    save_result(41, RL_FAIL);
    return RL_FAIL;
  }
  ui_set_color(CL_GREEN);
  ui_print_text(2, 0, "Put Finger on Fingersor, Press \"Start\" to Start Recognition...");
  gr_flip();
  if (item_wait_start() != RL_NEXT_PAGE) return finger_no_start();
  ui_clear_rows(2, 4);
  ui_set_color(CL_GREEN);
  const int row = ui_print_text(2, 0, "Recognition Starting...");
  gr_flip();
  finger_detect();
  usleep(500000);
  const int detected = finger_detect();
  LOGD("finger detect value : %d , %d IN\n\n[%d][%s][%d]\n", detected, __LINE__, ERRNO_LINE);
  sleep(1);
  const int ret = detected == 0 ? RL_PASS : RL_FAIL;
  ui_set_color(ret == RL_PASS ? CL_GREEN : CL_RED);
  ui_print_text(row, 0, ret == RL_PASS ? "Test Pass!" : "Test Fail!");
  gr_flip();
  sleep(1);
  save_result(41, ret);
  return ret;
}
