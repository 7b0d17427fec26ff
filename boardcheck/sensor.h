/* What the sensor, touch, headset and FM items share: the sensors hardware module loaded once
 * with its list and poll device, input-event devices found by their reported name, and the
 * sensor hub's calibrator nodes. */
#pragma once

#include <pthread.h>

#include <hardware/sensors.h>

#define CALIBRATOR_CMD "/sys/class/tesk_sensorhub/sensor_hub/calibrator_cmd"
#define CALIBRATOR_DATA "/sys/class/tesk_sensorhub/sensor_hub/calibrator_data"
#define SENSOR_EVENTS_PER_POLL 16

/* -1 before the first load, then 0 loaded or -1 failed (tried again by the next item). */
extern int sensor_hal_state;
extern struct sensors_poll_device_t* sensor_device;
extern struct sensor_t const* sensor_list;
extern int sensor_count;

int sensor_load(void);
int getSensorId(const char* name);
int sensor_activate(int index, int period_ms, int enable);
int sensor_enable(const char* name);
int enable_sensor(void);
int sensor_disable(const char* name);
int disable_all_sensors(void);

/* Waits for a reader thread that polls the sensor at `index` through the module. A reader still
 * inside the module's poll after `seconds` is woken with the module's flush (device version 1.0
 * on); one that does not end within SENSOR_READER_STOP_SECONDS more is detached and left behind,
 * so a sensor that never delivers cannot hold the item. 0 when joined, -1 when left behind.
 * Requires: the reader ends once its item's running flag is clear and its poll returns. */
#define SENSOR_READER_STOP_SECONDS 2
int sensor_join_reader(pthread_t thread, int index, int seconds);

/* Descriptor (read-only, non-blocking) of the first /dev/input/eventN whose name contains the
 * text, or -1. The caller closes it. */
int get_sensor_name(const char* name);

/* Writes the command text to the calibrator: 0 when all of it was written, else -1. */
int SenCaliCmd(const char* text);
