/* Kernel wake locks as the legacy hardware library takes them: the /sys/power nodes. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define PARTIAL_WAKE_LOCK 1

int acquire_wake_lock(int lock, const char* id);
int release_wake_lock(const char* id);

#ifdef __cplusplus
}
#endif
