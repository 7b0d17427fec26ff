// Audio paths: the modem's voice loop (AT commands), the audio service's test hooks through the
// audio control pipe, the headset jack and key, and the voice wake-up device.
#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <initializer_list>
#include <linux/input.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <tinyalsa/asoundlib.h>

#include "boardcheck/audio_pipe.h"
#include "boardcheck/config.h"
#include "boardcheck/factory_log.h"
#include "boardcheck/graphics.h"
#include "boardcheck/item_steps.h"
#include "boardcheck/items.h"
#include "boardcheck/modem.h"
#include "boardcheck/results.h"
#include "boardcheck/sensor.h"
#include "boardcheck/ui.h"

#define HEADSET_STATE "/sys/class/switch/h2w/state"
#define SOUNDTRIGGER_DEV "/dev/rt5512"
#define SOUNDTRIGGER_FIRMWARE "/system/etc/hwprobe/SMicTD1.dat"

/* --- Pipe and modem loop --- */

static void pipe_retry(int, int ret) { LOGD("pipe_write_warning ret is %d\n", ret); }
static void pipe_failure(int error, int written) {
  errno = error;
  LOGE("pipe write error ,bytes read is %d[%d][%s][%d]\n", written, ERRNO_LINE);
}

int SendAudioTestCmd(const char* text, int length) {
  if (text == NULL || length < 0) return -1;
  LOGD("write:%s\n", text);
  static const struct audio_pipe_log log = {pipe_retry, pipe_failure};
  return audio_pipe_write(text, (size_t)length, &log);
}

static int send_audio_text(const char* text) { return SendAudioTestCmd(text, (int)strlen(text)); }

int at_cmd_audio_loop(int enable, int mode, int volume, int type, int format, int delay) {
  if (volume > 9) volume = 9;
  LOGD("vazuvez en:%d,mode:%d,vol:%d,type:%d,format:%d,delay:%d\n", enable, mode, volume, type,
       format, delay);
  char cmd[64];
  snprintf(cmd, sizeof(cmd), "AT+SPVLOOP=%d,%d,%d,%d,%d,%d", enable, mode, volume, type, format,
           delay);
  modem_send_at(-1, cmd, NULL, 0, 5);
  return 0;
}

int at_cmd_change_outindevice(int out_device, int in_device) {
  LOGD("vazuvez:outdevice:%d,indevice:%d\n", out_device, in_device);
  char cmd[64];
  snprintf(cmd, sizeof(cmd), "AT+SPVLOOP=4,,,,,,%d,%d", out_device, in_device);
  modem_send_at(-1, cmd, NULL, 0, 5);
  return 0;
}

/* --- Loopbacks --- */

static int loopback(const char* title, const char* text, int mode, int in_device, int id) {
  ui_clear_screen();
  ui_show_title(title);
  ui_clear_rows(2, 2);
  ui_set_color(CL_WHITE);
  ui_print_text(2, 0, text);
  gr_flip();
  at_cmd_audio_loop(0, 0, 0, 0, 0, 0);
  item_wait_ms(5);
  at_cmd_audio_loop(1, mode, 8, 2, 3, 0);
  at_cmd_change_outindevice(2, in_device);
  const int ret = ui_handle_button("PASS", NULL, "FAIL");
  at_cmd_audio_loop(0, mode, 8, 2, 3, 0);
  save_result(id, ret);
  return ret;
}

int test_main_loopback_start(void) {
  return loopback("> Test Main Loopback", "Please Test the Mic&Speaker Loop...", 1, 1, 9);
}

int test_assis_loopback_start(void) {
  return loopback("> Test Assis Loopback", "Please Test the Mic&Receiver Loop...", 3, 2, 10);
}

/* --- Receiver --- */

static sem_t receiver_done;

static void* receiver_thread(void* arg) {
  const int mode = (int)(intptr_t)arg;
  if (mode != 1) {
    LOGD("not receiver type t_mode=%d\n", mode);
    return NULL;
  }
  char cmd[256];
  snprintf(cmd, sizeof(cmd),
           "out_devices_test=1;test_stream_route=%d;samplerate=44100;channels=2;filepath=%s;", 1,
           "/system/media/engtest_sample.pcm");
  send_audio_text(cmd);
  sem_wait(&receiver_done);
  send_audio_text("out_devices_test=0");
  return NULL;
}

