/* Kernel wake locks and the legacy Wi-Fi library's calls, as hwprobe uses them. Wake locks are
 * the kernel's /sys/power nodes; this machine has no Wi-Fi module or supplicant, so loading the
 * driver fails with -1, as on a board whose Wi-Fi chip is missing. */
#pragma once

#include <stddef.h>

#define PARTIAL_WAKE_LOCK 1

int acquire_wake_lock(int lock, const char* id);
int release_wake_lock(const char* id);

int is_wifi_driver_loaded(void);
int wifi_load_driver(void);
int wifi_unload_driver(void);
int wifi_start_supplicant(int p2p);
int wifi_stop_supplicant(int p2p);
int wifi_connect_to_supplicant(void);
void wifi_close_supplicant_connection(void);
int wifi_wait_for_event(char* buffer, size_t length);
int wifi_command(const char* command, char* reply, size_t* reply_length);

int ifc_init(void);
int ifc_down(const char* name);
void ifc_close(void);
