/*
 * Discards each report, along with its by-value message string, through an empty body.
 */
#include "effects-framework/renderer/NullShaderLogger.h"

namespace plimo::renderer {

void NullShaderLogger::log(int32_t, std::string) {}

NullShaderLogger::~NullShaderLogger() {}

}  // namespace plimo::renderer