int test_receiver_start(void) {
  sem_init(&receiver_done, 0, 0);
  ui_clear_screen();
  ui_show_title("> Test Receiver");
  ui_set_color(CL_WHITE);
  ui_print_text(2, 0, "Audio is Playing on the Receiver...");
  gr_flip();
  pthread_t thread;
  const int started = pthread_create(&thread, NULL, receiver_thread, (void*)(intptr_t)1) == 0;
  const int ret = ui_handle_button("PASS", NULL, "FAIL");
  sem_post(&receiver_done);
  if (started) pthread_join(thread, NULL);
  sem_destroy(&receiver_done);
  save_result(12, ret);
  return ret;
}

/* --- Headset --- */

static std::atomic<int> headset_running;

static int headset_key_value(const struct input_event* event) {
  if (event->type == EV_KEY && (event->code == 226 || event->code == 107)) return event->value;
  return -1;
}

static void print_key_line(int row, int pressed) {
  char line[64];
  snprintf(line, sizeof(line), "%s%s", "Key State on Headset:", pressed ? "Pressed!" : "Release!");
  ui_clear_rows(row, 1);
  ui_set_color(CL_WHITE);
  ui_print_text(row, 0, line);
}

static void device_missing(const char* name) {
  ui_push_key(2);
  ui_set_color(CL_RED);
  ui_print_text(2, 0, name);
  gr_flip();
  sleep(1);
}

static void check_headset_by_node(int generation) {
  int state = -1, key_state = -1;
  const int node = open(HEADSET_STATE, O_RDONLY);
  if (node < 0) {
    LOGE("open %s fail[%d][%s][%d]\n", HEADSET_STATE, ERRNO_LINE);
    ui_wait_prompt(generation);
    ui_push_key(2);
    return;
  }
  int keys = get_sensor_name("headset-keyboard");
  if (keys < 0) {
    LOGE("open %s fail\n", "headset-keyboard");
    ui_wait_prompt(generation);
    device_missing("headset-keyboard");
    close(node);
    return;
  }
  ui_wait_prompt(generation);
  int changes = 0, key_row = 2, last_rows = 0, mic = 0;
  int current = -1;
  while (headset_running && changes < 3) {
    char text[16];
    const ssize_t got = pread(node, text, 8, 0);
    if (got < 0) {
      LOGE("read fd fail error[%d][%s][%d]\n", ERRNO_LINE);
    } else {
      text[got] = '\0';
      current = atoi(text);
    }
    LOGD("%d-%d\n", current, state);
    if (current != state) {
      if (last_rows > 0) ui_clear_rows(2, last_rows);
      state = current;
      ui_set_color(CL_WHITE);
      if (state == 1 || state == 2) {
        mic = state == 1;
        pass_hidden = 0;
        int row = ui_print_text(2, 0, "Headset Inserted!");
        row = ui_print_text(row, 0, mic ? "Mic on Headset" : "No Mic on Headset");
        row = ui_print_text(row, 0, "Please Test the HD&Speaker Loop...");
        key_row = row;
        print_key_line(key_row, 0);
        last_rows = key_row - 1;
        ui_draw_buttons("PASS", NULL, "FAIL");
        gr_flip();
        at_cmd_audio_loop(1, mic ? 2 : 4, 8, 2, 3, 0);
        at_cmd_change_outindevice(4, mic ? 4 : 1);
      } else if (state == 0) {
        pass_hidden = 1;
        ui_set_color(CL_RED);
        last_rows = ui_print_text(2, 0, "Headset Uninsert!") - 2;
        ui_draw_buttons(NULL, NULL, "FAIL");
        gr_flip();
        at_cmd_audio_loop(0, 0, 0, 0, 0, 0);
      }
    }
    if (state < 1) {
      if (key_state < 1) key_state = -1;
      item_wait_ms(200);
      continue;
    }
    struct input_event event;
    if (input_wait_event(&keys, 1, 500, &event) < 0) continue;
    LOGD("type=%d; value=%d; code=%d\n\n", event.type, event.value, event.code);
    const int value = headset_key_value(&event);
    LOGD("ret=%d\n", value);
    if (value == -1 || value == key_state) continue;
    key_state = value;
    if (value == 1 || value == 0) {
      print_key_line(key_row, value);
      changes++;
      gr_flip();
    }
  }
  at_cmd_audio_loop(0, mic ? 2 : 4, 8, 2, 3, 0);
  close(node);
  if (keys >= 0) close(keys);
  ui_push_key(1);
}

