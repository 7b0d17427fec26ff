// A sensors module for the simulated board whose sensors never deliver: poll blocks until a
// flush is asked for and then answers only the flush-complete event. Every call is appended to
// /data/sensors.calls, so a test sees how the items stopped their readers; a poll that waits says
// so on standard error.
#include <deque>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <hardware/sensors.h>

namespace {

const struct sensor_t kSensors[] = {
    {"Sim Accelerometer Sensor", "sim", 1, 1, 1, 20, 0.01f, 0.1f, 10000, 0, 0, "", "", 0, 0, {}},
    {"Sim Magnetic field Sensor", "sim", 1, 2, 2, 2000, 0.1f, 0.1f, 10000, 0, 0, "", "", 0, 0, {}},
    {"Sim Gyroscope Sensor", "sim", 1, 4, 4, 35, 0.01f, 0.1f, 10000, 0, 0, "", "", 0, 0, {}},
    {"Sim Pressure", "sim", 1, 6, 6, 1100, 0.1f, 0.1f, 10000, 0, 0, "", "", 0, 0, {}},
    {"Sim Proximity Sensor", "sim", 1, 8, 8, 5, 1, 0.1f, 0, 0, 0, "", "", 0, 0, {}},
    {"Sim Light Sensor", "sim", 1, 5, 5, 10000, 1, 0.1f, 0, 0, 0, "", "", 0, 0, {}},
};

pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t flushed = PTHREAD_COND_INITIALIZER;
std::deque<int> pending_flushes;

void note(const char* call, int handle) {
  FILE* out = fopen("/data/sensors.calls", "a");
  if (out == nullptr) return;
  fprintf(out, "%s %d\n", call, handle);
  fclose(out);
}

int get_sensors_list(struct sensors_module_t*, struct sensor_t const** list) {
  *list = kSensors;
  return static_cast<int>(sizeof(kSensors) / sizeof(kSensors[0]));
}

int activate(struct sensors_poll_device_t*, int handle, int enabled) {
  note(enabled ? "activate" : "deactivate", handle);
  return 0;
}

int set_delay(struct sensors_poll_device_t*, int, int64_t) { return 0; }

int poll_events(struct sensors_poll_device_t*, sensors_event_t* data, int count) {
  pthread_mutex_lock(&mutex);
  // Goes to the program's log, so a test can answer an item once its reader is inside poll.
  if (pending_flushes.empty()) fprintf(stderr, "sim sensors: poll waits\n");
  while (pending_flushes.empty()) pthread_cond_wait(&flushed, &mutex);
  int given = 0;
  while (!pending_flushes.empty() && given < count) {
    memset(&data[given], 0, sizeof(data[given]));
    data[given].version = META_DATA_VERSION;
    data[given].type = SENSOR_TYPE_META_DATA;
    data[given].meta_data.what = META_DATA_FLUSH_COMPLETE;
    data[given].meta_data.sensor = pending_flushes.front();
    pending_flushes.pop_front();
    given++;
  }
  pthread_mutex_unlock(&mutex);
  return given;
}

int batch(struct sensors_poll_device_1*, int, int, int64_t, int64_t) { return 0; }

int flush(struct sensors_poll_device_1*, int handle) {
  note("flush", handle);
  pthread_mutex_lock(&mutex);
  pending_flushes.push_back(handle);
  pthread_cond_broadcast(&flushed);
  pthread_mutex_unlock(&mutex);
  return 0;
}

int close_device(struct hw_device_t*) { return 0; }

sensors_poll_device_1_t device;

int open_device(const struct hw_module_t* module, const char* id, struct hw_device_t** out) {
  if (strcmp(id, SENSORS_HARDWARE_POLL) != 0) return -1;
  memset(&device, 0, sizeof(device));
  device.common.tag = HARDWARE_DEVICE_TAG;
  device.common.version = SENSORS_DEVICE_API_VERSION_1_0;
  device.common.module = const_cast<struct hw_module_t*>(module);
  device.common.close = close_device;
  device.activate = activate;
  device.setDelay = set_delay;
  device.poll = poll_events;
  device.batch = batch;
  device.flush = flush;
  *out = &device.common;
  return 0;
}

struct hw_module_methods_t methods = {open_device};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) struct sensors_module_t HMI = {
    {HARDWARE_MODULE_TAG,
     1,
     0,
     SENSORS_HARDWARE_MODULE_ID,
     "silent sensors",
     "sim",
     &methods,
     nullptr,
     {}},
    get_sensors_list,
};
}
