/*
 * Holds the sink interface's virtual destructor, defined out of line with nothing to release.
 */
#include "effects-framework/renderer/IShaderLogger.h"

namespace plimo::renderer {

IShaderLogger::~IShaderLogger() {}

}  // namespace plimo::renderer
