// The two inputs every material's shader starts with: the sampled texture with the material's
// opacity ("u_Alpha") as its base, and an alpha test that discards fragments at or below a
// threshold.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/shader/TextureShader.h"

namespace plimo::renderer {

class FXENGINE_EXPORT AlphaTextureInput : public ShaderInput {
 public:
  void apply(TextureShader& shader) override;
};

class FXENGINE_EXPORT AlphaTestInput : public ShaderInput {
 public:
  explicit AlphaTestInput(float threshold) : threshold_(threshold) {}
  void apply(TextureShader& shader) override;

 private:
  float threshold_;
};

}  // namespace plimo::renderer
