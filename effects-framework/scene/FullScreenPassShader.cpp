/*
 * Passes the GLSL on to the base shader, then sets blending to source * 1 + target * 0, dropping
 * the old colour.
 */
#include "effects-framework/scene/FullScreenPassShader.h"

#include <utility>

#include <GLES2/gl2.h>

namespace plimo::scene {

FullScreenPassShader::FullScreenPassShader(platform::ILogger& logger, std::string vertexSource,
                                           std::string fragmentSource)
    : CustomTextureShader(logger, std::move(vertexSource), std::move(fragmentSource)) {
  setBlendMode({GL_ONE, GL_ZERO, GL_FUNC_ADD});
}

}  // namespace plimo::scene
