// ADF display calls: enumeration scans /dev for "adf<N>" nodes; this machine has none.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <adf/adf.h>

// Returns the number of ids found and leaves them in a heap array that passes to the caller. With
// no match the count is 0 and *ids stays NULL; if /dev cannot be opened the result is a negative
// errno.
ssize_t adf_devices(adf_id_t** ids) {
  *ids = NULL;
  DIR* dir = opendir("/dev");
  if (dir == NULL) return -errno;
  ssize_t count = 0;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    unsigned id;
    char rest;
    // The trailing %c catches leftovers: "adf0" converts one item and is taken, "adf0x" converts
    // two and is skipped.
    if (sscanf(entry->d_name, "adf%u%c", &id, &rest) != 1) continue;
    adf_id_t* grown = (adf_id_t*)realloc(*ids, sizeof(adf_id_t) * (count + 1));
    // A failed realloc leaves the old array valid, so the ids gathered so far are still returned.
    if (grown == NULL) break;
    *ids = grown;
    (*ids)[count++] = id;
  }
  closedir(dir);
  return count;
}

// No ADF driver is reachable here: every device operation reports that the device is missing.
int adf_device_open(adf_id_t, int, struct adf_device* dev) {
  dev->fd = -1;
  return -ENODEV;
}
void adf_device_close(struct adf_device* dev) { dev->fd = -1; }
int adf_find_simple_post_configuration(struct adf_device*, const uint32_t*, size_t, adf_id_t*,
                                       adf_id_t*) {
  return -ENODEV;
}
int adf_device_attach(struct adf_device*, adf_id_t, adf_id_t) { return -ENODEV; }
int adf_interface_open(struct adf_device*, adf_id_t, int) { return -ENODEV; }
int adf_get_interface_data(int, struct adf_interface_data* data) {
  // Zeroed even on failure, so the caller finds null pointers and zero counts rather than stray
  // data.
  memset(data, 0, sizeof(*data));
  return -ENODEV;
}
// Nothing to release: adf_get_interface_data never allocates.
void adf_free_interface_data(struct adf_interface_data*) {}
int adf_interface_simple_buffer_alloc(int, uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t*) {
  return -ENODEV;
}
int adf_interface_simple_post(int, adf_id_t, uint32_t, uint32_t, uint32_t, int, uint32_t, uint32_t,
                              int) {
  return -ENODEV;
}
int adf_interface_blank(int, uint8_t) { return -ENODEV; }
