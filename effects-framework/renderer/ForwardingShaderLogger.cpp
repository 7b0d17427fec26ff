/*
 * Writes each shader report to the wrapped logger as an argument, so percent signs stay literal.
 */
#include "effects-framework/renderer/ForwardingShaderLogger.h"

namespace plimo::renderer {

void ForwardingShaderLogger::log(int32_t, std::string message) {
  logger_.log(platform::LogLevel::Error, "%s", message.c_str());
}

ForwardingShaderLogger::~ForwardingShaderLogger() = default;

}  // namespace plimo::renderer
