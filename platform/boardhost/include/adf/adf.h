/* The ADF display library's calls that the framebuffer-less display path makes (libadf), with
 * the kernel's interface record and display mode. On this machine no ADF device exists, so
 * enumeration finds none and the other calls fail with -ENODEV. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t adf_id_t;

#define ADF_NAME_LEN 32
#define DRM_DISPLAY_MODE_LEN 32

struct adf_device {
  adf_id_t id;
  int fd;
};

struct drm_mode_modeinfo {
  uint32_t clock;
  uint16_t hdisplay, hsync_start, hsync_end, htotal, hskew;
  uint16_t vdisplay, vsync_start, vsync_end, vtotal, vscan;
  uint32_t vrefresh;
  uint32_t flags;
  uint32_t type;
  char name[DRM_DISPLAY_MODE_LEN];
};

struct adf_interface_data {
  char name[ADF_NAME_LEN];
  uint32_t type;
  uint32_t id;
  uint32_t flags;
  uint8_t dpms_state;
  uint8_t hotplug_detect;
  uint16_t width_mm;
  uint16_t height_mm;
  struct drm_mode_modeinfo current_mode;
  size_t n_available_modes;
  struct drm_mode_modeinfo* available_modes;
  size_t custom_data_size;
  void* custom_data;
};

/* Each returns 0 (or a count, or a descriptor) on success and a negative errno on failure. */
ssize_t adf_devices(adf_id_t** ids);
int adf_device_open(adf_id_t id, int flags, struct adf_device* dev);
void adf_device_close(struct adf_device* dev);
int adf_device_attach(struct adf_device* dev, adf_id_t overlay_engine, adf_id_t interface);
int adf_interface_open(struct adf_device* dev, adf_id_t id, int flags);
int adf_get_interface_data(int fd, struct adf_interface_data* data);
void adf_free_interface_data(struct adf_interface_data* data);
int adf_interface_blank(int fd, uint8_t mode);
/* The buffer's descriptor, with its offset and pitch. */
int adf_interface_simple_buffer_alloc(int fd, uint32_t w, uint32_t h, uint32_t format,
                                      uint32_t* offset, uint32_t* pitch);
/* The release fence's descriptor. */
int adf_interface_simple_post(int fd, adf_id_t overlay_engine, uint32_t w, uint32_t h,
                              uint32_t format, int buf_fd, uint32_t offset, uint32_t pitch,
                              int acquire_fence);
int adf_find_simple_post_configuration(struct adf_device* dev, const uint32_t* formats,
                                       size_t n_formats, adf_id_t* interface,
                                       adf_id_t* overlay_engine);

#ifdef __cplusplus
}
#endif

#define DRM_MODE_DPMS_ON 0
#define DRM_MODE_DPMS_OFF 3
