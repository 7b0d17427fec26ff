// No hardware module folder on this machine: every module is absent.
#include <errno.h>
#include <hardware/hardware.h>
#include <stddef.h>

int hw_get_module(const char* id, const struct hw_module_t** module) {
  (void)id;
  if (module != NULL) *module = NULL;
  return -ENOENT;
}
