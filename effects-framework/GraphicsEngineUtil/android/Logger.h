// The host library's logger: the engine's ILogger over the Android log, tag
// "plimo-graphics-engine". Stateless, so any number may exist and one may be used from many
// threads.
#pragma once

#include <cstdarg>

#include <android/log.h>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo {
// Site name of the soft error below, spelled out since the compiler shortens the namespace.
inline constexpr const char* kConvertLogLevelSite =
    "int plimo::convertLogLevel(plimo::platform::LogLevel)";
// Android priority of an engine level; verbose is Android's verbose, never debug.
inline int convertLogLevel(plimo::platform::LogLevel level) {
  switch (level) {
    case platform::LogLevel::Error:
      return ANDROID_LOG_ERROR;
    case platform::LogLevel::Warning:
      return ANDROID_LOG_WARN;
    case platform::LogLevel::Info:
      return ANDROID_LOG_INFO;
    case platform::LogLevel::Verbose:
      return ANDROID_LOG_VERBOSE;
  }
  reportSoftAssert(__FILE__, kConvertLogLevelSite, __LINE__);  // still logged, at info
  return ANDROID_LOG_INFO;
}

namespace platform {

class AndroidLogger : public ILogger {
 public:
  void log(LogLevel level, const char* format, ...) override __attribute__((format(printf, 3, 4))) {
    va_list args;
    va_start(args, format);
    __android_log_vprint(convertLogLevel(level), "plimo-graphics-engine", format, args);
    va_end(args);
  }
};

}  // namespace platform
}  // namespace plimo
