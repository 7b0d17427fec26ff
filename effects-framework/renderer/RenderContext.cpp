/*
 * Resolves the shader-log sink for objects built on a render context, with one shared dropping
 * sink as the fallback.
 */
#include "effects-framework/renderer/RenderContext.h"

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/renderer/NullShaderLogger.h"

namespace plimo::renderer {

IShaderLogger& WithRenderContext::getShaderLogger() const {
  if (context_.shaderLogger != nullptr) return *context_.shaderLogger;
  PLIMO_SOFT_ASSERT(context_.shaderLogger != nullptr);
  // Built by the first call that finds no sink; later calls reuse it, even during static
  // destruction.
  static NullShaderLogger* const fallback = new NullShaderLogger;  // never destroyed
  return *fallback;
}

}  // namespace plimo::renderer