static int open_headset_device(int type, const char* fmt, const char* shown) {
  if (sensor_dev_name[type][0] == '\0') {
    __android_log_print(ANDROID_LOG_ERROR, FACTORY_TAG, fmt, "check_headset_by_event",
                        sensor_dev_name[type]);
    return -1;
  }
  const int fd = get_sensor_name(sensor_dev_name[type]);
  if (fd < 0) device_missing(shown);
  return fd;
}

static void check_headset_by_event(int generation) {
  LOGD("vazuvez HEK_DEV_NAME = %s; HED_DEV_NAME = %s\n", sensor_dev_name[SENSOR_HDK],
       sensor_dev_name[SENSOR_HDE]);
  ui_wait_prompt(generation);
  const int keys = open_headset_device(
      SENSOR_HDK, "%s: vazuvez get headset keyboard event %s failed\n", "headset-keyboard");
  const int jack = open_headset_device(SENSOR_HDE, "%s: vazuvez get headset jack event %s failed\n",
                                       "viruzuruv-Jack");
  ui_clear_rows(2, 6);
  ui_set_color(CL_RED);
  ui_print_text(2, 0, "Please Reinsert the Headset!");
  gr_flip();
  int changes = 0, key_row = 6;
  int switch_event = 0, key_event = 0;
  int headset = -1, mic = -1, key = -1;
  int devices[2] = {jack, keys};
  while (headset_running && changes < 3) {
    struct input_event event;
    if (input_wait_event(devices, 2, 500, &event) < 0) continue;
    LOGD("type=%d; value=%d; code=%d\n\n", event.type, event.value, event.code);
    LOGD(
        "headset event: tmp= %d, headset_status_event= %d, headset_status= %d, "
        "headset_mic_status= %d, headset_key_event= %d, headset_key= %d\n",
        event.value, switch_event, headset, mic, key_event, key);
    if (event.type == EV_KEY) {
      key_event = 1;
      if (event.code == 107 || event.code == 114 || event.code == 115 || event.code == 226) {
        key = event.value;
      }
    } else if (event.type == EV_SW) {
      switch_event = 1;
      if (event.code == SW_HEADPHONE_INSERT) headset = event.value;
      if (event.code == SW_MICROPHONE_INSERT) mic = event.value;
    } else {
      if (switch_event) {
        ui_clear_rows(2, 6);
        ui_set_color(CL_WHITE);
        char cmd[160];
        if (headset == 1) {
          pass_hidden = 0;
          ui_draw_buttons("PASS", NULL, "FAIL");
          int row = ui_print_text(2, 0, "Headset Inserted!");
          if (mic == 1) {
            row = ui_print_text(row, 0, "Mic on Headset");
            row = ui_print_text(row, 0, "Please Test the HD&Speaker Loop...");
            key_row = row;
            print_key_line(key_row, 0);
            snprintf(cmd, sizeof(cmd),
                     "test_out_stream_route=%d;test_in_stream_route=0x80000010;dsploop_type=1;"
                     "dsp_loop=1;",
                     4);
          } else {
            ui_set_color(CL_RED);
            row = ui_print_text(row, 0, "No Mic on Headset");
            ui_set_color(CL_WHITE);
            key_row = ui_print_text(row, 0, "Please Test the HD&Speaker Loop...");
            snprintf(cmd, sizeof(cmd),
                     "test_out_stream_route=%d;test_in_stream_route=0x80000004;dsploop_type=1;"
                     "dsp_loop=1;",
                     8);
          }
          send_audio_text(cmd);
        } else if (headset != 0) {
          ui_print_text(2, 0, "Please Reinsert the Headset!");
        } else {
          pass_hidden = 1;
          ui_draw_buttons(NULL, NULL, "FAIL");
          ui_set_color(CL_RED);
          ui_print_text(2, 0, "Headset Uninsert!");
          send_audio_text("dsp_loop=0");
        }
        gr_flip();
        switch_event = 0;
        headset = -1;
        mic = -1;
      }
      if (key_event) {
        if (key == 1 || key == 0) {
          print_key_line(key_row, key);
          changes++;
          gr_flip();
        }
        key_event = 0;
        key = -1;
      }
    }
  }
  send_audio_text("dsp_loop=0;");
  for (int fd : devices) {
    if (fd >= 0) close(fd);
  }
  ui_push_key(1);
}

