/*
 * Builds the shared render context and hands it, with the second logger, the scripting host and
 * the executor, to each new session.
 */
#include "effects-framework/fx/GraphicsEngine.h"

#include <utility>

#include "effects-framework/common/Preconditions.h"

namespace plimo::fx {

// The render context refers to glContext_ and nullShaderLogger_, so the class must keep declaring
// both before it: members are initialised in declaration order, not in the order of this list.
GraphicsEngine::GraphicsEngine(platform::ILogger& logger, platform::ILogger& secondLogger,
                               std::shared_ptr<IScriptingHost> scriptingHost,
                               shared_ref<wemble::Executor> executor)
    : WithLogger(logger),
      scriptingHost_(std::move(scriptingHost)),
      secondLogger_(secondLogger),
      nullLogger_(std::make_shared<platform::NullLogger>()),
      renderContext_(glContext_, logger, &nullShaderLogger_),
      executor_(std::move(executor)) {}

GraphicsEngine::~GraphicsEngine() = default;

std::unique_ptr<RenderSession> GraphicsEngine::createRenderSession(
    const renderer::Config& config, std::shared_ptr<renderer::ITexture> cameraTexture) {
  PLIMO_CHECK_NOT_NULL(cameraTexture);
  return std::make_unique<RenderSession>(renderContext_, secondLogger_, config,
                                         std::move(cameraTexture), scriptingHost_, executor_);
}

}  // namespace plimo::fx
