/* Android's reboot request: restart (with a reason), power off. On this machine the request is
 * recorded in the system property "sys.powerctl" and in the log, and the program ends. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define ANDROID_RB_RESTART 0xDEAD0001
#define ANDROID_RB_POWEROFF 0xDEAD0002
#define ANDROID_RB_RESTART2 0xDEAD0003

/* Does not return on success; returns -1 when the request cannot be made. */
int android_reboot(unsigned int cmd, int flags, const char* arg);

#ifdef __cplusplus
}
#endif