static void* headset_thread(void* arg) {
  const int generation = (int)(intptr_t)arg;
  struct stat st;
  if (stat(HEADSET_STATE, &st) == 0) {
    check_headset_by_node(generation);
  } else {
    check_headset_by_event(generation);
  }
  return NULL;
}

int test_headset_start(void) {
  ui_clear_screen();
  ui_show_title("> Test Headset");
  gr_flip();
  headset_running = 1;
  pthread_t thread;
  const int started =
      pthread_create(&thread, NULL, headset_thread, (void*)(intptr_t)ui_prompt_generation()) == 0;
  pass_hidden = 1;
  const int ret = ui_handle_button("PASS", NULL, "FAIL");
  headset_running = 0;
  if (started) pthread_join(thread, NULL);
  save_result(13, ret);
  pass_hidden = 0;
  return ret;
}

/* --- Sound trigger --- */

static std::atomic<int> trigger_running;
static int trigger_fd = -1;
static int trigger_row;

static void* callback_thread_loop(void* arg) {
  const int generation = (int)(intptr_t)arg;
  unsigned char byte;
  while (read(trigger_fd, &byte, 1) == 1) {
    LOGD("vazuvez: soundtrigger byte %d\n", byte);
    if (byte != 1) {
      LOGD("vazuvez: soundtrigger abort %d \n\n", byte);
      break;
    }
    LOGD("vazuvez: soundtrigger:wake up happened \n\n");
    ui_wait_prompt(generation);
    ui_push_key(1);
  }
  return NULL;
}

static void* tik_tok(void* arg) {
  const int generation = (int)(intptr_t)arg;
  const time_t start = time(NULL);
  while (trigger_running) {
    if (time(NULL) - start >= 31) {
      ui_set_color(CL_RED);
      ui_print_text(trigger_row, 0, "Recognition Timeout!");
      gr_flip();
      sleep(1);
      ui_wait_prompt(generation);
      ui_push_key(2);
      break;
    }
    item_wait_ms(100);
  }
  return NULL;
}

/* A voice wake-up firmware is a few hundred kilobytes; anything past this is not one. */
#define SOUNDTRIGGER_FIRMWARE_MAX (16 * 1024 * 1024)

static int load_firmware(int device) {
  const int fd = open(SOUNDTRIGGER_FIRMWARE, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    return 0;
  }
  if (st.st_size < 0 || st.st_size > SOUNDTRIGGER_FIRMWARE_MAX) {
    LOGE("firmware %s has %lld bytes, not a firmware\n", SOUNDTRIGGER_FIRMWARE,
         (long long)st.st_size);
    close(fd);
    return 0;
  }
  const int size = (int)st.st_size;
  unsigned char* data = (unsigned char*)calloc((size_t)size + 6, 1);
  if (data == NULL) {
    LOGE("read firmware file fail ret %d firmware_size %d\n[%d][%s][%d]\n", -1, size, ERRNO_LINE);
    close(fd);
    return 0;
  }
  const ssize_t got = read(fd, data, (size_t)size);
  if (got != size) {
    LOGE("read firmware file fail ret %d firmware_size %d\n[%d][%s][%d]\n", (int)got, size,
         ERRNO_LINE);
  }
  LOGD("%s data size %d data %d - %d - %d - %d - %d - %d\n", SOUNDTRIGGER_FIRMWARE, size, data[0],
       data[1], data[2], data[3], data[4], data[5]);
  const ssize_t written = device >= 0 ? write(device, data, (size_t)size) : -1;
  free(data);
  close(fd);
  if (written == size || written == 1) {
    LOGD("load dsp firmware success! %d IN\n\n", __LINE__);
    return 1;
  }
  return 0;
}

