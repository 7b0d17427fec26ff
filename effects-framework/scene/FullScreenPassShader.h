// The shader of the full-screen post-process passes: the pass's own GLSL, drawn without blending
// (GL_ONE, GL_ZERO, GL_FUNC_ADD) so that each pass overwrites its target.
#pragma once

#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/shader/CustomTextureShader.h"

namespace plimo::scene {

class FXENGINE_EXPORT FullScreenPassShader : public renderer::CustomTextureShader {
 public:
  FullScreenPassShader(platform::ILogger& logger, std::string vertexSource,
                       std::string fragmentSource);
};

}  // namespace plimo::scene
