// The named inputs of the built-in materials: the sampled texture with the material's opacity
// ("u_Alpha") as the base under each blend mode, the alpha test, plain and multiplied colours,
// spherical environment reflection, and the colour paint blended with the camera image under it.
#pragma once

#include <cstdint>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/shader/TextureShader.h"

namespace plimo::renderer {

class FXENGINE_EXPORT AlphaTextureInput : public ShaderInput {
 public:
  void apply(TextureShader& shader) override;
};

// The base with a blend mode of its own (source factor, destination factor, equation).
class FXENGINE_EXPORT AddTextureInput : public AlphaTextureInput {
 public:
  void apply(TextureShader& shader) override;
};

class FXENGINE_EXPORT SubtractTextureInput : public AlphaTextureInput {
 public:
  void apply(TextureShader& shader) override;
};

// Also premultiplies the colour, since the destination is scaled by the source colour.
class FXENGINE_EXPORT MultiplyTextureInput : public AlphaTextureInput {
 public:
  void apply(TextureShader& shader) override;
};

class FXENGINE_EXPORT ScreenTextureInput : public AlphaTextureInput {
 public:
  void apply(TextureShader& shader) override;
};

// (GL_ONE, GL_ZERO): draws without blending whatever the shader had before.
class FXENGINE_EXPORT ReplaceTextureInput : public AlphaTextureInput {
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

// Replaces the chain's colour from here on.
class FXENGINE_EXPORT ConstantColorInput : public ShaderInput {
 public:
  ConstantColorInput(float red, float green, float blue, float alpha)
      : red_(red), green_(green), blue_(blue), alpha_(alpha) {}
  void apply(TextureShader& shader) override;

  float red() const { return red_; }
  float green() const { return green_; }
  float blue() const { return blue_; }
  float alpha() const { return alpha_; }

 private:
  float red_, green_, blue_, alpha_;
};

// Sampler 0's colour times the rgb of sampler slot `samplerIndex`, ahead of the rest of the
// chain. A slot without a colour output leaves the factor unconnected.
class FXENGINE_EXPORT MultiplyColorInput : public ShaderInput {
 public:
  explicit MultiplyColorInput(int samplerIndex) : samplerIndex_(samplerIndex) {}
  void apply(TextureShader& shader) override;

 private:
  int32_t samplerIndex_;
};

// Adds the colour of slot `samplerIndex`, sampled at sphere-map coordinates of the view
// reflected on the normal ("a_Normal", "u_NormalMatrix", "u_MVMatrix"). Composition throws
// std::runtime_error "Component::find_value failed" when fewer slots expose the ports.
class FXENGINE_EXPORT SphericalReflectionInput : public ShaderInput {
 public:
  explicit SphericalReflectionInput(int samplerIndex) : samplerIndex_(samplerIndex) {}
  void apply(TextureShader& shader) override;

 private:
  int32_t samplerIndex_;
};

// The paint texture (slot 1) over the camera image (slot 0, sampled where the vertex lands on
// screen through "u_VideoProjMatrix" and "u_VideoPlaneSize"), lit by "u_Brightness",
// "u_BackgroundInfluence" and "u_FaceBrightness".
class FXENGINE_EXPORT ColorPaintInput : public ShaderInput {
 public:
  void apply(TextureShader& shader) override;
};

}  // namespace plimo::renderer
