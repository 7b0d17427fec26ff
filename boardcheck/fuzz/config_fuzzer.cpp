// A product configuration file read from an in-memory file; the tables it fills stay terminated
// and within their bounds.
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "boardcheck/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("PCBA.conf", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    return 0;
  }
  config_reset();
  parse_config_file(path.c_str());
  if (key_count < 0 || key_count > CONFIG_KEY_MAX) abort();
  for (int i = 0; i < key_count; ++i) {
    if (memchr(key_info[i].name, 0, CONFIG_NAME_MAX) == nullptr) abort();
    if (memchr(key_info[i].label, 0, CONFIG_NAME_MAX) == nullptr) abort();
  }
  for (auto& name : sensor_dev_name) {
    if (memchr(name, 0, CONFIG_NAME_MAX) == nullptr) abort();
  }
  return 0;
}
