// Wake locks through /sys/power; no Wi-Fi driver or supplicant on this machine.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <hardware_legacy/power.h>
#include <hardware_legacy/wifi.h>
#include <netutils/ifc.h>

static int write_node(const char* path, const char* text) {
  const int fd = open(path, O_WRONLY);
  if (fd < 0) return -errno;
  const ssize_t written = write(fd, text, strlen(text));
  close(fd);
  return written < 0 ? -errno : 0;
}

int acquire_wake_lock(int lock, const char* id) {
  if (lock != PARTIAL_WAKE_LOCK) return -EINVAL;
  return write_node("/sys/power/wake_lock", id);
}

int release_wake_lock(const char* id) { return write_node("/sys/power/wake_unlock", id); }

int is_wifi_driver_loaded(void) { return 0; }
int wifi_load_driver(void) { return -1; }
int wifi_unload_driver(void) { return 0; }
int wifi_start_supplicant(int) { return -1; }
int wifi_stop_supplicant(int) { return 0; }
int wifi_connect_to_supplicant(void) { return -1; }
void wifi_close_supplicant_connection(void) {}

int wifi_wait_for_event(char* buffer, size_t length) {
  static const char kTerminating[] = "CTRL-EVENT-TERMINATING - connection closed";
  if (length == 0) return 0;
  const size_t n = sizeof(kTerminating) - 1 < length - 1 ? sizeof(kTerminating) - 1 : length - 1;
  memcpy(buffer, kTerminating, n);
  buffer[n] = '\0';
  return (int)n;
}

int wifi_command(const char*, char*, size_t*) { return -1; }

int ifc_init(void) { return 0; }
int ifc_down(const char*) {
  errno = ENODEV;
  return -1;
}
void ifc_close(void) {}
