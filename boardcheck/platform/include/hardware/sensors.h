/* The sensors module's types that hwprobe reads: the sensor list entry, the 104-byte event and
 * the poll device with its switch, period and poll calls. */
#pragma once

#include <hardware/hardware.h>
#include <stdint.h>

#define SENSORS_HARDWARE_MODULE_ID "sensors"
#define SENSORS_HARDWARE_POLL "poll"

struct sensor_t {
  const char* name;
  const char* vendor;
  int version;
  int handle;
  int type;
  float maxRange;
  float resolution;
  float power;
  int32_t minDelay;
  void* reserved[8];
};

typedef struct sensors_event_t {
  int32_t version;
  int32_t sensor;
  int32_t type;
  int32_t reserved0;
  int64_t timestamp;
  union {
    float data[16];
    uint64_t data_u64[8];
  };
  uint32_t flags;
  uint32_t reserved1[3];
} sensors_event_t;

struct sensors_module_t {
  struct hw_module_t common;
  int (*get_sensors_list)(struct sensors_module_t* module, struct sensor_t const** list);
};

struct sensors_poll_device_t {
  struct hw_device_t common;
  int (*activate)(struct sensors_poll_device_t* dev, int handle, int enabled);
  int (*setDelay)(struct sensors_poll_device_t* dev, int handle, int64_t ns);
  int (*poll)(struct sensors_poll_device_t* dev, sensors_event_t* data, int count);
};
