// Wake locks through /sys/power, and the legacy Wi-Fi library: no Wi-Fi driver or supplicant on
// this machine, but a simulated board may offer a supplicant's scan (see kScanResults).
#include <condition_variable>
#include <deque>
#include <errno.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string.h>
#include <string>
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

namespace {

// A simulated board offers access points in this sidecar file: the supplicant's SCAN_RESULTS
// reply, header line first. Without it the driver does not load, as on this machine.
const char kScanResults[] = "/data/misc/wifi/.sim/scan_results";
const char kTerminating[] = "CTRL-EVENT-TERMINATING - connection closed";
const char kScanDone[] = "CTRL-EVENT-SCAN-RESULTS ";
const char kInterfacePrefix[] = "IFNAME=wlan0 ";

std::mutex wifi_mutex;
std::condition_variable wifi_events_changed;
// Guarded by wifi_mutex.
bool driver_loaded = false;
bool supplicant_started = false;
bool connected = false;
std::deque<std::string> wifi_events;

bool copy_reply(const std::string& text, char* reply, size_t* length) {
  if (text.size() > *length) return false;
  memcpy(reply, text.data(), text.size());
  *length = text.size();
  return true;
}

}  // namespace

int is_wifi_driver_loaded(void) {
  std::lock_guard<std::mutex> lock(wifi_mutex);
  return driver_loaded ? 1 : 0;
}

int wifi_load_driver(void) {
  if (access(kScanResults, R_OK) != 0) return -1;
  std::lock_guard<std::mutex> lock(wifi_mutex);
  driver_loaded = true;
  return 0;
}

int wifi_unload_driver(void) {
  std::lock_guard<std::mutex> lock(wifi_mutex);
  driver_loaded = false;
  return 0;
}

int wifi_start_supplicant(int) {
  std::lock_guard<std::mutex> lock(wifi_mutex);
  if (!driver_loaded) return -1;
  supplicant_started = true;
  return 0;
}

int wifi_stop_supplicant(int) {
  std::lock_guard<std::mutex> lock(wifi_mutex);
  supplicant_started = false;
  return 0;
}

int wifi_connect_to_supplicant(void) {
  std::lock_guard<std::mutex> lock(wifi_mutex);
  if (!supplicant_started) return -1;
  connected = true;
  wifi_events.clear();
  return 0;
}

void wifi_close_supplicant_connection(void) {
  std::lock_guard<std::mutex> lock(wifi_mutex);
  connected = false;
  wifi_events_changed.notify_all();
}

// Without a connection the supplicant is gone: the event is its termination.
int wifi_wait_for_event(char* buffer, size_t length) {
  if (length == 0) return 0;
  std::string event;
  {
    std::unique_lock<std::mutex> lock(wifi_mutex);
    wifi_events_changed.wait(lock, [] { return !connected || !wifi_events.empty(); });
    if (!wifi_events.empty()) {
      event = wifi_events.front();
      wifi_events.pop_front();
    } else {
      event = kTerminating;
    }
  }
  const size_t n = event.size() < length - 1 ? event.size() : length - 1;
  memcpy(buffer, event.data(), n);
  buffer[n] = '\0';
  return (int)n;
}

int wifi_command(const char* command, char* reply, size_t* length) {
  std::string text = command != NULL ? command : "";
  if (text.rfind(kInterfacePrefix, 0) == 0) text = text.substr(sizeof(kInterfacePrefix) - 1);
  std::unique_lock<std::mutex> lock(wifi_mutex);
  if (!connected || reply == NULL || length == NULL) return -1;
  if (text == "SCAN") {
    wifi_events.push_back(kScanDone);
    wifi_events_changed.notify_all();
    return copy_reply("OK\n", reply, length) ? 0 : -1;
  }
  if (text == "SCAN_RESULTS") {
    lock.unlock();
    std::ifstream in(kScanResults);
    const std::string results((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    return copy_reply(results, reply, length) ? 0 : -1;
  }
  return copy_reply("UNKNOWN COMMAND\n", reply, length) ? 0 : -1;
}

int ifc_init(void) { return 0; }
int ifc_down(const char*) {
  errno = ENODEV;
  return -1;
}
void ifc_close(void) {}
