/*
 * Defines ILogger's empty destructor out of line, anchoring its vtable here.
 */
#include "effects-framework/platform/ILogger.h"

namespace plimo::platform {

ILogger::~ILogger() {}

}  // namespace plimo::platform
