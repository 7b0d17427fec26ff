// Sampler slots: what setting, replacing, clearing and resetting a slot leaves on the two
// sampler roots.
#include <memory>

#include <gtest/gtest.h>

#include "effects-framework/renderer/shader/SamplerComponents.h"
#include "effects-framework/renderer/shader/ShaderLibrary.h"

namespace plimo::renderer {
namespace {

// The tests follow one slot through its changes and compare its port lists with the ports,
// children and connections of the two sampler roots. This function supplies a set with both
// stages, so that a later set with fewer stages, or none, shows whether the earlier ports were
// removed.
std::shared_ptr<ShaderComponents> textureSet() {
  auto set = std::make_shared<ShaderComponents>();
  set->setStageComponent(kVertexStage, std::make_shared<TexCoordTransformer>());
  set->setStageComponent(kFragmentStage, std::make_shared<TextureSampler>());
  return set;
}

TEST(SamplerComponentsTest, RootsAndSlots) {
  SamplerComponents samplers;
  EXPECT_EQ(samplers.getSlotCount(), 8);
  EXPECT_EQ(samplers.getVertexComponent()->getName(), "VertexSamplersComponent");
  EXPECT_EQ(samplers.getFragmentComponent()->getName(), "FragmentSamplersComponent");
  // Texture units can be assigned to a slot that has no components; the two are set independently.
  samplers.setSlotTextureUnits(2, {4, 5});
  EXPECT_EQ(samplers.getSlot(2).textureUnits, (std::vector<int>{4, 5}));
}

TEST(SamplerComponentsTest, SetReplaceAndClearASlot) {
  SamplerComponents samplers;
  const auto& vertexRoot = *samplers.getVertexComponent();
  const auto& fragmentRoot = *samplers.getFragmentComponent();
  const auto first = textureSet();
  samplers.setSlotComponents(1, first);
  // The slot is held by reference, so the checks after each later call see its current state. This
  // relies on the slot being changed in place.
  const SamplerSlot& slot = samplers.getSlot(1);
  // Asserting the size first keeps the indexed reads below from running past the end.
  ASSERT_EQ(slot.vertexInputs.size(), 2u);
  EXPECT_EQ(slot.vertexInputs[0]->getType(), kTexCoordPort);
  EXPECT_EQ(slot.vertexInputs[1]->getType(), kMatrixPort);
  ASSERT_EQ(slot.vertexOutputs.size(), 1u);
  ASSERT_EQ(slot.fragmentInputs.size(), 2u);
  EXPECT_EQ(slot.fragmentInputs[0]->getType(), kSampler2DPort);
  ASSERT_EQ(slot.fragmentOutputs.size(), 1u);
  // Slot 1 alone is filled, so the root's ports must equal the slot's ports exactly.
  EXPECT_EQ(vertexRoot.getInputs(), slot.vertexInputs);
  EXPECT_EQ(fragmentRoot.getOutputs(), slot.fragmentOutputs);
  EXPECT_EQ(fragmentRoot.getChildren().count(first->getFragmentComponent()), 1u);

  // The second set's ports replace the first's; nothing accumulates.
  const auto second = std::make_shared<ShaderComponents>();
  // This set has no vertex stage. The vertex ports and child of the first set must therefore
  // disappear without anything taking their place.
  second->setStageComponent(kFragmentStage, std::make_shared<ConstantColor>(1, 0, 0, 1));
  samplers.setSlotComponents(1, second);
  EXPECT_TRUE(slot.vertexInputs.empty());
  EXPECT_TRUE(slot.vertexOutputs.empty());
  // ConstantColor has an input port although its colour is fixed, so the count is 1 and not 0.
  EXPECT_EQ(slot.fragmentInputs.size(), 1u);
  EXPECT_EQ(slot.fragmentOutputs.size(), 1u);
  EXPECT_TRUE(vertexRoot.getInputs().empty());
  EXPECT_TRUE(vertexRoot.getChildren().empty());
  EXPECT_EQ(fragmentRoot.getInputs().size(), 1u);
  EXPECT_EQ(fragmentRoot.getChildren().size(), 1u);

  // Passing null empties the slot. The connections are checked as well, because one left behind
  // would still refer to ports of the removed component.
  samplers.setSlotComponents(1, nullptr);
  EXPECT_EQ(slot.components, nullptr);
  EXPECT_TRUE(fragmentRoot.getInputs().empty());
  EXPECT_TRUE(fragmentRoot.getOutputs().empty());
  EXPECT_TRUE(fragmentRoot.getChildren().empty());
  EXPECT_TRUE(fragmentRoot.getConnections().empty());
}

TEST(SamplerComponentsTest, ResetGivesAGreyPlaceholderOrNothingAndReleasesUnits) {
  SamplerComponents samplers;
  samplers.setSlotComponents(0, textureSet());
  samplers.setSlotTextureUnits(0, {0});
  // With true, the texture set gives way to a constant colour in the fragment stage alone, so the
  // vertex ports go and the assigned unit is released.
  samplers.resetSlot(0, true);
  const SamplerSlot& slot = samplers.getSlot(0);
  EXPECT_TRUE(slot.textureUnits.empty());
  EXPECT_TRUE(slot.vertexInputs.empty());
  EXPECT_TRUE(slot.vertexOutputs.empty());
  ASSERT_EQ(slot.fragmentInputs.size(), 1u);
  ASSERT_EQ(slot.fragmentOutputs.size(), 1u);
  // The input is now a colour instead of a sampler, so whatever feeds this slot must supply a
  // colour.
  EXPECT_EQ(slot.fragmentInputs[0]->getType(), kColorPort);
  const auto& fragmentRoot = *samplers.getFragmentComponent();
  ASSERT_EQ(fragmentRoot.getChildren().size(), 1u);
  const auto grey = *fragmentRoot.getChildren().begin();
  EXPECT_EQ(grey->getName(), "ConstantColor");
  // Children are held by their base type, so a cast is needed to reach the constants. They are
  // stored as shader text with two decimals, not as numbers.
  const auto& constants = static_cast<const ShaderComponent&>(*grey).getConstants();
  EXPECT_EQ(constants.at("r"), "0.50");
  EXPECT_EQ(constants.at("a"), "1.00");

  // With false no placeholder is put in, and the slot ends up without components, children or
  // outputs.
  samplers.resetSlot(0, false);
  EXPECT_EQ(slot.components, nullptr);
  EXPECT_TRUE(fragmentRoot.getChildren().empty());
  EXPECT_TRUE(fragmentRoot.getOutputs().empty());
}

}  // namespace
}  // namespace plimo::renderer
