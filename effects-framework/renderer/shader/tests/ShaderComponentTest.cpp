// Shader components as composer components: constants and placeholders, the stage sets, typed
// port lookup, the colour chain, and the action that feeds a GLSL context.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "effects-framework/common/composer/Exception.h"
#include "effects-framework/renderer/ShaderProgram.h"
#include "effects-framework/renderer/shader/GlslContext.h"
#include "effects-framework/renderer/shader/ShaderLibrary.h"

namespace plimo::renderer {
namespace {

using composer::PortPtr;

// Wiring, lookup and text generation are checked directly on components, mostly without generating
// a whole shader. This helper searches the owner's connections by port identity, not by type or
// name. A connection's input is the end where the value enters it, so getInput() is the source
// port, often an output of some component, and getOutput() is the destination.
bool connected(const composer::Component& owner, const PortPtr& from, const PortPtr& to) {
  for (const auto& connection : owner.getConnections()) {
    if (connection->getInput() == from && connection->getOutput() == to) return true;
  }
  return false;
}

TEST(ShaderComponentTest, ConstantsKeepTheirFirstValueAndPortsWinThePlaceholders) {
  auto component = makeShaderComponent({kColorPort}, {kColorPort}, "C");
  component->addConstant("k", "1.00");
  // A second value under an existing name is dropped without an error, so the first one added
  // stays.
  component->addConstant("k", "2.00");
  // This constant takes the name of a port placeholder on purpose; once a variable is bound to
  // input 0, the variable's name wins over it.
  component->addConstant("in0", "shadowed");
  EXPECT_EQ(component->getConstants().at("k"), "1.00");
  // A name that was not added reads as an empty string and does not throw.
  EXPECT_EQ(component->constant("fresh"), "");
  component->getInput(0)->setVariable(makeBuiltinVariable(kColorPort, "tint"));
  const auto placeholders = component->getPlaceholders();
  EXPECT_EQ(placeholders.at("in0"), "tint");
  EXPECT_EQ(placeholders.at("k"), "1.00");
  EXPECT_EQ(placeholders.count("out0"), 0u);  // no variable bound yet
}

TEST(ShaderComponentTest, StageSets) {
  ShaderComponents set;
  EXPECT_EQ(set.getStageComponent(kFragmentStage), nullptr);
  auto first = makeShaderComponent({}, {}, "first");
  set.setStageComponent(kFragmentStage, first);
  // A stage that is already filled keeps its component, and the second call has no effect.
  set.setStageComponent(kFragmentStage, makeShaderComponent({}, {}, "second"));
  EXPECT_EQ(set.getFragmentComponent(), first);
  EXPECT_EQ(set.getVertexComponent(), nullptr);

  // Children go to the stages this set has; the other set's missing stages add nothing.
  ShaderComponents roots;
  auto vertexRoot = makeShaderComponent({}, {}, "v");
  auto fragmentRoot = makeShaderComponent({}, {}, "f");
  roots.setStageComponent(kVertexStage, vertexRoot);
  roots.setStageComponent(kFragmentStage, fragmentRoot);
  roots.addStageChildren(set);
  EXPECT_TRUE(vertexRoot->getChildren().empty());
  EXPECT_EQ(fragmentRoot->getChildren().count(first), 1u);
  roots.removeStageChildren(set);
  EXPECT_TRUE(fragmentRoot->getChildren().empty());
}

TEST(ShaderComponentTest, FindValueCountsOnlyPortsOfTheType) {
  auto component = std::make_shared<PaintBlender>();
  EXPECT_EQ(find_value(kColorPort, *component, PortList::kInputs, 1), component->getInput(1));
  // The index counts ports of the requested type, not positions in the whole list. Inputs 0 and 1
  // are colours, so the third factor, index 2, is input 4.
  EXPECT_EQ(find_value(kFactorPort, *component, PortList::kInputs, 2), component->getInput(4));
  EXPECT_EQ(find_value(kColorPort, *component, PortList::kInputs, 0)->getComponent(), component);
  try {
    // Index 1 lies beyond the matching outputs, and the lookup throws instead of returning null.
    find_value(kColorPort, *component, PortList::kOutputs, 1);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Component::find_value failed");
  }
}

TEST(ShaderComponentTest, ColorProcessorChainsInOrderAndRewiresItsOutput) {
  auto processor = std::make_shared<ColorProcessor>();
  EXPECT_EQ(processor->getName(), "ColorProcessor");
  auto a = std::make_shared<ColorPremultiplier>();
  auto b = std::make_shared<NormalizeColor>();
  auto c = std::make_shared<AlphaTester>(0.5f);
  auto d = std::make_shared<ColorPremultiplier>();
  processor->addComponent(a);
  processor->addComponent(b);
  processor->addComponent(c);
  const PortPtr in = processor->getInput(0);
  const PortPtr out = processor->getOutput(0);
  // The processor's own ports enclose the chain: its input feeds the first component and the last
  // one feeds its output.
  EXPECT_TRUE(connected(*processor, in, a->getInput(0)));
  EXPECT_TRUE(connected(*processor, a->getOutput(0), b->getInput(0)));
  EXPECT_TRUE(connected(*processor, b->getOutput(0), c->getInput(0)));
  EXPECT_TRUE(connected(*processor, c->getOutput(0), out));
  // Three components in a row need four connections: one in, two between them and one out.
  EXPECT_EQ(processor->getConnections().size(), 4u);
  // Appending has to remove the old link from c to the output before d takes that place; otherwise
  // the output would have two sources.
  processor->addComponent(d);
  EXPECT_TRUE(connected(*processor, c->getOutput(0), d->getInput(0)));
  EXPECT_TRUE(connected(*processor, d->getOutput(0), out));
  EXPECT_FALSE(connected(*processor, c->getOutput(0), out));
  ASSERT_EQ(processor->getChain().size(), 4u);
  EXPECT_EQ(processor->getChain()[3], d);
  // This component takes texture coordinates and a matrix, so it has no colour input by which it
  // could join the chain.
  EXPECT_THROW(processor->addComponent(std::make_shared<TexCoordTransformer>()),
               std::runtime_error);
}

TEST(ShaderComponentTest, ActionAppendsAllFourTextsEvenWhenEmpty) {
  auto sampler = std::make_shared<TextureSamplerExternal>();
  // Variables are bound by hand because no surrounding graph assigns them here; the main code
  // needs a name for each of its placeholders.
  sampler->getInput(0)->setVariable(makeBuiltinVariable(kExternalSamplerPort, "s"));
  sampler->getInput(1)->setVariable(makeBuiltinVariable(kTexCoordPort, "uv"));
  sampler->getOutput(0)->setVariable(makeBuiltinVariable(kColorPort, "c"));
  auto context = std::make_shared<GlslContext>();
  sampler->perform(context, std::nullopt);
  // Performing twice shows that the context does not merge repeated texts: each run appends one
  // entry to all four lists, and empty preamble and function texts count as entries too.
  sampler->perform(context, std::nullopt);
  ASSERT_EQ(context->getExtensions().size(), 2u);
  EXPECT_EQ(context->getExtensions()[0], "#extension GL_OES_EGL_image_external : require");
  EXPECT_EQ(context->getPreamble(), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(context->getFunctions(), (std::vector<std::string>{"", ""}));
  // The placeholders have been replaced by the bound names: s for the sampler, uv for the
  // coordinates and c for the result.
  EXPECT_EQ(context->getMainCode()[1], "c = texture2D(s, uv);");

  auto fragmentRoot = std::make_shared<FragmentShaderComponent>();
  EXPECT_EQ(fragmentRoot->getPreambleCode(), kFragmentShaderPreamble);
  // A new root has no ports of its own; graphs add them by exposing variables.
  EXPECT_TRUE(fragmentRoot->getInputs().empty());
  EXPECT_EQ(std::make_shared<VertexShaderComponent>()->getName(), "VertexShaderComponent");

  // A valid composer context that is not a GlslContext. The action needs the GLSL text lists, so
  // it must reject this one with an exception.
  class OtherContext : public composer::Context {
    std::shared_ptr<composer::Variable> createVariable(composer::PortType) override {
      return nullptr;
    }
    void addVariable(std::shared_ptr<composer::Variable>) override {}
  };
  EXPECT_THROW(sampler->perform(std::make_shared<OtherContext>(), std::nullopt),
               composer::Exception);
}

}  // namespace
}  // namespace plimo::renderer
