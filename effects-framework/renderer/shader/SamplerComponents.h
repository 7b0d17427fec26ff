// The sampler part of a textured shader: eight slots, each holding the shader components with
// which one texture is sampled. The two stage roots adopt each slot's components and re-expose
// their ports, so the shader wires every sampler through one stable pair of components.
#pragma once

#include <memory>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/composer/Port.h"
#include "effects-framework/renderer/shader/ShaderComponent.h"

namespace plimo::renderer {

struct SamplerSlot {
  std::shared_ptr<ShaderComponents> components;
  std::vector<int> textureUnits;
  // The roots' ports that stand for the slot's stage components' ports, in the child's order.
  std::vector<composer::PortPtr> vertexInputs;
  std::vector<composer::PortPtr> vertexOutputs;
  std::vector<composer::PortPtr> fragmentInputs;
  std::vector<composer::PortPtr> fragmentOutputs;
};

class FXENGINE_EXPORT SamplerComponents : public ShaderComponents {
 public:
  static constexpr int kSlotCount = 8;

  // Stage 0 "VertexSamplersComponent", stage 1 "FragmentSamplersComponent", eight empty slots.
  SamplerComponents();

  int getSlotCount() const { return kSlotCount; }
  // Requires: index below 8.
  const SamplerSlot& getSlot(int index) const { return slots_[index]; }
  void setSlotTextureUnits(int index, std::vector<int> units);
  // Replaces the slot's set (empty: none): the old set's components and exposed ports leave the
  // roots, the new set's components join them with their ports exposed.
  void setSlotComponents(int index, std::shared_ptr<ShaderComponents> components);
  // A slot that will hold a texture gets a grey placeholder colour; otherwise it is emptied.
  // Either way its texture units are released.
  void resetSlot(int index, bool hasTexture);

 private:
  SamplerSlot slots_[kSlotCount];
};

}  // namespace plimo::renderer
