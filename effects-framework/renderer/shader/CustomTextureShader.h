// Texture shaders for callers that bring their own GLSL: the sources given at construction are
// handed back unchanged instead of composed, and sampler uniforms are named from a list the
// caller sets. Two built-in kinds: vertex-coloured meshes and camera-facing particle quads.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/platform/ILogger.h"
#include "effects-framework/renderer/shader/TextureShader.h"

namespace plimo::renderer {

class FXENGINE_EXPORT CustomTextureShader : public TextureShader {
 public:
  // Requires: `logger` outlives the shader.
  CustomTextureShader(platform::ILogger& logger, std::string vertexSource,
                      std::string fragmentSource);
  ~CustomTextureShader() override;

  // Copies of the two sources, byte for byte; nothing is composed.
  std::pair<std::string, std::string> composeShaderCode() override;
  // The name set for the unit; empty for a unit outside the list (negative ones included).
  std::string getSamplerUniformName(int unit) const override;

  void setTextureNames(const std::vector<std::string>& names) { textureNames_ = names; }

 private:
  std::string vertexSource_;
  std::string fragmentSource_;
  std::vector<std::string> textureNames_;
};

// Positions ("a_Position") and colours ("a_Color", three floats each) through "u_MVPMatrix";
// alpha is always 1.0.
class FXENGINE_EXPORT VertexColorShader : public CustomTextureShader {
 public:
  explicit VertexColorShader(platform::ILogger& logger);
};

// Billboarded particle quads: each particle is four vec4 of the uniform array "particles" (120
// entries), found from the vertex attribute "a_ConstantIndex": (0, 0, width, height), (x, y, z,
// rotation), (uv offset, uv scale) and the colour. Samples "u_Texture"; "u_Alpha" scales alpha.
class FXENGINE_EXPORT ParticleShader : public CustomTextureShader {
 public:
  explicit ParticleShader(platform::ILogger& logger);
};

}  // namespace plimo::renderer
