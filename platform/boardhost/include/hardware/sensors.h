/* The sensors module as hwprobe uses it: the sensor list entry, the 104-byte event (a flush
 * completion is a meta-data event), and the poll device with its switch, period and poll calls
 * and, from device version 1.0 on, batch and flush. */
#pragma once

#include <stdint.h>

#include <hardware/hardware.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SENSORS_HARDWARE_MODULE_ID "sensors"
#define SENSORS_HARDWARE_POLL "poll"

#define SENSORS_DEVICE_API_VERSION_1_0 HARDWARE_DEVICE_API_VERSION(1, 0)

#define SENSOR_TYPE_META_DATA 0
#define META_DATA_FLUSH_COMPLETE 1
#define META_DATA_VERSION 0x103405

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
  uint32_t fifoReservedEventCount;
  uint32_t fifoMaxEventCount;
  const char* stringType;
  const char* requiredPermission;
#ifdef __LP64__
  int64_t maxDelay;
  uint64_t flags;
#else
  int32_t maxDelay;
  uint32_t flags;
#endif
  void* reserved[2];
};

typedef struct meta_data_event {
  int32_t what;
  int32_t sensor;
} meta_data_event_t;

typedef struct sensors_event_t {
  int32_t version;
  int32_t sensor;
  int32_t type;
  int32_t reserved0;
  int64_t timestamp;
  union {
    float data[16];
    meta_data_event_t meta_data;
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
  /* Blocks until at least one event is there. */
  int (*poll)(struct sensors_poll_device_t* dev, sensors_event_t* data, int count);
};

typedef struct sensors_poll_device_1 {
  union {
    struct sensors_poll_device_t v0;
    struct {
      struct hw_device_t common;
      int (*activate)(struct sensors_poll_device_t* dev, int handle, int enabled);
      int (*setDelay)(struct sensors_poll_device_t* dev, int handle, int64_t ns);
      int (*poll)(struct sensors_poll_device_t* dev, sensors_event_t* data, int count);
    };
  };
  int (*batch)(struct sensors_poll_device_1* dev, int handle, int flags, int64_t period_ns,
               int64_t timeout);
  /* Queues a flush-complete meta-data event for the sensor; it wakes a pending poll. */
  int (*flush)(struct sensors_poll_device_1* dev, int handle);
  void (*reserved_procs[8])(void);
} sensors_poll_device_1_t;

#ifdef __cplusplus
}
#endif
