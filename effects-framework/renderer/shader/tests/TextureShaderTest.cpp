// The material's texture shader without GL: per-sampler names, the order and replacement of
// inputs, the colour chain operations, sources of a composition, and slots that cannot be bound.
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/composer/Exception.h"
#include "effects-framework/renderer/shader/ShaderLibrary.h"
#include "effects-framework/renderer/shader/TextureShader.h"

namespace plimo::renderer {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Records its name in `log` when applied; optionally prepends `component` twice.
struct LoggingInput : ShaderInput {
  // Keeps a reference to the caller's vector, which must therefore outlive the input and any
  // shader holding it. Several inputs share one vector, and that is how their order becomes
  // visible.
  LoggingInput(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
  void apply(TextureShader& shader) override {
    log.push_back(name);
    if (component) {
      // The second call passes the same pointer and must leave the chain as it is; chainSize, read
      // after both calls, shows whether it did.
      shader.prependComponent(component);
      shader.prependComponent(component);
      chainSize = shader.getComponents().size();
    }
  }
  std::vector<std::string>& log;
  std::string name;
  // Null by default, in which case apply only logs and chainSize stays 0.
  ShaderComponentPtr component;
  size_t chainSize = 0;
};

// A component set for one sampler slot: the vertex stage transforms the texture coordinates and
// the given fragment component samples with them.
std::shared_ptr<ShaderComponents> samplingSet(ShaderComponentPtr fragment) {
  auto set = std::make_shared<ShaderComponents>();
  set->setStageComponent(kVertexStage, std::make_shared<TexCoordTransformer>());
  set->setStageComponent(kFragmentStage, std::move(fragment));
  return set;
}

// Lets two sources be compared regardless of line order. Repeated lines are kept, so a declaration
// that appears twice in one source still makes the results differ.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(TextureShaderTest, PerSamplerNamesCarryTheIndexExceptForZero) {
  TextureShader shader;
  EXPECT_EQ(shader.getSamplerUniformName(0), "u_Texture");
  EXPECT_EQ(shader.getSamplerUniformName(3), "u_Texture3");
  EXPECT_EQ(shader.getSamplerTransformUniformName(0), "u_STMatrix");
  EXPECT_EQ(shader.getSamplerTransformUniformName(7), "u_STMatrix7");
  // The default blend mode, compared as one vector so that a failure prints all three values
  // together.
  const TextureShader::BlendMode mode = shader.getBlendMode();
  EXPECT_EQ((std::vector<uint32_t>{mode.source, mode.destination, mode.equation}),
            (std::vector<uint32_t>{0x0302, 0x0303, 0x8006}));
}

// Setting a variable under an existing name swaps the input but keeps its position: a2 is set
// after b and still runs before it. Inputs are applied on composing and not when they are set, so
// a1 never reaches the log.
TEST(TextureShaderTest, InputsApplyInListOrderAndAReplacedOneKeepsItsPlace) {
  std::vector<std::string> log;
  TextureShader shader;
  shader.setVariable("a", std::make_shared<LoggingInput>(log, "a1"));
  shader.setVariable("b", std::make_shared<LoggingInput>(log, "b"));
  auto prepending = std::make_shared<LoggingInput>(log, "a2");
  prepending->component = std::make_shared<AlphaTester>(0.5f);
  shader.setVariable("a", prepending);
  shader.setVariable("c", std::make_shared<LoggingInput>(log, "c"));
  shader.composeShaderCode();
  EXPECT_THAT(log, ElementsAre("a2", "b", "c"));
  // The processor and the prepended component once.
  EXPECT_EQ(prepending->chainSize, 2u);
}

TEST(TextureShaderTest, ComposingWithoutSamplersWritesTheGreyPlaceholderToFragColor) {
  TextureShader shader;
  const auto [vertex, fragment] = shader.composeShaderCode();
  SCOPED_TRACE(vertex + "----\n" + fragment);
  EXPECT_THAT(vertex, HasSubstr("gl_Position = (u_MVPMatrix * a_Position);"));
  // The match starts at the equals sign because the name of the local that receives the colour is
  // left open; the same goes for the number after var below.
  EXPECT_THAT(fragment, HasSubstr("= vec4(0.50, 0.50, 0.50, 1.00);"));
  EXPECT_THAT(fragment, HasSubstr("gl_FragColor = var"));
  // Composing again rebuilds from scratch: the same sources (locals may be declared in another
  // order, as the composer walks its connections unordered).
  const auto [vertex2, fragment2] = shader.composeShaderCode();
  EXPECT_EQ(vertex2, vertex);
  EXPECT_EQ(sortedLines(fragment2), sortedLines(fragment));
}

// Adds an alpha tester to the chain's processor, as the material's alpha test does.
struct AlphaTestInto : ShaderInput {
  // Extends the last component of the chain instead of appending a new one. The colour output is
  // looked up after addComponent, so it is taken from the component with the tester already in it,
  // and is then set as the fragment output. processor stays null if the last component is not a
  // ColorProcessor.
  void apply(TextureShader& shader) override {
    const ShaderComponentPtr last = shader.getComponents().back();
    last->addComponent(std::make_shared<AlphaTester>(0.25f));
    shader.setFragmentOutput(find_value(kColorPort, *last, PortList::kOutputs, 0));
    processor = std::dynamic_pointer_cast<ColorProcessor>(last);
  }
  std::shared_ptr<ColorProcessor> processor;
};

TEST(TextureShaderTest, AColourComponentOfAnInputNeedsNoPassThrough) {
  TextureShader shader;
  const auto input = std::make_shared<AlphaTestInto>();
  shader.setVariable("AlphaTest", input);
  const auto [vertex, fragment] = shader.composeShaderCode();
  // Stops the test before the dereference below if apply did not run or the cast failed.
  ASSERT_TRUE(input->processor);
  // The alpha tester is the only entry, so nothing was inserted merely to hand the colour on.
  EXPECT_EQ(input->processor->getChain().size(), 1u);
  EXPECT_THAT(fragment, HasSubstr(".a > 0.25) { "));
  EXPECT_THAT(fragment, HasSubstr("gl_FragColor = var"));
}

// Two numberings meet here. Slot 2 names the attribute, the matrix and the varying, while texture
// unit 5 names the sampler uniform, so the sampling call mixes u_Texture5 with v_TexCoords2.
TEST(TextureShaderTest, SlotsAreNamedAfterTheirIndexAndSamplersAfterTheirUnits) {
  TextureShader shader;
  shader.setSamplerEnabled(2, true);
  shader.setSamplerComponents(2, samplingSet(std::make_shared<TextureSampler>()));
  shader.setSamplerTextureUnits(2, {5});
  const auto [vertex, fragment] = shader.composeShaderCode();
  SCOPED_TRACE(vertex + "----\n" + fragment);
  EXPECT_THAT(vertex, HasSubstr("attribute vec2 a_TexCoords2;\n"));
  EXPECT_THAT(vertex, HasSubstr("uniform mat4 u_STMatrix2;\n"));
  EXPECT_THAT(vertex, HasSubstr("varying vec2 v_TexCoords2;\n"));
  EXPECT_THAT(fragment, HasSubstr("uniform sampler2D u_Texture5;\n"));
  EXPECT_THAT(fragment, HasSubstr("texture2D(u_Texture5, v_TexCoords2)"));
}

// The input adds a tester on every composition, so leftovers from the first run would show up as
// repeated declarations in the second.
TEST(TextureShaderTest, ComposingAgainDeclaresEachLocalOnce) {
  TextureShader shader;
  shader.setVariable("AlphaTest", std::make_shared<AlphaTestInto>());
  // The result is dropped on purpose; only the second composition is examined.
  shader.composeShaderCode();
  const auto [vertex, fragment] = shader.composeShaderCode();
  SCOPED_TRACE(fragment);
  for (const std::string local : {"vec4 var0;", "vec4 var1;"}) {
    const size_t first = fragment.find(local);
    // Must be an ASSERT: with npos, first + 1 would wrap to 0 and the next search would also find
    // nothing and pass.
    ASSERT_NE(first, std::string::npos) << local;
    EXPECT_EQ(fragment.find(local, first + 1), std::string::npos) << local;
  }
}

TEST(TextureShaderTest, ASlotWithMoreSamplersThanUnitsIsRejected) {
  // Two sampler ports against the single unit set below, so the second port has no unit to read
  // from. The error appears on composing, not in the setters.
  auto fragment = makeShaderComponent({kSampler2DPort, kSampler2DPort, kTexCoordPort}, {kColorPort},
                                      "TwoSamplers");
  TextureShader shader;
  shader.setSamplerEnabled(0, true);
  shader.setSamplerComponents(0, samplingSet(fragment));
  shader.setSamplerTextureUnits(0, {0});
  try {
    shader.composeShaderCode();
    FAIL();
  } catch (const composer::Exception& error) {
    EXPECT_STREQ(error.what(), "sampler for position 0doesn't expose enough Sampler2D ports");
  }
}

// Valid slots are 0 to 7. 8 is the first one past the end, and -1 covers the lower bound.
TEST(TextureShaderTest, SamplerSlotsOutsideTheEightAreRejected) {
  TextureShader shader;
  EXPECT_THROW(shader.setSamplerEnabled(8, true), InvariantException);
  EXPECT_THROW(shader.setSamplerComponents(-1, nullptr), InvariantException);
  EXPECT_THROW(shader.setSamplerTextureUnits(8, {0}), InvariantException);
}

// The copy constructor shares the samplers, so a slot changed through the copy also changes the
// original, while each shader has its own list of inputs.
TEST(TextureShaderTest, ACopySharesTheSamplerSetButNotTheInputs) {
  std::vector<std::string> log;
  auto original = std::make_shared<TextureShader>();
  original->setVariable("a", std::make_shared<LoggingInput>(log, "a"));
  original->composeShaderCode();
  TextureShader copy(*original);
  EXPECT_EQ(copy.getSamplers(), original->getSamplers());
  copy.setVariable("a", std::make_shared<LoggingInput>(log, "copied"));
  // Set through the copy only, yet u_Texture1 must turn up in the original's fragment source
  // below.
  copy.setSamplerComponents(1, samplingSet(std::make_shared<TextureSampler>()));
  copy.setSamplerTextureUnits(1, {1});
  // Drops the entry from the first composition, so what follows comes from the original alone.
  log.clear();
  const auto [vertex, fragment] = original->composeShaderCode();
  EXPECT_THAT(log, ElementsAre("a"));
  EXPECT_THAT(fragment, HasSubstr("u_Texture1"));
  copy.composeShaderCode();
  // The log was not cleared in between: "a" is from the original and "copied" from the copy, whose
  // input was replaced without touching the original's.
  EXPECT_THAT(log, ElementsAre("a", "copied"));
}

}  // namespace
}  // namespace plimo::renderer
