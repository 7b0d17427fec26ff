// A Bluetooth stack for the simulated board: the "bluetooth" hardware module whose interface
// answers on threads of its own, as a stack does. Enable and disable report the adapter's state;
// a discovery reports every device listed in /data/bt.devices ("AA:BB:CC:DD:EE:FF name" per
// line, in order, a line twice for a device that answers twice), then that it stopped: a cancel
// asked for meanwhile ends it no sooner, as a real one lands after answers on their way. Answers
// come late, as a stack's do: the devices and the stop come only once the program has waited a
// while for them (a program that disables first is noted, "disable before the discovery's end"),
// and each cancel's own stop comes with the next scan's enable, before the adapter is on. Every
// call is appended to /data/bt.calls, so a test sees what the item asked. With /data/bt.hold
// present a discovery answers only once the program disables the adapter: its devices and its
// stop come after the program's wait for them ended.
//
// /data/bt.race ("state" or "cancel", then the program's offset of its interface pointer in hex)
// has the discovery clear the program's interface pointer the moment a callback first reads it,
// as the scan's end would from another thread: a hardware watchpoint on the pointer, armed for
// the discovery's thread only, traps after that read. "state" has the discovery report the
// adapter on again before its devices; "cancel" arms it before the first device's answer, whose
// callback cancels the discovery.
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <link.h>
#include <linux/hw_breakpoint.h>
#include <linux/perf_event.h>
#include <mutex>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <hardware/bluetooth.h>

namespace {

bt_callbacks_t* callbacks = nullptr;

void note(const char* call) {
  FILE* out = fopen("/data/bt.calls", "a");
  if (out == nullptr) return;
  fprintf(out, "%s\n", call);
  fclose(out);
}

// Each answer comes on a thread of the stack's, which may outlive the call that asked for it.
template <class F>
void answer(F&& task) {
  std::thread(std::forward<F>(task)).detach();
}

struct Device {
  bt_bdaddr_t address;
  std::string name;
};

std::vector<Device> listed_devices() {
  std::vector<Device> devices;
  std::ifstream in("/data/bt.devices");
  std::string line;
  while (std::getline(in, line)) {
    unsigned int a[6];
    int used = 0;
    if (sscanf(line.c_str(), "%x:%x:%x:%x:%x:%x %n", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5],
               &used) < 6) {
      continue;
    }
    Device device;
    for (int i = 0; i < 6; i++) device.address.address[i] = static_cast<uint8_t>(a[i]);
    device.name = line.substr(static_cast<size_t>(used));
    devices.push_back(device);
  }
  return devices;
}

struct Race {
  std::string where;  // "state", "cancel" or empty
  uintptr_t offset = 0;
};

Race planned_race() {
  Race race;
  std::ifstream in("/data/bt.race");
  std::string offset;
  if (in >> race.where >> offset) race.offset = std::stoull(offset, nullptr, 16);
  return race;
}

int watch_fd = -1;
void* volatile* watched = nullptr;

void clear_on_first_read(int, siginfo_t*, void*) {
  ioctl(watch_fd, PERF_EVENT_IOC_DISABLE, 0);
  *watched = nullptr;
}

int main_program_base(struct dl_phdr_info* info, size_t, void* base) {
  *static_cast<uintptr_t*>(base) = info->dlpi_addr;
  return 1;  // the first entry is the program itself
}

// Arms the watchpoint on this thread; false when the machine offers none.
bool arm_race(const Race& race) {
  uintptr_t base = 0;
  dl_iterate_phdr(main_program_base, &base);
  watched = reinterpret_cast<void* volatile*>(base + race.offset);
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_sigaction = clear_on_first_read;
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGTRAP, &action, nullptr);
  struct perf_event_attr attr;
  memset(&attr, 0, sizeof(attr));
  attr.type = PERF_TYPE_BREAKPOINT;
  attr.size = sizeof(attr);
  attr.bp_type = HW_BREAKPOINT_RW;
  attr.bp_addr = reinterpret_cast<uintptr_t>(watched);
  attr.bp_len = sizeof(void*);
  attr.sample_period = 1;
  attr.sigtrap = 1;
  attr.remove_on_exec = 1;
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  watch_fd = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
  note(watch_fd >= 0 ? "watch armed" : "watch unavailable");
  return watch_fd >= 0;
}

int init(bt_callbacks_t* given) {
  note("init");
  callbacks = given;
  return BT_STATUS_SUCCESS;
}

int set_os_callouts(bt_os_callouts_t*) {
  note("set_os_callouts");
  return BT_STATUS_SUCCESS;
}

