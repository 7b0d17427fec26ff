// A Bluetooth stack for the simulated board: the "bluetooth" hardware module whose interface
// answers on threads of its own, as a stack does. Enable and disable report the adapter's state;
// a discovery reports every device listed in /data/bt.devices ("AA:BB:CC:DD:EE:FF name" per
// line, in order, a line twice for a device that answers twice), then that it stopped: a cancel
// asked for meanwhile ends it no sooner, as a real one lands after answers on their way. Every call
// is appended to /data/bt.calls, so a test sees what the item asked.
#include <fstream>
#include <stdio.h>
#include <string.h>
#include <string>
#include <thread>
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

int init(bt_callbacks_t* given) {
  note("init");
  callbacks = given;
  return BT_STATUS_SUCCESS;
}

int set_os_callouts(bt_os_callouts_t*) {
  note("set_os_callouts");
  return BT_STATUS_SUCCESS;
}

int enable(bool) {
  note("enable");
  answer([] { callbacks->adapter_state_changed_cb(BT_STATE_ON); });
  return BT_STATUS_SUCCESS;
}

int disable(void) {
  note("disable");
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
  answer([] {
    callbacks->discovery_state_changed_cb(BT_DISCOVERY_STARTED);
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