int test_soundtrigger_start(void) {
  ui_clear_screen();
  ui_show_title("> Test Soundtrigger");
  ui_set_color(CL_WHITE);
  int row = ui_print_text(2, 0, "Soundtrigger being Initializing...");
  gr_flip();
  trigger_fd = open(SOUNDTRIGGER_DEV, O_RDWR);
  if (trigger_fd < 0) LOGE("can't open dev! %d IN\n[%d][%s][%d]\n", __LINE__, ERRNO_LINE);
  struct mixer* mixer = mixer_open(0);
  struct mixer_ctl* micbias = NULL;
  if (mixer == NULL) {
    LOGE("can't open mixer! %d IN\n[%d][%s][%d]\n", __LINE__, ERRNO_LINE);
  } else if ((micbias = mixer_get_ctl_by_name(mixer, "micbias2 power")) == NULL) {
    LOGE("can't get mixer name! %d IN\n[%d][%s][%d]\n", __LINE__, ERRNO_LINE);
  }
  if (trigger_fd < 0 || write(trigger_fd, "0", 1) != 1) {
    LOGE("write dsp  error! %d IN\n[%d][%s][%d]\n", __LINE__, ERRNO_LINE);
  }
  int verdict = RL_FAIL;
  if (!load_firmware(trigger_fd)) {
    LOGE("load dsp firmware fail! %d IN\n[%d][%s][%d]\n", __LINE__, ERRNO_LINE);
    ui_set_color(CL_RED);
    row = ui_print_text(row, 0, "Initialization Failed! Please Try Again!");
    gr_flip();
    sleep(1);
  } else {
    ui_set_color(CL_GREEN);
    ui_print_text(row, 0, "Initialization Complete, Press \"Start\" to Start Recognition...");
    gr_flip();
    int answer = item_wait_start();
    ui_clear_rows(row, 2);
    if (answer == RL_NEXT_PAGE) {
      ui_set_color(CL_GREEN);
      row = ui_print_text(row, 0, "Recognition Starting...");
      trigger_row = row;
      gr_flip();
      char cmd[160];
      snprintf(cmd, sizeof(cmd),
               "out_devices_test=%d;test_stream_route=0x1;samplerate=48000;channels=2;filepath=%s;",
               1, "/system/etc/hwprobe/sleep.pcm");
      send_audio_text(cmd);
      if (micbias != NULL) mixer_ctl_set_value(micbias, 0, 1);
      if (trigger_fd >= 0 && write(trigger_fd, "1", 1) != 1) {
        LOGE("write dsp  error! %d IN\n[%d][%s][%d]\n", __LINE__, ERRNO_LINE);
      }
      const int generation = ui_prompt_generation();
      pthread_t callback, timer;
      const int listening = trigger_fd >= 0 && pthread_create(&callback, NULL, callback_thread_loop,
                                                              (void*)(intptr_t)generation) == 0;
      trigger_running = 1;
      const int timing = pthread_create(&timer, NULL, tik_tok, (void*)(intptr_t)generation) == 0;
      answer = ui_handle_button("PASS", NULL, "FAIL");
      trigger_running = 0;
      if (trigger_fd >= 0 && ioctl(trigger_fd, 2, 0) == 0) {
        LOGD("stop recogniton success! %d IN\n\n", __LINE__);
      }
      send_audio_text("out_devices_test=0");
      if (listening) pthread_join(callback, NULL);
      if (timing) pthread_join(timer, NULL);
      verdict = answer;
    }
  }
  ui_set_color(verdict == RL_PASS ? CL_GREEN : CL_RED);
  ui_print_text(row, 0, verdict == RL_PASS ? "Test Pass!" : "Test Fail!");
  gr_flip();
  sleep(1);
  if (micbias != NULL) mixer_ctl_set_value(micbias, 0, 0);
  if (trigger_fd >= 0) {
    if (write(trigger_fd, "0", 1) != 1)
      LOGE("write dsp  error! %d IN\n[%d][%s][%d]\n", __LINE__, ERRNO_LINE);
    close(trigger_fd);
    trigger_fd = -1;
  }
  if (mixer != NULL) mixer_close(mixer);
  save_result(46, verdict);
  return verdict;
}
