// The render context: the record every renderer object that touches GL is built on (the GL
// context with its state cache and call counter, the renderer's logger and the shader-log sink),
// and WithRenderContext, the base through which those objects reach it.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/platform/ILogger.h"
#include "effects-framework/renderer/IShaderLogger.h"
#include "effects-framework/renderer/gl/GlStateCache.h"

namespace plimo::renderer {

// Owned by the owner of the GL context, which keeps it alive longer than every object built on
// it. Passed by reference only.
struct FXENGINE_EXPORT RenderContext {
  RenderContext(plimo::gl::GlContext& gl, platform::ILogger& logger,
                IShaderLogger* shaderLogger = nullptr)
      : gl(gl), logger(logger), shaderLogger(shaderLogger) {}
  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;

  plimo::gl::GlContext& gl;
  platform::ILogger& logger;
  // Not owned. Requires: set before the first shader compiles on this context.
  IShaderLogger* shaderLogger;
};

class FXENGINE_EXPORT WithRenderContext {
 public:
  explicit WithRenderContext(RenderContext& context) : context_(context) {}

  plimo::gl::GlContext& getGl() const { return context_.gl; }
  RenderContext& getContext() const { return context_; }
  platform::ILogger& getLogger() const { return context_.logger; }
  // The context's sink. When none is installed, reports a soft error and returns a sink that
  // drops the report.
  IShaderLogger& getShaderLogger() const;

 private:
  RenderContext& context_;
};

}  // namespace plimo::renderer
