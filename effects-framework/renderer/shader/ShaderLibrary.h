// The library of shader components: colour operations of the fragment chain, the texture
// samplers that textures hand to materials, texture-coordinate and vector transforms, and the
// projections. Each fixes its name, ports and constants at construction.
#pragma once

#include <cstdint>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/shader/ShaderComponent.h"

namespace plimo::renderer {

// out = in0 with its alpha multiplied by the factor in1.
class FXENGINE_EXPORT AlphaBlend : public ShaderComponent {
 public:
  AlphaBlend();
  std::string getMainCode() const override;
};

// Passes the colour on when its alpha is strictly above the threshold; discards otherwise.
class FXENGINE_EXPORT AlphaTester : public ShaderComponent {
 public:
  explicit AlphaTester(float threshold);
  std::string getMainCode() const override;
};

// in0 plus in1 weighted by its own alpha; in0's alpha.
class FXENGINE_EXPORT AdditiveColorComposer : public ShaderComponent {
 public:
  AdditiveColorComposer();
  std::string getMainCode() const override;
};

// in0 times in1's rgb; alpha untouched.
class FXENGINE_EXPORT ColorMultiplier : public ShaderComponent {
 public:
  ColorMultiplier();
  std::string getMainCode() const override;
};

// Un-premultiplies: rgb divided by a positive alpha, clamped to [0, 1].
class FXENGINE_EXPORT NormalizeColor : public ShaderComponent {
 public:
  NormalizeColor();
  std::string getMainCode() const override;
};

// rgb multiplied by alpha.
class FXENGINE_EXPORT ColorPremultiplier : public ShaderComponent {
 public:
  ColorPremultiplier();
  std::string getMainCode() const override;
};

// Writes a fixed colour; its colour input is not read.
class FXENGINE_EXPORT ConstantColor : public ShaderComponent {
 public:
  ConstantColor(float r, float g, float b, float a);
  std::string getMainCode() const override;

 private:
  float r_, g_, b_, a_;
};

// Paints colour in1 over background in0, with the uniform factors in2, in3 and in4.
class FXENGINE_EXPORT PaintBlender : public ShaderComponent {
 public:
  PaintBlender();
  std::string getMainCode() const override;
  std::string getFunctionCode() const override;
};

// Copies its input to each of its n outputs that has a variable of its own.
class FXENGINE_EXPORT RepeatValueX : public ShaderComponent {
 public:
  RepeatValueX(int32_t kind, int32_t baseType, int32_t count, int n);
  std::string getMainCode() const override;

 private:
  int n_;
};

// A clip-space position mapped to [0, 1] screen coordinates, scaled by in1.
class FXENGINE_EXPORT ScreenProjector : public ShaderComponent {
 public:
  ScreenProjector();
  std::string getMainCode() const override;
};

// Sphere-map coordinates of the reflected view direction.
class FXENGINE_EXPORT SphericalReflector : public ShaderComponent {
 public:
  SphericalReflector();
  std::string getMainCode() const override;
  std::string getFunctionCode() const override;
};

// The texture matrix applied to a 2D coordinate taken as (u, v, 0, 1).
class FXENGINE_EXPORT TexCoordTransformer : public ShaderComponent {
 public:
  TexCoordTransformer();
  std::string getMainCode() const override;
};

// texture2D of a sampler2D.
class FXENGINE_EXPORT TextureSampler : public ShaderComponent {
 public:
  TextureSampler();
  std::string getMainCode() const override;
};

// texture2D of an external (OES) image, with the extension it needs.
class FXENGINE_EXPORT TextureSamplerExternal : public ShaderComponent {
 public:
  TextureSamplerExternal();
  std::string getExtensionCode() const override;
  std::string getMainCode() const override;
};

// A matrix times an n-component vector of `kind`; 1 to 3 components transform as directions
// (missing places, w included, are 0.0). Throws std::invalid_argument for n outside 1 to 4.
class FXENGINE_EXPORT TransformVector : public ShaderComponent {
 public:
  TransformVector(int32_t kind, int n);
  std::string getMainCode() const override;

 private:
  int n_;
};

class FXENGINE_EXPORT VectorNormalizer : public ShaderComponent {
 public:
  VectorNormalizer(int32_t kind, int32_t count);
  std::string getMainCode() const override;
};

}  // namespace plimo::renderer
