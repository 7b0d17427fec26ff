// The engine's logger: one printf-style operation with four levels. Loggers belong to the
// application; engine objects hold them by reference (WithLogger) and never delete them.
#pragma once

#include <cstdint>

#include "effects-framework/FxEngineExport.h"

namespace plimo::platform {

enum class LogLevel : int32_t {
  Error = 1,
  Warning = 2,
  Info = 3,
  Verbose = 4,
};

// Implementations must accept calls from several threads at once.
class FXENGINE_EXPORT ILogger {
 public:
  virtual void log(LogLevel level, const char* format, ...)
      __attribute__((format(printf, 3, 4))) = 0;
  virtual ~ILogger();
};

// Base of objects that log: keeps the owner's logger.
class WithLogger {
 public:
  explicit WithLogger(ILogger& logger) : logger_(logger) {}
  ILogger& getLogger() const { return logger_; }

 private:
  ILogger& logger_;
};

}  // namespace plimo::platform
