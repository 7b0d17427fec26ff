/*
 * Discards each line without reading its format or arguments.
 */
#include "effects-framework/fx/NullLogger.h"

namespace plimo::platform {

void NullLogger::log(LogLevel, const char*, ...) {}

NullLogger::~NullLogger() = default;

}  // namespace plimo::platform
