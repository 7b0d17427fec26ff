/* Android hardware modules as hwprobe uses them: a module found by its name, with an open method
 * that gives one of its devices. This machine has no module folder, so every lookup fails with
 * -ENOENT, as on a board whose module is missing. */
#pragma once

#include <stdint.h>

struct hw_module_t;

struct hw_device_t {
  uint32_t tag;
  uint32_t version;
  struct hw_module_t* module;
  int (*close)(struct hw_device_t* device);
};

struct hw_module_methods_t {
  int (*open)(const struct hw_module_t* module, const char* id, struct hw_device_t** device);
};

struct hw_module_t {
  uint32_t tag;
  uint16_t module_api_version;
  uint16_t hal_api_version;
  const char* id;
  const char* name;
  const char* author;
  struct hw_module_methods_t* methods;
};

/* 0 and the module, or a negative errno value. */
int hw_get_module(const char* id, const struct hw_module_t** module);
