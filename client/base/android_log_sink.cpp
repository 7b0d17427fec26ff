/*
 * Forwards client log lines to the Android log, translating each level to a priority first.
 */
#include "client/base/android_log_sink.h"

#include <android/log.h>

namespace brannic {

namespace {
constexpr char kTag[] = "Brannic";
}  // namespace

void AndroidLogSink::Write(int32_t level, std::unique_ptr<char[]> text) {
  int priority = level == FINE    ? ANDROID_LOG_DEBUG
                 : level == ERROR ? ANDROID_LOG_ERROR
                                  : ANDROID_LOG_INFO;
  // Passed as an argument, so percent signs in the text aren't read as format directives.
  __android_log_print(priority, kTag, "%s\n", text.get());
}

}  // namespace brannic
