/* The GPS module's types that hwprobe uses: the satellite status report, the callback table
 * handed to init, and the first operations of the interface (init, start, stop, cleanup). */
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <hardware/hardware.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPS_HARDWARE_MODULE_ID "gps"
#define GPS_MAX_SVS 32

typedef struct {
  size_t size;
  int prn;
  float snr;
  float elevation;
  float azimuth;
} GpsSvInfo;

typedef struct {
  size_t size;
  int num_svs;
  GpsSvInfo sv_list[GPS_MAX_SVS];
  uint32_t ephemeris_mask;
  uint32_t almanac_mask;
  uint32_t used_in_fix_mask;
} GpsSvStatus;

typedef struct {
  size_t size;
  void (*location_cb)(void* location);
  void (*status_cb)(void* status);
  void (*sv_status_cb)(GpsSvStatus* sv_info);
  void (*nmea_cb)(int64_t timestamp, const char* nmea, int length);
  void (*set_capabilities_cb)(uint32_t capabilities);
  void (*acquire_wakelock_cb)(void);
  void (*release_wakelock_cb)(void);
  pthread_t (*create_thread_cb)(const char* name, void (*start)(void*), void* arg);
  void (*request_utc_time_cb)(void);
  void (*set_system_info_cb)(void);
  void (*gnss_sv_status_cb)(void);
} GpsCallbacks;

typedef struct {
  size_t size;
  int (*init)(GpsCallbacks* callbacks);
  int (*start)(void);
  int (*stop)(void);
  void (*cleanup)(void);
} GpsInterface;

struct gps_device_t {
  struct hw_device_t common;
  const GpsInterface* (*get_gps_interface)(struct gps_device_t* dev);
};

#ifdef __cplusplus
}
#endif
