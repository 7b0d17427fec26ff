/* hwprobe's log lines: Android log, tag "FACTORY", debug or error priority. Every line begins
 * with the name of the step (the function) that logs it; error formats end with "[%d][%s][%d]",
 * filled by ERRNO_LINE (errno, its text, the source line). */
#pragma once

#include <errno.h>
#include <string.h>

#include <android/log.h>

#define FACTORY_TAG "FACTORY"
#define LOGD(fmt, ...) \
  __android_log_print(ANDROID_LOG_DEBUG, FACTORY_TAG, "%s: " fmt, __func__, ##__VA_ARGS__)
#define LOGE(fmt, ...) \
  __android_log_print(ANDROID_LOG_ERROR, FACTORY_TAG, "%s: " fmt, __func__, ##__VA_ARGS__)
#define ERRNO_LINE errno, strerror(errno), __LINE__
