// ADF display backend: two posted buffers of the interface's current mode, format "RX24".
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <adf/adf.h>

#include "boardcheck/factory_log.h"
#include "boardcheck/graphics.h"

// Shows frames through the kernel's ADF interface. adf_init tries the devices in turn until one
// yields an open interface with at least one mapped buffer, and adf_flip then posts the current
// buffer and moves on to the other. The state lives in one heap block that open_adf allocates and
// adf_exit frees, so the backend pointer is dead after exit. Single buffering, a setting kept by
// the drawing code, holds the flip on one buffer.
bool gr_single_buffer(void);

// Packs the four characters with the first in the lowest byte, which gives 0x34325852.
#define ADF_FORMAT (('R') | ('X' << 8) | ('2' << 16) | ('4' << 24))

// A drawing surface together with what is needed to post it: the buffer's descriptor, its offset
// and its row pitch.
struct adf_surface_pdata {
  struct GRSurface base;
  int fd;
  uint32_t offset;
  uint32_t pitch;
};

struct adf_pdata {
  // Must stay the first member: the callbacks receive a pointer to it and cast that back to the
  // whole structure.
  struct minui_backend base;
  int intf_fd;
  adf_id_t eng_id;
  uint32_t format;
  struct drm_mode_modeinfo mode;
  unsigned current_surface;
  // How many entries of surfaces are usable: 0 until the first buffer is mapped, then 1 or 2.
  unsigned n_surfaces;
  struct adf_surface_pdata surfaces[2];
};

// Allocates one buffer of the mode's size and maps it for drawing. Returns 0 or a negative errno
// value.
static int adf_surface_init(struct adf_pdata* pdata, struct adf_surface_pdata* surf) {
  LOGD("adf_ui_init pdata->intf_fd = %d, mode->hdisplay = %d, mode->vdisplay = %d~\n",
       pdata->intf_fd, pdata->mode.hdisplay, pdata->mode.vdisplay);
  memset(surf, 0, sizeof(*surf));
  surf->fd =
      adf_interface_simple_buffer_alloc(pdata->intf_fd, pdata->mode.hdisplay, pdata->mode.vdisplay,
                                        pdata->format, &surf->offset, &surf->pitch);
  if (surf->fd < 0) return surf->fd;
  LOGD("adf_ui_init surf->fd = %d, surf->offset = %d, surf->pitch = %d!\n", surf->fd, surf->offset,
       surf->pitch);
  surf->base.width = (int)pdata->mode.hdisplay;
  surf->base.height = (int)pdata->mode.vdisplay;
  // The pitch comes from the allocation and may exceed width * 4, so rows must be stepped by it
  // and not by the width.
  surf->base.row_bytes = (int)surf->pitch;
  surf->base.pixel_bytes = 4;
  void* data = mmap(NULL, (size_t)surf->pitch * surf->base.height, PROT_WRITE, MAP_SHARED, surf->fd,
                    surf->offset);
  if (data == MAP_FAILED) {
    close(surf->fd);
    return -errno;
  }
  surf->base.data = (unsigned char*)data;
  return 0;
}

static int adf_interface_init(struct adf_pdata* pdata) {
  struct adf_interface_data data;
  int err = adf_get_interface_data(pdata->intf_fd, &data);
  if (err < 0) return err;
  // The mode is copied out by value because the interface data is freed on the next line.
  pdata->mode = data.current_mode;
  adf_free_interface_data(&data);
  err = adf_surface_init(pdata, &pdata->surfaces[0]);
  if (err < 0) return err;
  pdata->n_surfaces = 2;
  err = adf_surface_init(pdata, &pdata->surfaces[1]);
  // One buffer is enough to go on with: n_surfaces becomes 1, and in adf_flip (0 + 1) % 1 stays at
  // surface 0.
  if (err < 0) {
    fprintf(stderr, "allocating surface 1 failed: %s\n", strerror(-err));
    LOGE("allocating surface 1 failed: %s\n", strerror(-err));
    pdata->n_surfaces = 1;
  }
  return 0;
}

// Finds an engine and interface that can post the wanted format, joins them and opens the
// interface. On failure intf_fd is left negative, which tells the loop in adf_init to try the next
// device.
static int adf_device_init(struct adf_pdata* pdata, struct adf_device* dev) {
  adf_id_t intf_id;
  int err = adf_find_simple_post_configuration(dev, &pdata->format, 1, &intf_id, &pdata->eng_id);
  if (err < 0) return err;
  err = adf_device_attach(dev, pdata->eng_id, intf_id);
  // An engine already attached to this interface is as good as a fresh attachment.
  if (err < 0 && err != -EALREADY) return err;
  pdata->intf_fd = adf_interface_open(dev, intf_id, O_RDWR);
  if (pdata->intf_fd < 0) return pdata->intf_fd;
  err = adf_interface_init(pdata);
  if (err < 0) {
    close(pdata->intf_fd);
    pdata->intf_fd = -1;
  }
  return err;
}

