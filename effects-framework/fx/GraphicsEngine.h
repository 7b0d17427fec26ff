// The engine object of one GL context: what all its render sessions share (the GL state cache and
// call counter, the render context, the two loggers, the scripting host and the executor for
// background work), and the factory of render sessions.
#pragma once

#include <memory>

#include <wemble/Executor.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/scripting/IScriptingContext.h"
#include "effects-framework/common/shared_ref.h"
#include "effects-framework/fx/NullLogger.h"
#include "effects-framework/fx/RenderSession.h"
#include "effects-framework/platform/ILogger.h"
#include "effects-framework/renderer/NullShaderLogger.h"
#include "effects-framework/renderer/RenderContext.h"

namespace plimo::fx {

// Requires: made, used and destroyed on the thread that owns the GL context; the loggers outlive
// the engine and its sessions.
class FXENGINE_EXPORT GraphicsEngine : public platform::WithLogger {
 public:
  // A null executor is a soft error.
  GraphicsEngine(platform::ILogger& logger, platform::ILogger& secondLogger,
                 std::shared_ptr<IScriptingHost> scriptingHost,
                 shared_ref<wemble::Executor> executor);
  ~GraphicsEngine();
  GraphicsEngine(const GraphicsEngine&) = delete;
  GraphicsEngine& operator=(const GraphicsEngine&) = delete;

  // Throws InvariantException "Precondition violation: null cameraTexture", building nothing.
  std::unique_ptr<RenderSession> createRenderSession(
      const renderer::Config& config, std::shared_ptr<renderer::ITexture> cameraTexture);

  plimo::gl::GlContext& glContext() { return glContext_; }
  renderer::RenderContext& renderContext() { return renderContext_; }

 private:
  std::shared_ptr<IScriptingHost> scriptingHost_;
  platform::ILogger& secondLogger_;
  std::shared_ptr<platform::ILogger> nullLogger_;
  // The render context's shader-log slot: shader reports go nowhere, as the null logger's lines.
  renderer::NullShaderLogger nullShaderLogger_;
  plimo::gl::GlContext glContext_;
  renderer::RenderContext renderContext_;
  shared_ref<wemble::Executor> executor_;
};

}  // namespace plimo::fx
