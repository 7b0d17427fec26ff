// Hardware modules found as the phone finds them: "<id>.<variant>.so" in the vendor's, then the
// system's module folder, the variant named by "ro.hardware" first, then "default". This
// machine has neither folder, so every module is absent; a simulated board may offer some.
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <cutils/properties.h>
#include <hardware/hardware.h>

namespace {

const char* const kModuleFolders[] = {"/vendor/lib/hw", "/system/lib/hw"};

int load_module(const char* id, const char* path, const struct hw_module_t** module) {
  void* library = dlopen(path, RTLD_NOW);
  if (library == NULL) return -EINVAL;
  struct hw_module_t* info = (struct hw_module_t*)dlsym(library, HAL_MODULE_INFO_SYM_AS_STR);
  if (info == NULL || info->id == NULL || strcmp(info->id, id) != 0) {
    dlclose(library);
    return -EINVAL;
  }
  info->dso = library;
  *module = info;
  return 0;
}

}  // namespace

int hw_get_module(const char* id, const struct hw_module_t** module) {
  if (module == NULL || id == NULL) return -EINVAL;
  *module = NULL;
  char hardware[PROPERTY_VALUE_MAX];
  property_get("ro.hardware", hardware, "");
  const char* variants[] = {hardware, "default"};
  for (const char* variant : variants) {
    if (variant[0] == '\0') continue;
    for (const char* folder : kModuleFolders) {
      char path[256];
      snprintf(path, sizeof(path), "%s/%s.%s.so", folder, id, variant);
      if (access(path, R_OK) == 0) return load_module(id, path, module);
    }
  }
  return -ENOENT;
}