static void adf_blank(struct minui_backend* backend, bool blank) {
  struct adf_pdata* pdata = (struct adf_pdata*)backend;
  adf_interface_blank(pdata->intf_fd, blank ? DRM_MODE_DPMS_OFF : DRM_MODE_DPMS_ON);
}

static struct GRSurface* adf_init(struct minui_backend* backend) {
  struct adf_pdata* pdata = (struct adf_pdata*)backend;
  pdata->format = ADF_FORMAT;
  adf_id_t* dev_ids = NULL;
  const ssize_t n_dev_ids = adf_devices(&dev_ids);
  LOGD("adf_ui_init n_dev_ids = %d\n", (int)n_dev_ids);
  if (n_dev_ids == 0) {
    free(dev_ids);
    return NULL;
  }
  if (n_dev_ids < 0) {
    fprintf(stderr, "enumerating adf devices failed: %s\n", strerror((int)-n_dev_ids));
    LOGE("enumerating adf devices failed: %s\n", strerror((int)-n_dev_ids));
    return NULL;
  }
  pdata->intf_fd = -1;
  // Ends at the first device that leaves a valid intf_fd; a device that fails is logged and passed
  // over.
  for (ssize_t i = 0; i < n_dev_ids && pdata->intf_fd < 0; i++) {
    struct adf_device dev;
    int err = adf_device_open(dev_ids[i], O_RDWR, &dev);
    if (err < 0) {
      fprintf(stderr, "opening adf device %u failed: %s\n", dev_ids[i], strerror(-err));
      LOGE("opening adf device %u failed: %s\n", dev_ids[i], strerror(-err));
      continue;
    }
    err = adf_device_init(pdata, &dev);
    if (err < 0) {
      fprintf(stderr, "initializing adf device %u failed: %s\n", dev_ids[i], strerror(-err));
      LOGE("initializing adf device %u failed: %s\n", dev_ids[i], strerror(-err));
    }
    // Closed after success too: posting and blanking go through the interface's own descriptor.
    adf_device_close(&dev);
  }
  free(dev_ids);
  if (pdata->intf_fd < 0) return NULL;
  adf_blank(backend, true);
  adf_blank(backend, false);
  return &pdata->surfaces[pdata->current_surface].base;
}

static struct GRSurface* adf_flip(struct minui_backend* backend) {
  struct adf_pdata* pdata = (struct adf_pdata*)backend;
  struct adf_surface_pdata* surf = &pdata->surfaces[pdata->current_surface];
  // The final -1 says there is no fence to wait for before showing the buffer, as the drawing was
  // done by the CPU and is complete.
  const int fence = adf_interface_simple_post(pdata->intf_fd, pdata->eng_id, pdata->mode.hdisplay,
                                              pdata->mode.vdisplay, pdata->format, surf->fd,
                                              surf->offset, surf->pitch, -1);
  // The post returns a new fence descriptor; left open, one would leak with every frame.
  if (fence >= 0) close(fence);
  if (!gr_single_buffer()) {
    // With two buffers the index runs 0, 1, 0, 1, so drawing goes on in the buffer that was not
    // just posted.
    pdata->current_surface = (pdata->current_surface + 1) % pdata->n_surfaces;
  }
  return &pdata->surfaces[pdata->current_surface].base;
}

static void adf_exit(struct minui_backend* backend) {
  struct adf_pdata* pdata = (struct adf_pdata*)backend;
  // After a failed init n_surfaces is still 0, so no buffer is touched and the block alone remains
  // to be freed.
  for (unsigned i = 0; i < pdata->n_surfaces; i++) {
    struct adf_surface_pdata* surf = &pdata->surfaces[i];
    if (surf->base.data != NULL) munmap(surf->base.data, (size_t)surf->pitch * surf->base.height);
    if (surf->fd >= 0) close(surf->fd);
  }
  if (pdata->intf_fd >= 0) close(pdata->intf_fd);
  free(pdata);
}

struct minui_backend* open_adf(void) {
  struct adf_pdata* pdata = (struct adf_pdata*)calloc(1, sizeof(struct adf_pdata));
  if (pdata == NULL) {
    perror("allocating adf backend failed");
    return NULL;
  }
  pdata->base.init = adf_init;
  pdata->base.flip = adf_flip;
  pdata->base.blank = adf_blank;
  pdata->base.exit = adf_exit;
  // The zeroed block would hold 0, a valid descriptor, which adf_exit would close if init found no
  // device.
  pdata->intf_fd = -1;
  return &pdata->base;
}
