// Sensor module, input devices by name, and the calibrator's command node.
#include "boardcheck/sensor.h"

#include <fcntl.h>
#include <linux/input.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <boardhw/hwio.h>

#include "boardcheck/factory_log.h"

int sensor_hal_state = -1;
struct sensors_poll_device_t* sensor_device;
struct sensor_t const* sensor_list;
int sensor_count;

static int sensor_loaded;
static struct sensors_module_t* sensor_module;

int sensor_load(void) {
  if (sensor_loaded) return 0;
  const struct hw_module_t* module = NULL;
  const int err = hw_get_module(SENSORS_HARDWARE_MODULE_ID, &module);
  if (err != 0 || module == NULL) {
    LOGE("vazuvez hw_get_module() failed (%s)\n", strerror(-err));
    return -1;
  }
  LOGD("get module success!!\n");
  struct hw_device_t* device = NULL;
  const int opened = module->methods->open(module, SENSORS_HARDWARE_POLL, &device);
  if (opened != 0 || device == NULL) {
    LOGE("vazuvez sensors_open() failed (%s)\n", strerror(-opened));
    return -1;
  }
  sensor_module = (struct sensors_module_t*)module;
  sensor_device = (struct sensors_poll_device_t*)device;
  sensor_loaded = 1;
  LOGD("sensor open success\n");
  sensor_count = sensor_module->get_sensors_list(sensor_module, &sensor_list);
  LOGD("sensor list get success!!count = %d!\n", sensor_count);
  return 0;
}

int getSensorId(const char* name) {
  for (int i = 0; i < sensor_count; i++) {
    LOGD("get sensorname = %s, ID = %d, sensor name = %s!!\n", name, i, sensor_list[i].name);
    if (strstr(sensor_list[i].name, name) != NULL) {
      LOGD("get sensor success! ID = %d, sensor name = %s, type = %d!!\n", i, sensor_list[i].name,
           sensor_list[i].type);
      return i;
    }
  }
  LOGE("failed to get the sensor ID!!\n");
  return -1;
}

int sensor_activate(int index, int period_ms, int enable) {
  if (sensor_device == NULL || index < 0 || index >= sensor_count) return 0;
  const int handle = sensor_list[index].handle;
  if (sensor_device->activate(sensor_device, handle, 0) != 0) return 0;
  if (!enable) return 0;
  if (sensor_device->activate(sensor_device, handle, 1) != 0) return 0;
  sensor_device->setDelay(sensor_device, handle, (int64_t)period_ms * 1000000);
  return 0;
}

int sensor_enable(const char* name) {
  const int index = getSensorId(name);
  if (index < 0) return -1;
  sensor_activate(index, 50, 1);
  LOGD("activate_sensors(ON) for '%s'\n", sensor_list[index].name);
  return index;
}

int enable_sensor(void) {
  for (int i = 0; i < sensor_count; i++) {
    sensor_activate(i, 1, 1);
    LOGD("activate_sensors(ON) for '%s'\n", sensor_list[i].name);
  }
  return 0;
}

int sensor_disable(const char* name) {
  const int index = getSensorId(name);
  if (index < 0) return -1;
  sensor_activate(index, 0, 0);
  return index;
}

int disable_all_sensors(void) {
  for (int i = 0; i < sensor_count; i++) sensor_activate(i, 0, 0);
  return 0;
}

static struct timespec seconds_from_now(int seconds) {
  struct timespec when;
  clock_gettime(CLOCK_REALTIME, &when);
  when.tv_sec += seconds;
  return when;
}

int sensor_join_reader(pthread_t thread, int index, int seconds) {
  struct timespec deadline = seconds_from_now(seconds);
  if (pthread_timedjoin_np(thread, NULL, &deadline) == 0) return 0;
  struct sensors_poll_device_1* device = (struct sensors_poll_device_1*)sensor_device;
  if (device != NULL && device->common.version >= SENSORS_DEVICE_API_VERSION_1_0 &&
      device->flush != NULL && index >= 0 && index < sensor_count) {
    LOGD("flush '%s' to end its reader\n", sensor_list[index].name);
    device->flush(device, sensor_list[index].handle);
  }
  deadline = seconds_from_now(SENSOR_READER_STOP_SECONDS);
  if (pthread_timedjoin_np(thread, NULL, &deadline) == 0) return 0;
  LOGE("sensor reader still inside poll, left behind\n");
  pthread_detach(thread);
  return -1;
}

int get_sensor_name(const char* name) {
  for (int n = 0; n < 16; n++) {
    char path[64];
    snprintf(path, sizeof(path), "/dev/input/event%d", n);
    LOGD("input evt name = %s\n", path);
    struct stat st;
    if (stat(path, &st) != 0) {
      LOGE("stat '%s' error![%d][%s][%d]\n", path, ERRNO_LINE);
      return -1;
    }
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
      LOGE("Failed to open %s[%d][%s][%d]\n", path, ERRNO_LINE);
      continue;
    }
    char device[64];
    memset(device, 0, sizeof(device));
    const int got = hw_ioctl(fd, EVIOCGNAME(sizeof(device) - 1), device);
    if (got >= 1 && strstr(device, name) != NULL) {
      LOGD("open '%s' OK, dev fd = %d\n", path, fd);
      const int flags = fcntl(fd, F_GETFL);
      if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        LOGE("fcntl: set to nonblock error![%d][%s][%d]\n", ERRNO_LINE);
      }
      return fd;
    }
    LOGD("input evt name = %s, dev name = %s\n", name, device);
    close(fd);
  }
  return -1;
}

int SenCaliCmd(const char* text) {
  const int fd = open(CALIBRATOR_CMD, O_WRONLY | O_NONBLOCK);
  if (fd < 0) return -1;
  const size_t length = strlen(text);
  const ssize_t written = write(fd, text, length);
  close(fd);
  if (written != (ssize_t)length) {
    LOGE("cali_write_cmd ret is %d, byte is %d\n", (int)written, (int)length);
    return -1;
  }
  return 0;
}
