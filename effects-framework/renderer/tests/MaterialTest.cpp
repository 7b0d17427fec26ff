// Materials on the real GL ES 2.0 context: the default material draws its texture times its
// opacity, the program is rebuilt only when something changed, texture units and blend state
// around a draw, uniform replacement, and geometry bindings.
#include <gtest/gtest.h>

#include <memory>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/renderer/Material.h"
#include "effects-framework/renderer/shader/ShaderLibrary.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/DrawRenderData.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

using testsupport::readPixel;
using testsupport::Rgba;

class MaterialTest : public testsupport::RendererTest {
 protected:
  std::shared_ptr<Texture> texture(uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t pixels[] = {r, g, b, 255};
    auto result = std::make_shared<Texture>(context);
    InPlaceImageTextureStorage storage(context, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 1, 1, pixels,
                                       false);
    storage.loadTexture(*result);
    return result;
  }

  // A full-target quad with positions and texture coordinates set 0.
  std::shared_ptr<RenderData> quad() {
    ElementStream::ElementLayout vertexLayout;
    vertexLayout.add(VertexStream::PosField(3));
    vertexLayout.add(VertexStream::TexCoordField(0, 2));
    ElementStream::ElementLayout indexLayout;
    indexLayout.add(IndexStream::IndexField());
    auto data = std::make_shared<RenderData>(context, vertexLayout, indexLayout, true, 0);
    const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const float texCoords[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const unsigned short indices[] = {0, 1, 2, 0, 2, 3};
    for (auto& [semantic, stream] : data->vertexStreams) stream.resize(4);
    data->vertexStreams.at(LayoutField::kPosition)
        .putFloat(LayoutField::kPosition, positions, 0, 0, 4);
    data->vertexStreams.at(LayoutField::kTexCoords0)
        .putFloat(LayoutField::kTexCoords0, texCoords, 0, 0, 4);
    data->indexStream->resize(6);
    data->indexStream->putUnsignedShort(LayoutField::kIndex, indices, 0, 0, 6);
    data->vertexCount = 4;
    data->indexCount = 6;
    return data;
  }

  // The per-draw sequence of a shape.
  void draw(Material& material, const std::shared_ptr<RenderData>& data,
            const RenderParams& params = {}) {
    material.makeCurrent(params);
    if (data->dirty) testsupport::setupRenderData(*data);
    material.bindRenderData(data, 0);
    data->indexStream->drawElements(GL_TRIANGLES, data->indexCount, GL_UNSIGNED_SHORT, 0);
    material.unbindRenderData(data);
    material.doneCurrent();
  }

  void TearDown() override {
    for (const auto& report : shaderLogger.reports) ADD_FAILURE() << report.message;
    RendererTest::TearDown();
  }
};

TEST_F(MaterialTest, DefaultMaterialDrawsItsTextureTimesItsOpacity) {
  testsupport::OffscreenTarget target(4, 4);
  Material material(context);
  material.setUniformMatrix("u_MVPMatrix", glm::mat4(1.0f));
  material.setSamplerTexture(0, texture(200, 100, 40));
  const auto data = quad();
  draw(material, data);
  ASSERT_TRUE(material.getShaderProgram()->isLinked());
  EXPECT_EQ(readPixel(1, 1), (Rgba{200, 100, 40, 255}));

  // Half opacity blends over black with the default blend mode.
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  RenderParams half;
  half.alpha = 0.5f;
  draw(material, data, half);
  const Rgba pixel = readPixel(2, 2);
  EXPECT_NEAR(pixel.r, 100, 2);
  EXPECT_NEAR(pixel.g, 50, 2);
}

TEST_F(MaterialTest, TheProgramIsBuiltOnceUntilTheShaderOrATextureChanges) {
  testsupport::OffscreenTarget target(2, 2);
  Material material(context);
  material.setSamplerTexture(0, texture(1, 2, 3));
  material.makeCurrent({});
  material.doneCurrent();
  ShaderProgram* first = material.getShaderProgram();
  testsupport::GlRecorder recorder;
  material.makeCurrent({});
  material.doneCurrent();
  EXPECT_EQ(recorder.count("glLinkProgram"), 0u);
  EXPECT_EQ(material.getShaderProgram(), first);
  material.setSamplerTexture(1, texture(4, 5, 6));
  material.makeCurrent({});
  material.doneCurrent();
  EXPECT_EQ(recorder.count("glLinkProgram"), 1u);
}

TEST_F(MaterialTest, TexturesTakeUnitsUpToEightAndDoneCurrentClearsThemDownToZero) {
  testsupport::OffscreenTarget target(2, 2);
  Material material(context);
  for (int slot = 0; slot < 10; ++slot) material.setSamplerTexture(slot, texture(9, 9, 9));
  testsupport::GlRecorder recorder;
  material.makeCurrent({});
  std::vector<int64_t> units;
  for (const auto& call : recorder.callsOf("glActiveTexture")) units.push_back(call.intArg(0));
  EXPECT_EQ(units.back(), GL_TEXTURE7);
  EXPECT_EQ(recorder.count("glBindTexture"), 8u);
  recorder.clear();
  material.doneCurrent();
  std::vector<int64_t> cleared;
  for (const auto& call : recorder.callsOf("glBindTexture")) cleared.push_back(call.intArg(1));
  EXPECT_EQ(cleared, std::vector<int64_t>(8, 0));
  EXPECT_EQ(recorder.callsOf("glActiveTexture").back().intArg(0), GL_TEXTURE0);
}

TEST_F(MaterialTest, BlendIsOffOnlyForOneAndZero) {
  testsupport::OffscreenTarget target(2, 2);
  Material material(context);
  material.makeCurrent({});
  material.doneCurrent();
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  auto replace = std::make_shared<TextureShader>(*material.getShader());
  replace->setBlendMode({GL_ONE, GL_ZERO, GL_FUNC_ADD});
  material.setShader(replace);
  testsupport::GlRecorder recorder;
  material.makeCurrent({});
  material.doneCurrent();
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(recorder.count("glBlendFunc"), 0u);
}

// Multiplies the alpha by the float uniform "u_Tint".
struct TintInput : ShaderInput {
  void apply(TextureShader& shader) override {
    const ShaderComponentPtr last = shader.getComponents().back();
    const auto blend = std::make_shared<AlphaBlend>();
    last->addComponent(blend);
    const auto port = shader.getFragmentComponent()->exposePort(
        last->exposePort(find_value(kFactorPort, *blend, PortList::kInputs, 0)));
    port->setVariable(makeUniformVariable(kFactorPort, "u_Tint", 0));
    shader.setFragmentOutput(find_value(kColorPort, *last, PortList::kOutputs, 0));
  }
};

TEST_F(MaterialTest, FloatUniformsUpdateInPlaceSoCopiesSeeTheNewValue) {
  testsupport::OffscreenTarget target(2, 2);
  Material material(context);
  auto shader = std::make_shared<TextureShader>(*material.getShader());
  shader->setVariable("Tint", std::make_shared<TintInput>());
  material.setShader(shader);
  material.setUniformMatrix("u_MVPMatrix", glm::mat4(1.0f));
  material.setSamplerTexture(0, texture(200, 200, 200));
  material.setUniformFloat("u_Tint", 1.0f);
  Material copy(material);
  material.setUniformFloat("u_Tint", 0.5f);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  draw(copy, quad());
  EXPECT_NEAR(readPixel(1, 1).r, 100, 2);
  // A matrix setter replaces only its own entry: moving the copy's quad away leaves the
  // original drawing.
  copy.setUniformMatrix("u_MVPMatrix", glm::mat4(0.0f));
  glClear(GL_COLOR_BUFFER_BIT);
  draw(copy, quad());
  EXPECT_EQ(readPixel(1, 1).r, 0);
  draw(material, quad());
  EXPECT_NEAR(readPixel(1, 1).r, 100, 2);
}

TEST_F(MaterialTest, UnbindingGeometryThatWasNeverBoundThrows) {
  testsupport::OffscreenTarget target(2, 2);
  Material material(context);
  const auto data = quad();
  material.makeCurrent({});
  try {
    material.unbindRenderData(data);
    FAIL();
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "cannot unbind non-bound data");
  }
  material.doneCurrent();
}

}  // namespace
}  // namespace plimo::renderer
