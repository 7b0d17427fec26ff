/* Android system properties. On this machine they live in a key=value file named by the
 * environment variable ANDROID_PROPERTIES_FILE (one property per line, '#' starts a comment);
 * without that variable the property set starts empty and lives in memory only. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

/* Copies the value of `key` (or `default_value` when unset) into `value`, a buffer of
 * PROPERTY_VALUE_MAX bytes, always NUL-terminated; returns the length copied. */
int property_get(const char* key, char* value, const char* default_value);

/* Sets `key` to `value` and writes the file back; returns 0, or -1 on a bad key or value. */
int property_set(const char* key, const char* value);

#ifdef __cplusplus
}
#endif
