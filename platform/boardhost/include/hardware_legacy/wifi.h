/* The legacy Wi-Fi library's calls: the driver module, the supplicant and its control
 * connection. This machine has no Wi-Fi module or supplicant, so loading the driver fails with
 * -1, as on a board whose Wi-Fi chip is missing. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int is_wifi_driver_loaded(void);
int wifi_load_driver(void);
int wifi_unload_driver(void);
int wifi_start_supplicant(int p2p_supported);
int wifi_stop_supplicant(int p2p_supported);
int wifi_connect_to_supplicant(void);
void wifi_close_supplicant_connection(void);
/* The event's length, its text in the buffer. */
int wifi_wait_for_event(char* buffer, size_t length);
int wifi_command(const char* command, char* reply, size_t* reply_length);

#ifdef __cplusplus
}
#endif
