/* The Bluetooth module's types that hwprobe uses: statuses, adapter properties, the callback
 * table and OS callouts handed to the stack, and the interface with its operations in the
 * stack's order (the ones hwprobe does not call keep their slots). */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <hardware/hardware.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BT_HARDWARE_MODULE_ID "bluetooth"
#define BT_STACK_MODULE_ID "bluetooth"

typedef enum {
  BT_STATUS_SUCCESS,
  BT_STATUS_FAIL,
  BT_STATUS_NOT_READY,
  BT_STATUS_NOMEM,
  BT_STATUS_BUSY,
  BT_STATUS_DONE,
  BT_STATUS_UNSUPPORTED
} bt_status_t;

typedef enum { BT_STATE_OFF, BT_STATE_ON } bt_state_t;
typedef enum { BT_DISCOVERY_STOPPED, BT_DISCOVERY_STARTED } bt_discovery_state_t;
typedef enum { ASSOCIATE_JVM, DISASSOCIATE_JVM } bt_cb_thread_evt;

#define BT_PROPERTY_BDNAME 1
#define BT_PROPERTY_BDADDR 2
#define BT_PROPERTY_ADAPTER_SCAN_MODE 7
#define BT_SCAN_MODE_CONNECTABLE_DISCOVERABLE 2

typedef struct {
  uint8_t address[6];
} bt_bdaddr_t;

typedef struct {
  int type;
  int len;
  void* val;
} bt_property_t;

typedef void (*alarm_cb)(void* data);

typedef struct {
  size_t size;
  void (*adapter_state_changed_cb)(bt_state_t state);
  void (*adapter_properties_cb)(bt_status_t status, int count, bt_property_t* properties);
  void (*remote_device_properties_cb)(bt_status_t status, bt_bdaddr_t* address, int count,
                                      bt_property_t* properties);
  void (*device_found_cb)(int count, bt_property_t* properties);
  void (*discovery_state_changed_cb)(bt_discovery_state_t state);
  void (*pin_request_cb)(void);
  void (*ssp_request_cb)(void);
  void (*bond_state_changed_cb)(void);
  void (*acl_state_changed_cb)(void);
  void (*thread_evt_cb)(bt_cb_thread_evt event);
  void (*dut_mode_recv_cb)(void);
  void (*le_test_mode_cb)(void);
  void (*energy_info_cb)(void);
} bt_callbacks_t;

typedef struct {
  size_t size;
  bool (*set_wake_alarm)(uint64_t delay_millis, bool should_wake, alarm_cb cb, void* data);
  int (*acquire_wake_lock)(const char* lock_name);
  int (*release_wake_lock)(const char* lock_name);
} bt_os_callouts_t;

typedef void (*bt_unused_op)(void);

typedef struct {
  size_t size;
  int (*init)(bt_callbacks_t* callbacks);
  int (*enable)(bool guest_mode);
  int (*disable)(void);
  void (*cleanup)(void);
  bt_unused_op get_adapter_properties;
  bt_unused_op get_adapter_property;
  int (*set_adapter_property)(const bt_property_t* property);
  bt_unused_op get_remote_device_properties;
  bt_unused_op get_remote_device_property;
  bt_unused_op set_remote_device_property;
  bt_unused_op get_remote_service_record;
  bt_unused_op get_remote_services;
  int (*start_discovery)(void);
  int (*cancel_discovery)(void);
  bt_unused_op create_bond;
  bt_unused_op create_bond_out_of_band;
  bt_unused_op remove_bond;
  bt_unused_op cancel_bond;
  bt_unused_op get_connection_state;
  bt_unused_op pin_reply;
  bt_unused_op ssp_reply;
  bt_unused_op get_profile_interface;
  bt_unused_op dut_mode_configure;
  bt_unused_op dut_mode_send;
  bt_unused_op le_test_mode;
  bt_unused_op config_hci_snoop_log;
  int (*set_os_callouts)(bt_os_callouts_t* callouts);
} bt_interface_t;

typedef struct {
  struct hw_device_t common;
  const bt_interface_t* (*get_bluetooth_interface)(void);
} bluetooth_device_t;

#ifdef __cplusplus
}
#endif
