/* The ADF display interface calls the framebuffer-less display path needs. On this machine no
 * ADF device exists, so enumeration finds none and the other calls fail with -ENODEV. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

typedef uint32_t adf_id_t;

struct adf_device {
  adf_id_t id;
  int fd;
};

struct adf_mode {
  uint32_t hdisplay;
  uint32_t vdisplay;
};

/* Each returns 0 (or a count, or a descriptor) on success and a negative errno on failure. */
ssize_t adf_devices(adf_id_t** ids);
int adf_device_open(adf_id_t id, int flags, struct adf_device* dev);
void adf_device_close(struct adf_device* dev);
int adf_find_simple_post_configuration(struct adf_device* dev, const uint32_t* formats,
                                       size_t n_formats, adf_id_t* interface, adf_id_t* overlay);
int adf_device_attach(struct adf_device* dev, adf_id_t overlay, adf_id_t interface);
int adf_interface_open(struct adf_device* dev, adf_id_t id, int flags);
int adf_interface_get_current_mode(int intf_fd, struct adf_mode* mode);
int adf_interface_simple_buffer_alloc(int intf_fd, uint32_t w, uint32_t h, uint32_t format,
                                      uint32_t* offset, uint32_t* pitch);
int adf_interface_simple_post(int intf_fd, int buf_fd, uint32_t w, uint32_t h, uint32_t format,
                              uint32_t offset, uint32_t pitch, int acquire_fence);
int adf_interface_blank(int intf_fd, uint8_t mode);

#define DRM_MODE_DPMS_ON 0
#define DRM_MODE_DPMS_OFF 3
