// Wake locks through /sys/power, and the legacy Wi-Fi library: no Wi-Fi driver or supplicant on
// this machine, but a simulated board may offer a supplicant's scan (see kScanResults).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <errno.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdlib.h>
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
// How many scans after each supplicant start end late, having found nothing: such a scan ends
// only once the program has asked for results without waiting for its end (a wait that timed
// out), just after that reply. Absent: none.
const char kLateScans[] = "/data/misc/wifi/.sim/late_scans";
// What the program asked and when each scan ended, a line each, for the tests.
const char kCalls[] = "/data/misc/wifi/.sim/calls";
const char kTerminating[] = "CTRL-EVENT-TERMINATING - connection closed";
const char kScanDone[] = "CTRL-EVENT-SCAN-RESULTS ";
const char kInterfacePrefix[] = "IFNAME=wlan0 ";
// A scan that is not late ends this long after it was asked for, as a radio's sweep takes a
// while: well inside the program's wait for it, long next to a program that reads at once.
constexpr std::chrono::milliseconds kScanTakes(300);

std::mutex wifi_mutex;
std::condition_variable wifi_events_changed;
// Guarded by wifi_mutex.
bool driver_loaded = false;
bool supplicant_started = false;
bool connected = false;
std::deque<std::string> wifi_events;
// An event handed to the reader that has not come back for the next one yet: a command's reply
// comes after the events sent before it were read, as the supplicant's do.
bool event_in_hand = false;
// The scans since the supplicant started, the one under way, and the results of the last that
// ended ("" before any: a supplicant just started knows no access point).
int scans = 0;
bool scanning = false;
bool scan_late = false;
std::chrono::steady_clock::time_point scan_ends;
std::string scan_results;

void note(const std::string& line) {
  std::ofstream out(kCalls, std::ios::app);
  out << line << "\n";
}

std::string readWhole(const char* path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Ends the scan under way: its results, then its event. A late one found nothing.
void endScan() {
  scanning = false;
  std::string found = readWhole(kScanResults);
  if (scan_late) found = found.substr(0, found.find('\n') + 1);
  scan_results = found;
  note("scan " + std::to_string(scans) + (scan_late ? " ended late" : " ended"));
  wifi_events.push_back(kScanDone);
  wifi_events_changed.notify_all();
}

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
  scans = 0;
  scanning = false;
  scan_results.clear();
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
  event_in_hand = false;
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
    event_in_hand = false;
    wifi_events_changed.notify_all();
    for (;;) {
      if (!wifi_events.empty()) {
        event = wifi_events.front();
        wifi_events.pop_front();
        event_in_hand = true;
        break;
      }
      if (!connected) {
        event = kTerminating;
        break;
      }
      if (scanning && !scan_late && std::chrono::steady_clock::now() >= scan_ends) {
        endScan();
        continue;
      }
      if (scanning && !scan_late) {
        wifi_events_changed.wait_until(lock, scan_ends);
      } else {
        wifi_events_changed.wait(lock);
      }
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
  std::string answer = "UNKNOWN COMMAND\n";
  if (text == "SCAN") {
    note("SCAN");
    scans++;
    scanning = true;
    scan_late = scans <= atoi(readWhole(kLateScans).c_str());
    scan_ends = std::chrono::steady_clock::now() + kScanTakes;
    wifi_events_changed.notify_all();
    answer = "OK\n";
  } else if (text == "SCAN_RESULTS") {
    const std::string header = readWhole(kScanResults);
    answer = scan_results.empty() ? header.substr(0, header.find('\n') + 1) : scan_results;
    if (scanning) {
      note("SCAN_RESULTS before scan " + std::to_string(scans) + " ended");
      if (scan_late) endScan();
    } else {
      note("SCAN_RESULTS");
    }
  }
  wifi_events_changed.wait(lock,
                           [] { return !connected || (wifi_events.empty() && !event_in_hand); });
  return copy_reply(answer, reply, length) ? 0 : -1;
}

int ifc_init(void) { return 0; }
int ifc_down(const char*) {
  errno = ENODEV;
  return -1;
}
void ifc_close(void) {}
