// What a draw needs besides geometry: the texture shader and the GL program built from it, the
// sampler textures, named uniforms, the material's own render parameters and the blend mode of
// its shader. The program is rebuilt lazily when the shader or the textures' sampler components
// change; per geometry record the material keeps which attribute reads which vertex stream.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <glm/mat4x4.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/RenderData.h"
#include "effects-framework/renderer/RenderParams.h"
#include "effects-framework/renderer/ShaderProgram.h"
#include "effects-framework/renderer/Uniform.h"
#include "effects-framework/renderer/shader/TextureShader.h"
#include "effects-framework/renderer/texture/ITexture.h"

namespace plimo::renderer {

// Which shader attribute reads which vertex stream of one geometry record.
struct RenderDataBinding {
  struct Attribute {
    int32_t location;
    LayoutField::Semantic semantic;
    VertexStream* stream;
  };
  std::unordered_set<int32_t> enabledLocations;
  std::vector<Attribute> attributes;
};

// GL thread only. Held by std::shared_ptr made for the concrete class.
class FXENGINE_EXPORT Material : public WithRenderContext {
 public:
  // A shader with the sampled texture times "u_Alpha" as "base" and an alpha test at 0.0 as
  // "AlphaTest"; "u_Alpha" 1.0, "u_Time" 0.0.
  explicit Material(RenderContext& context);
  Material(const Material& other);
  Material& operator=(const Material& other);
  virtual ~Material();

  // The texture image units a draw on the context can bind (GL_MAX_TEXTURE_IMAGE_UNITS).
  static int availableTextureUnits(RenderContext& context);

  // Prepares the shader's sampler slots from the textures and builds a new program. Throws
  // InvariantException when the textures need more units than the context offers: a sampler
  // left unbound would read unit 0 instead of its own texture.
  virtual void rebuildShaderProgram();
  // "u_Time".
  virtual void setTime(float seconds);

  void setShader(std::shared_ptr<TextureShader> shader);
  TextureShader* getShader() const { return shader_.get(); }

  void setSamplerTexture(int slot, std::shared_ptr<ITexture> texture);
  std::shared_ptr<ITexture> getSamplerTexture(int slot) const;
  bool hasSamplerTexture(int slot) const;
  int getDiffuseSamplerIndex() const { return diffuseSamplerIndex_; }
  void setDiffuseSamplerIndex(int index) { diffuseSamplerIndex_ = index; }
  void setShouldCheckTextureSamplersDirty(bool check) { checkTextureSamplersDirty_ = check; }

  // The material's own parameters, which the draw collection reads; a draw applies the
  // parameters it is given.
  RenderParams getRenderParams() const { return renderParams_; }
  void setOpacity(float alpha) { renderParams_.alpha = alpha; }
  float getOpacity() const { return renderParams_.alpha; }
  void setDoubleSided(bool doubleSided) { renderParams_.doubleSided = doubleSided; }
  bool isDoubleSided() const { return renderParams_.doubleSided; }
  void setDepthTestEnabled(bool enabled) { renderParams_.depthTest = enabled; }
  bool isDepthTestEnabled() const { return renderParams_.depthTest; }
  void setDepthWriteEnabled(bool enabled) { renderParams_.depthWrite = enabled; }
  bool isDepthWriteEnabled() const { return renderParams_.depthWrite; }
  void setCullFace(int cullFace) { renderParams_.cullFace = cullFace; }
  int getCullFace() const { return renderParams_.cullFace; }

  ShaderProgram* getShaderProgram() const { return program_.get(); }

  // Float, vec2 and vec4 values update an entry of the same name and kind in place (copies of
  // the material see it); the others replace the entry.
  void setUniformFloat(const std::string& name, float value);
  void setUniformFloat2(const std::string& name, float x, float y);
  void setUniformFloat4(const std::string& name, float x, float y, float z, float w);
  void setUniformInt(const std::string& name, int value);
  void setUniformBool(const std::string& name, bool value);
  void setUniformMatrix(const std::string& name, const glm::mat4& value);
  // The value of a float uniform set by name; empty for none or another kind.
  std::optional<float> getUniformFloat(const std::string& name) const;

  // Program, GL state, texture units, blend and uniforms for one draw. A build that throws is
  // logged once and tried again on the next call; without any program the call changes nothing
  // and getShaderProgram() stays null, so the caller skips the draw.
  void makeCurrent(const RenderParams& params);
  // Clears the texture units bound by makeCurrent and restores the depth state.
  void doneCurrent();
  // Requires: makeCurrent before (it builds the program).
  void bindRenderData(const std::shared_ptr<RenderData>& data, int startElement);
  // Throws InvariantException "cannot unbind non-bound data" when `data` has no binding.
  void unbindRenderData(const std::shared_ptr<RenderData>& data);

 private:
  struct TextureSlot {
    int32_t transformLocation = -1;
    std::vector<int32_t> unitLocations;
    std::shared_ptr<ITexture> texture;
  };

  void prepareShader();
  void reportMissingProgram(const char* reason);
  int collectLocations(int slot, int firstUnit);
  RenderDataBinding makeBinding(RenderData& data) const;
  void attachAll();
  void detachAll();

  std::map<std::weak_ptr<RenderData>, RenderDataBinding, std::owner_less<std::weak_ptr<RenderData>>>
      renderDataBindings_;
  std::shared_ptr<TextureShader> shader_;
  RenderParams renderParams_;
  RenderParams currentParams_;
  std::shared_ptr<ShaderProgram> program_;
  std::vector<TextureSlot> textureSlots_;
  int32_t lastUnit_ = -1;
  // Queried once, on the first build.
  int32_t unitLimit_ = -1;
  std::map<std::string, std::shared_ptr<Uniform>> uniforms_;
  bool programDirty_ = true;
  int32_t diffuseSamplerIndex_ = 0;
  TextureHolder holder_;
  bool checkTextureSamplersDirty_ = true;
  // Set after the first log of a failed build, cleared by the next successful one.
  bool missingProgramReported_ = false;
};

// The material of the post-process passes: time as "uTime", no sampler-change checks, and the
// passes' built-in uniforms.
class FXENGINE_EXPORT ShaderProcessorMaterial : public Material {
 public:
  explicit ShaderProcessorMaterial(RenderContext& context);

  void setTime(float seconds) override;
  void setRenderSize(float width, float height);
  void setInputImageSize(float width, float height);
  void setSegmentationMaskSize(float width, float height);
  void setPassIndex(int index);
  void setSkinSmoothingFactor(float factor);
  // 1: front camera, 2: back camera, 0: unknown.
  void setCaptureDevicePosition(int position);
};

}  // namespace plimo::renderer
