/*
 * Composes a material's vertex and fragment sources from a graph of components. Each composition
 * clears the variables left on the sampler set, creates new stage roots, wires the position, the
 * colour chain and the sampler slots, lets the named inputs extend the graph, and then generates
 * the text. The roots, chain and position transform belong to the latest composition, whereas
 * sampler slots, named inputs and blend mode carry over to the next. Methods that connect or add
 * components work on the current roots and so need a composition to have begun.
 */
#include "effects-framework/renderer/shader/TextureShader.h"

#include <algorithm>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/composer/Exception.h"

namespace plimo::renderer {
namespace {

// Slot 0 keeps the bare name and slot 3 gets "3", as in a_TexCoords and a_TexCoords3.
std::string indexSuffix(int index) { return index == 0 ? std::string() : std::to_string(index); }

bool hasOutputOf(const composer::Component& component, const composer::PortType& type) {
  const auto& outputs = component.getOutputs();
  return std::any_of(outputs.begin(), outputs.end(),
                     [&](const composer::PortPtr& port) { return port->getType() == type; });
}

// Matches by range of kinds so that both 2D and external samplers are given a texture unit.
bool isSampler(const composer::PortType& type) {
  return type.kind >= 3 && type.kind <= 5 && type.baseType == 2 && type.count == 2;
}

// The variables a composition bound to the sampler set's ports belong to that composition's
// contexts; kept, they would be declared again beside the next composition's own.
void forgetVariables(const composer::Component& component) {
  for (const auto& port : component.getInputs()) port->setVariable(nullptr);
  for (const auto& port : component.getOutputs()) port->setVariable(nullptr);
  for (const auto& child : component.getChildren()) forgetVariables(*child);
}

void checkSlot(int slot) {
  if (slot < 0 || slot >= SamplerComponents::kSlotCount) {
    throw InvariantException("sampler slot out of range");
  }
}

}  // namespace

ShaderInput::~ShaderInput() = default;

TextureShader::TextureShader() : samplers_(std::make_shared<SamplerComponents>()) {}
TextureShader::TextureShader(const TextureShader&) = default;
TextureShader& TextureShader::operator=(const TextureShader&) = default;
TextureShader::~TextureShader() = default;

void TextureShader::allocateVariables() {}

std::string TextureShader::getSamplerUniformName(int unit) const {
  return "u_Texture" + indexSuffix(unit);
}

std::string TextureShader::getSamplerTransformUniformName(int slot) const {
  return "u_STMatrix" + indexSuffix(slot);
}

// Replacing in place matters because composeShaderCode applies inputs in list order. A null input
// keeps its place in that order but is skipped.
void TextureShader::setVariable(const std::string& name, std::shared_ptr<ShaderInput> input) {
  for (auto& entry : variables_) {
    if (entry.first == name) {
      entry.second = std::move(input);
      return;
    }
  }
  variables_.emplace_back(name, std::move(input));
}

void TextureShader::setSamplerEnabled(int slot, bool enabled) {
  checkSlot(slot);
  samplers_->resetSlot(slot, enabled);
}

void TextureShader::setSamplerComponents(int slot, std::shared_ptr<ShaderComponents> components) {
  checkSlot(slot);
  samplers_->setSlotComponents(slot, std::move(components));
}

void TextureShader::setSamplerTextureUnits(int slot, std::vector<int> units) {
  checkSlot(slot);
  samplers_->setSlotTextureUnits(slot, std::move(units));
}

// Null until the first composition has created the roots.
ShaderComponentPtr TextureShader::getVertexComponent() const {
  return codeComponents_ ? codeComponents_->getVertexComponent() : nullptr;
}

ShaderComponentPtr TextureShader::getFragmentComponent() const {
  return codeComponents_ ? codeComponents_->getFragmentComponent() : nullptr;
}

// Components are compared by pointer, and one already in the chain keeps its position instead of
// moving to the front. Nothing is connected here; the caller wires the ports, for instance with
// feedFirstComponent once the new front is in place.
void TextureShader::prependComponent(ShaderComponentPtr component) {
  if (std::find(chain_.begin(), chain_.end(), component) != chain_.end()) return;
  chain_.push_front(component);
  getFragmentComponent()->addComponent(std::move(component));
}

void TextureShader::appendComponent(ShaderComponentPtr component) {
  if (std::find(chain_.begin(), chain_.end(), component) != chain_.end()) return;
  chain_.push_back(component);
  getFragmentComponent()->addComponent(std::move(component));
}

// The front is looked up at the time of the call, so a component prepended afterwards is not fed
// by this connection.
void TextureShader::feedFirstComponent(const composer::PortPtr& port) {
  getFragmentComponent()->connect(port,
                                  find_value(kColorPort, *chain_.front(), PortList::kInputs, 0));
}

void TextureShader::setFragmentOutput(const composer::PortPtr& port) {
  ShaderComponent& root = *getFragmentComponent();
  // A root without a colour output has not exposed gl_FragColor yet. Later calls reuse the stored
  // port, so the builtin is exposed once per root.
  if (!hasOutputOf(root, kColorPort)) {
    fragmentOutput_ = root.exposeVariable(makeBuiltinVariable(kColorPort, "gl_FragColor"));
  }
  root.connect(port, fragmentOutput_);
}

// Exposes one slot's ports on the stage roots and binds them by type, not by name. Slot 2 gets
// a_TexCoords2, v_TexCoords2 and u_STMatrix2. Ports for which the root returns nothing are passed
// over.
void TextureShader::bindSlot(int slot) {
  const SamplerSlot& samplerSlot = samplers_->getSlot(slot);
  ShaderComponent& vertexRoot = *getVertexComponent();
  ShaderComponent& fragmentRoot = *getFragmentComponent();
  const std::string texCoords = "a_TexCoords" + indexSuffix(slot);
  const std::string varying = "v_TexCoords" + indexSuffix(slot);
  for (const composer::PortPtr& port : samplerSlot.vertexInputs) {
    const composer::PortPtr exposed = vertexRoot.exposePort(port);
    if (!exposed) continue;
    if (exposed->getType() == kTexCoordPort) {
      exposed->setVariable(makeAttributeVariable(kTexCoordPort, texCoords, 0));
    } else if (exposed->getType() == kMatrixPort) {
      exposed->setVariable(
          makeUniformVariable(kMatrixPort, getSamplerTransformUniformName(slot), 0));
    }
  }
  for (const composer::PortPtr& port : samplerSlot.vertexOutputs) {
    const composer::PortPtr exposed = vertexRoot.exposePort(port);
    if (exposed && exposed->getType() == kTexCoordPort) {
      // GLSL matches varyings across stages by name, so this must be the same name that the
      // fragment inputs receive below.
      exposed->setVariable(makeVaryingVariable(kTexCoordPort, varying, 0));
    }
  }
  // Advances for samplers alone, so the n-th sampler port takes the n-th entry of the slot's
  // units: units {2, 5} give u_Texture2 and u_Texture5. Surplus units are ignored, while a sampler
  // without a unit throws.
  size_t unit = 0;
  for (const composer::PortPtr& port : samplerSlot.fragmentInputs) {
    const composer::PortPtr exposed = fragmentRoot.exposePort(port);
    if (!exposed) continue;
    const composer::PortType type = exposed->getType();
    if (isSampler(type)) {
      if (unit >= samplerSlot.textureUnits.size()) {
        throw composer::Exception("sampler for position " + std::to_string(slot) +
                                  "doesn't expose enough Sampler2D ports");
      }
      exposed->setVariable(
          makeUniformVariable(type, getSamplerUniformName(samplerSlot.textureUnits[unit++]), 0));
    } else if (type == kTexCoordPort) {
      exposed->setVariable(makeVaryingVariable(kTexCoordPort, varying, 0));
    }
  }
}

std::pair<std::string, std::string> TextureShader::composeShaderCode() {
  // The chain is fed from the sampler set's first colour output further down, so slot 0 is
  // switched on when no slot supplies one.
  if (!hasOutputOf(*samplers_->getFragmentComponent(), kColorPort)) setSamplerEnabled(0, true);
  for (const auto& [stage, root] : samplers_->getStages()) forgetVariables(*root);
  codeComponents_ = std::make_shared<CodeShaderComponents>();
  codeComponents_->addStageChildren(*samplers_);
  ShaderComponent& vertexRoot = *getVertexComponent();

  // The old chain and output port belong to the previous roots and must go before anything is
  // added to the new ones.
  chain_.clear();
  fragmentOutput_.reset();
  // The processor enters the chain first, so the chain has a front and a back before any input
  // runs. It rewires its own output as children arrive, which lets its output port be connected to
  // gl_FragColor now.
  const auto processor = std::make_shared<ColorProcessor>();
  appendComponent(processor);
  setFragmentOutput(find_value(kColorPort, *chain_.back(), PortList::kOutputs, 0));

  // Kind 7 with 4 components equals kPositionPort; with other numbers the find_value calls below
  // would throw.
  positionTransform_ = std::make_shared<TransformVector>(7, 4);
  vertexRoot.addComponent(positionTransform_);
  const composer::PortPtr position =
      vertexRoot.exposeInputVariable(makeAttributeVariable(kPositionPort, "a_Position", 0));
  const composer::PortPtr glPosition =
      vertexRoot.exposeVariable(makeBuiltinVariable(kPositionPort, "gl_Position"));
  const composer::PortPtr mvp =
      vertexRoot.exposeInputVariable(makeUniformVariable(kMatrixPort, "u_MVPMatrix", 0));
  vertexRoot.connect(position,
                     find_value(kPositionPort, *positionTransform_, PortList::kInputs, 0));
  vertexRoot.connect(find_value(kPositionPort, *positionTransform_, PortList::kOutputs, 0),
                     glPosition);
  vertexRoot.connect(mvp, find_value(kMatrixPort, *positionTransform_, PortList::kInputs, 0));

  for (int slot = 0; slot < samplers_->getSlotCount(); ++slot) bindSlot(slot);
  feedFirstComponent(
      find_value(kColorPort, *samplers_->getFragmentComponent(), PortList::kOutputs, 0));

  // Inputs run last because they may rely on the position transform, the bound slots and the fed
  // chain.
  for (const auto& [name, input] : variables_) {
    if (input) input->apply(*this);
  }
  // A processor without colour components writes nothing: pass its colour through.
  if (processor->getChain().empty()) {
    // The arguments spell out kColorPort with a single output. This has to follow the inputs,
    // since they may have given the processor children of its own.
    processor->addComponent(std::make_shared<RepeatValueX>(6, 0, 4, 1));
  }
  return generateShaderSources(*codeComponents_);
}

}  // namespace plimo::renderer
