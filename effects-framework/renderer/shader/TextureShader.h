// The shader every material owns: a graph of shader components (position through the MVP matrix,
// up to eight texture samplers, a colour chain into gl_FragColor) that is composed into GLSL
// sources at each program build, with the blend mode the material applies and the named inputs
// through which material and shape code add components of their own.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/composer/Port.h"
#include "effects-framework/renderer/shader/GlslContext.h"
#include "effects-framework/renderer/shader/SamplerComponents.h"
#include "effects-framework/renderer/shader/ShaderComponent.h"
#include "effects-framework/renderer/shader/ShaderLibrary.h"

namespace plimo::renderer {

class TextureShader;

// A named composition input: adds and connects its components while the shader composes.
class FXENGINE_EXPORT ShaderInput {
 public:
  virtual void apply(TextureShader& shader) = 0;
  virtual ~ShaderInput();
};

// Held by std::shared_ptr. A copy shares the sampler set and the last composition's components
// with the original; its lists are its own.
class FXENGINE_EXPORT TextureShader {
 public:
  struct BlendMode {
    uint32_t source = 0x0302;       // GL_SRC_ALPHA
    uint32_t destination = 0x0303;  // GL_ONE_MINUS_SRC_ALPHA
    uint32_t equation = 0x8006;     // GL_FUNC_ADD
  };

  TextureShader();
  TextureShader(const TextureShader&);
  TextureShader& operator=(const TextureShader&);

  virtual void allocateVariables();
  virtual ~TextureShader();
  // Rebuilds the components from scratch and returns (vertex source, fragment source). Errors
  // of the composer, of the inputs and of source generation propagate.
  virtual std::pair<std::string, std::string> composeShaderCode();
  // "u_Texture" with the unit as suffix, none for unit 0.
  virtual std::string getSamplerUniformName(int unit) const;
  // "u_STMatrix" with the slot as suffix, none for slot 0.
  virtual std::string getSamplerTransformUniformName(int slot) const;

  // An input of an equal name is replaced in place; a new name goes to the end.
  void setVariable(const std::string& name, std::shared_ptr<ShaderInput> input);
  void setBlendMode(BlendMode mode) { blendMode_ = mode; }
  BlendMode getBlendMode() const { return blendMode_; }

  // The three throw InvariantException for a slot outside 0 to 7.
  void setSamplerEnabled(int slot, bool enabled);
  void setSamplerComponents(int slot, std::shared_ptr<ShaderComponents> components);
  void setSamplerTextureUnits(int slot, std::vector<int> units);

  // Valid while composing (from composeShaderCode and ShaderInput::apply).
  ShaderComponentPtr getVertexComponent() const;
  ShaderComponentPtr getFragmentComponent() const;
  const std::shared_ptr<SamplerComponents>& getSamplers() const { return samplers_; }
  const std::shared_ptr<TransformVector>& getPositionTransform() const {
    return positionTransform_;
  }
  std::list<ShaderComponentPtr> getComponents() const { return chain_; }
  // Each adds the component to the chain and the fragment root once.
  void prependComponent(ShaderComponentPtr component);
  void appendComponent(ShaderComponentPtr component);
  // Connects `port` to the colour input of the chain's first component. Requires: a composition
  // in progress (the chain is never empty then).
  void feedFirstComponent(const composer::PortPtr& port);
  // Connects `port` to gl_FragColor, made an output of the fragment root at the first call.
  void setFragmentOutput(const composer::PortPtr& port);

  const std::list<std::pair<std::string, std::shared_ptr<ShaderInput>>>& getVariables() const {
    return variables_;
  }

 private:
  void bindSlot(int slot);

  std::shared_ptr<CodeShaderComponents> codeComponents_;
  std::shared_ptr<SamplerComponents> samplers_;
  std::list<ShaderComponentPtr> chain_;
  BlendMode blendMode_;
  std::shared_ptr<TransformVector> positionTransform_;
  composer::PortPtr fragmentOutput_;
  std::list<std::pair<std::string, std::shared_ptr<ShaderInput>>> variables_;
};

}  // namespace plimo::renderer
