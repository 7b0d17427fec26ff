/*
 * Keeps the two sampler roots in step with what the slots hold. Filling a slot adopts its stage
 * components and exposes their ports on the roots, and the slot records those new ports so that a
 * later replacement can withdraw exactly them.
 */
#include "effects-framework/renderer/shader/SamplerComponents.h"

#include <utility>

#include "effects-framework/renderer/shader/ShaderLibrary.h"

namespace plimo::renderer {
namespace {

using composer::PortPtr;

// The root exposes each port of the child's list and records the root's new ports.
void exposeAll(ShaderComponent& root, const std::vector<PortPtr>& childPorts,
               std::vector<PortPtr>& exposed) {
  exposed.clear();
  for (const PortPtr& port : childPorts) exposed.push_back(root.exposePort(port));
}

// The ports are removed from the root before the lists are cleared, since the lists are the record
// of which root ports belong to the slot.
void unexposeAll(ShaderComponent& root, std::vector<PortPtr>& inputs,
                 std::vector<PortPtr>& outputs) {
  for (const PortPtr& port : inputs) root.removeInput(port);
  for (const PortPtr& port : outputs) root.removeOutput(port);
  inputs.clear();
  outputs.clear();
}

}  // namespace

// Both roots start without ports and gain them as slots are filled.
SamplerComponents::SamplerComponents() {
  setStageComponent(kVertexStage, makeShaderComponent({}, {}, "VertexSamplersComponent"));
  setStageComponent(kFragmentStage, makeShaderComponent({}, {}, "FragmentSamplersComponent"));
}

void SamplerComponents::setSlotTextureUnits(int index, std::vector<int> units) {
  slots_[index].textureUnits = std::move(units);
}

// The index is not checked and must be from 0 to 7. Passing null only empties the slot.
void SamplerComponents::setSlotComponents(int index, std::shared_ptr<ShaderComponents> components) {
  SamplerSlot& slot = slots_[index];
  ShaderComponent& vertexRoot = *getVertexComponent();
  ShaderComponent& fragmentRoot = *getFragmentComponent();
  if (slot.components) {
    const std::shared_ptr<ShaderComponents> old = slot.components;
    removeStageChildren(*old);
    unexposeAll(vertexRoot, slot.vertexInputs, slot.vertexOutputs);
    unexposeAll(fragmentRoot, slot.fragmentInputs, slot.fragmentOutputs);
  }
  if (components) {
    addStageChildren(*components);
    // A set may lack a stage. The slot's lists for that stage then stay empty, as the removal
    // above, or a slot never filled, left them.
    if (const ShaderComponentPtr vertex = components->getVertexComponent()) {
      exposeAll(vertexRoot, vertex->getInputs(), slot.vertexInputs);
      exposeAll(vertexRoot, vertex->getOutputs(), slot.vertexOutputs);
    }
    if (const ShaderComponentPtr fragment = components->getFragmentComponent()) {
      exposeAll(fragmentRoot, fragment->getInputs(), slot.fragmentInputs);
      exposeAll(fragmentRoot, fragment->getOutputs(), slot.fragmentOutputs);
    }
  }
  slot.components = std::move(components);
}

void SamplerComponents::resetSlot(int index, bool hasTexture) {
  if (hasTexture) {
    // The placeholder has a fragment stage only, so the slot offers a colour output but no vertex
    // ports. Inputs that look for a colour can be wired before the real sampler arrives.
    auto placeholder = std::make_shared<ShaderComponents>();
    placeholder->setStageComponent(
        kFragmentStage,
        std::make_shared<ConstantColor>(static_cast<float>(0.5), static_cast<float>(0.5),
                                        static_cast<float>(0.5), static_cast<float>(1.0)));
    setSlotComponents(index, std::move(placeholder));
  } else {
    setSlotComponents(index, nullptr);
  }
  // clear() keeps the capacity, so the shrink asks for the memory back as well.
  slots_[index].textureUnits.clear();
  slots_[index].textureUnits.shrink_to_fit();
}

}  // namespace plimo::renderer