// The discovery under way, whose answers wait for the program or for kAnswerAfter; and the stops
// owed for cancels, sent with the next enable.
std::mutex late_mutex;
std::condition_variable discovery_ended;
bool discovering = false;
int stops_owed = 0;
// Long next to a program going on at once after start_discovery, short next to its 20 s wait.
constexpr std::chrono::milliseconds kAnswerAfter(300);

int enable(bool) {
  note("enable");
  int late_stops;
  {
    std::lock_guard<std::mutex> lock(late_mutex);
    late_stops = stops_owed;
    stops_owed = 0;
  }
  answer([late_stops] {
    for (int i = 0; i < late_stops; i++) {
      callbacks->discovery_state_changed_cb(BT_DISCOVERY_STOPPED);
    }
    callbacks->adapter_state_changed_cb(BT_STATE_ON);
  });
  return BT_STATUS_SUCCESS;
}

int disable(void) {
  note("disable");
  {
    std::lock_guard<std::mutex> lock(late_mutex);
    if (discovering) {
      note("disable before the discovery's end");
      discovering = false;
      discovery_ended.notify_all();
    }
  }
  answer([] { callbacks->adapter_state_changed_cb(BT_STATE_OFF); });
  return BT_STATUS_SUCCESS;
}

int set_adapter_property(const bt_property_t* property) {
  note(property->type == BT_PROPERTY_ADAPTER_SCAN_MODE ? "set_adapter_property scan_mode"
                                                       : "set_adapter_property");
  return BT_STATUS_SUCCESS;
}

int start_discovery(void) {
  note("start_discovery");
  {
    std::lock_guard<std::mutex> lock(late_mutex);
    discovering = true;
  }
  const bool held = std::ifstream("/data/bt.hold").good();
  answer([held] {
    callbacks->discovery_state_changed_cb(BT_DISCOVERY_STARTED);
    {
      std::unique_lock<std::mutex> lock(late_mutex);
      if (held) {
        discovery_ended.wait(lock, [] { return !discovering; });
      } else {
        discovery_ended.wait_for(lock, kAnswerAfter, [] { return !discovering; });
      }
      discovering = false;
    }
    const Race race = planned_race();
    if (!race.where.empty() && arm_race(race) && race.where == "state") {
      callbacks->adapter_state_changed_cb(BT_STATE_ON);
    }
    for (Device& device : listed_devices()) {
      bt_property_t properties[2] = {
          {BT_PROPERTY_BDADDR, 6, &device.address},
          {BT_PROPERTY_BDNAME, static_cast<int>(device.name.size()), &device.name[0]}};
      callbacks->device_found_cb(2, properties);
    }
    callbacks->discovery_state_changed_cb(BT_DISCOVERY_STOPPED);
  });
  return BT_STATUS_SUCCESS;
}

// Called from the device-found callback too, on the discovery's own thread.
int cancel_discovery(void) {
  note("cancel_discovery");
  std::lock_guard<std::mutex> lock(late_mutex);
  stops_owed++;
  return BT_STATUS_SUCCESS;
}

void cleanup(void) { note("cleanup"); }

bt_interface_t interface;

const bt_interface_t* get_bluetooth_interface(void) { return &interface; }

int close_device(struct hw_device_t*) { return 0; }

bluetooth_device_t device;

int open_device(const struct hw_module_t* module, const char* id, struct hw_device_t** out) {
  if (strcmp(id, BT_STACK_MODULE_ID) != 0) return -1;
  memset(&interface, 0, sizeof(interface));
  interface.size = sizeof(interface);
  interface.init = init;
  interface.enable = enable;
  interface.disable = disable;
  interface.cleanup = cleanup;
  interface.set_adapter_property = set_adapter_property;
  interface.start_discovery = start_discovery;
  interface.cancel_discovery = cancel_discovery;
  interface.set_os_callouts = set_os_callouts;
  memset(&device, 0, sizeof(device));
  device.common.tag = HARDWARE_DEVICE_TAG;
  device.common.module = const_cast<struct hw_module_t*>(module);
  device.common.close = close_device;
  device.get_bluetooth_interface = get_bluetooth_interface;
  *out = &device.common;
  return 0;
}

struct hw_module_methods_t methods = {open_device};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) struct hw_module_t HMI = {HARDWARE_MODULE_TAG,
                                                                 1,
                                                                 0,
                                                                 BT_HARDWARE_MODULE_ID,
                                                                 "simulated Bluetooth stack",
                                                                 "sim",
                                                                 &methods,
                                                                 nullptr,
                                                                 {}};
}
