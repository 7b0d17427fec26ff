// The built-in material inputs drawn through a material on the real GL ES 2.0 context: each
// composes, compiles and links, and its pixels read back are GL's blend of a known texel over a
// known background, the alpha test, plain and multiplied colours and the colour paint.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "effects-framework/renderer/shader/MaterialInputs.h"
#include "effects-framework/scene/rendershape/MeshShape.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/Geometry.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::scene {
namespace {

using namespace plimo::renderer;
using testsupport::readPixel;
using testsupport::Rgba;

constexpr int kSize = 4;
// A mid grey leaves room both ways, so a blend that lightens and one that darkens each show.
constexpr uint8_t kBackground = 100;

class MaterialInputsDrawTest : public testsupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    // The base class has to set up first, since creating the target and clearing it are GL work.
    target = std::make_unique<testsupport::OffscreenTarget>(kSize, kSize);
    clear();
  }

  void TearDown() override {
    // Released by hand before the base tears down; left to the destructor, the target would
    // outlive that step.
    target.reset();
    RendererTest::TearDown();
  }

  // Blending depends on what the target already holds, so tests that draw more than once clear it
  // before the next draw.
  void clear() {
    glClearColor(kBackground / 255.0f, kBackground / 255.0f, kBackground / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  // One texel covers the whole quad, so every texture coordinate gives the same colour. `pixels`
  // and `storage` both end with this function, which is why the upload happens before it returns.
  std::shared_ptr<Texture> texture(Rgba c) {
    const uint8_t pixels[] = {c.r, c.g, c.b, c.a};
    auto result = std::make_shared<Texture>(context);
    InPlaceImageTextureStorage storage(context, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 1, 1, pixels,
                                       false);
    storage.loadTexture(*result);
    return result;
  }

  // A full-target quad whose material's shader has `input` as "base".
  std::shared_ptr<MeshShape> quad(std::shared_ptr<ShaderInput> input,
                                  std::vector<std::shared_ptr<Texture>> textures) {
    auto shape = std::make_shared<MeshShape>(context, Config{});
    shape->setRenderData(
        testsupport::makeGeometry(context, 0, {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0},
                                  {0, 1, 2, 0, 2, 3}, 3, true, {0, 0, 1, 0, 1, 1, 0, 1}));
    auto shader = std::make_shared<TextureShader>();
    shader->setVariable("base", std::move(input));
    shape->getMaterial()->setShader(shader);
    // A texture's place in the list is its sampler slot, the number that inputs taking a slot
    // refer to.
    for (size_t i = 0; i < textures.size(); ++i) {
      shape->getMaterial()->setSamplerTexture(static_cast<int>(i), textures[i]);
    }
    return shape;
  }

  // The quad has one colour throughout, so a single pixel stands for the whole draw. Reports are
  // cleared once they have been turned into failures, so that a later draw does not repeat them.
  Rgba draw(MeshShape& shape) {
    const TransformParams transform;
    const RenderParams params;
    shape.draw(DrawParams(view, transform, params, kMainPass));
    for (const auto& report : shaderLogger.reports) ADD_FAILURE() << report.message;
    shaderLogger.reports.clear();
    return readPixel(1, 1);
  }

  ViewParams view;
  std::unique_ptr<testsupport::OffscreenTarget> target;
};

double unit(uint8_t v) { return v / 255.0; }

TEST_F(MaterialInputsDrawTest, EachBlendModeGivesGlsBlendOfAHalfTransparentTexel) {
  const Rgba texel{200, 60, 20, 128};
  const double a = unit(texel.a);
  const double dst = unit(kBackground);
  struct Row {
    const char* name;
    std::function<std::shared_ptr<ShaderInput>()> make;
    std::function<double(double)> blend;  // of one source channel over the background
  };
  // With a = 128/255, about 0.502, and red 200 over grey 100, the alpha row gives 100.4 + 49.8, so
  // 150. The subtract row falls just below zero and is held at 0. The screen row weakens the
  // background by the plain s, not by s x a, and gives 122.
  const Row rows[] = {
      {"alpha", [] { return std::make_shared<AlphaTextureInput>(); },
       [&](double s) { return s * a + dst * (1 - a); }},
      {"replace", [] { return std::make_shared<ReplaceTextureInput>(); },
       [](double s) { return s; }},
      {"add", [] { return std::make_shared<AddTextureInput>(); },
       [&](double s) { return std::min(1.0, s * a + dst); }},
      {"subtract", [] { return std::make_shared<SubtractTextureInput>(); },
       [&](double s) { return std::max(0.0, dst - s * a); }},
      // The premultiplied colour scales the destination: (s a) d + d (1 - a).
      {"multiply", [] { return std::make_shared<MultiplyTextureInput>(); },
       [&](double s) { return s * a * dst + dst * (1 - a); }},
      {"screen", [] { return std::make_shared<ScreenTextureInput>(); },
       [&](double s) { return s * a + dst * (1 - s); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    clear();
    auto shape = quad(row.make(), {texture(texel)});
    const Rgba got = draw(*shape);
    // The program is looked up after the draw, so the check covers the one that the draw used.
    ASSERT_NE(shape->getMaterial()->getShaderProgram(), nullptr);
    EXPECT_TRUE(shape->getMaterial()->getShaderProgram()->isLinked());
    const auto expect = [&](uint8_t s) {
      return static_cast<uint8_t>(std::lround(row.blend(unit(s)) * 255));
    };
    // The pixel's own alpha is put into the expected colour, so only red, green and blue are
    // compared.
    EXPECT_TRUE(got.near(Rgba{expect(texel.r), expect(texel.g), expect(texel.b), got.a}, 2)) << got;
  }
}

TEST_F(MaterialInputsDrawTest, AlphaTestAtZeroDiscardsOnlyTransparentTexels) {
  // Alpha 0 must leave the cleared background, while alpha 1 must already pass. The replace input
  // then writes the full 250, because it does not weight the colour by alpha.
  for (const uint8_t alpha : {0, 1, 255}) {
    SCOPED_TRACE(alpha);
    clear();
    auto shape = quad(std::make_shared<ReplaceTextureInput>(), {texture({250, 0, 0, alpha})});
    shape->getMaterial()->getShader()->setVariable("AlphaTest",
                                                   std::make_shared<AlphaTestInput>(0.0f));
    const Rgba got = draw(*shape);
    if (alpha == 0) {
      EXPECT_EQ(got, (Rgba{kBackground, kBackground, kBackground, 255}));
    } else {
      EXPECT_EQ(got.r, 250);
    }
  }
}

TEST_F(MaterialInputsDrawTest, ConstantAndMultipliedColours) {
  auto constant = quad(std::make_shared<ConstantColorInput>(0.2f, 0.4f, 0.6f, 1.0f),
                       {texture({255, 255, 255, 255})});
  // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153.
  EXPECT_TRUE(draw(*constant).near(Rgba{51, 102, 153, 255}, 1));

  // Sampler 0 times slot 1's rgb; the base blends it opaque.
  clear();
  // Per channel: 200 x 128 / 255 is 100, 100 x 255 / 255 is 100 and 255 x 64 / 255 is 64. Slot 1's
  // alpha of 10 must not count: blending by it would leave blue near the background's 100.
  auto multiplied = quad(std::make_shared<MultiplyColorInput>(1),
                         {texture({200, 100, 255, 255}), texture({128, 255, 64, 10})});
  EXPECT_TRUE(draw(*multiplied).near(Rgba{100, 100, 64, 255}, 2));
}

TEST_F(MaterialInputsDrawTest, SphericalReflectionNeedsItsSamplerSlot) {
  auto linked =
      quad(std::make_shared<SphericalReflectionInput>(2),
           {texture({10, 10, 10, 255}), texture({20, 20, 20, 255}), texture({30, 30, 30, 255})});
  // Composes and links without drawing, so the shader reports are collected here and not by
  // `draw`.
  linked->getMaterial()->rebuildShaderProgram();
  for (const auto& report : shaderLogger.reports) ADD_FAILURE() << report.message;
  EXPECT_TRUE(linked->getMaterial()->getShaderProgram()->isLinked());

  // Two textures fill slots 0 and 1 only, while the input asks for slot 2. Composition has to stop
  // with an exception.
  auto missing = quad(std::make_shared<SphericalReflectionInput>(2),
                      {texture({10, 10, 10, 255}), texture({20, 20, 20, 255})});
  // Caught by hand because the message is compared as well as the type; reaching the line after
  // the rebuild is itself a failure.
  try {
    missing->getMaterial()->rebuildShaderProgram();
    ADD_FAILURE() << "composed without slot 2";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Component::find_value failed");
  }
}

TEST_F(MaterialInputsDrawTest, ColourPaintWithoutBackgroundInfluenceIgnoresTheCamera) {
  // Chosen low enough that 1.5 times each channel stays below 255, so clamping cannot hide a wrong
  // factor.
  const Rgba paint{100, 50, 20, 255};
  // Black, white and a mixed colour must all give the same pixel, so any share of sampler 0 in the
  // result would show.
  for (const Rgba camera : {Rgba{0, 0, 0, 255}, Rgba{255, 255, 255, 255}, Rgba{30, 200, 90, 255}}) {
    SCOPED_TRACE(::testing::PrintToString(camera));
    clear();
    auto shape = quad(std::make_shared<ColorPaintInput>(), {texture(camera), texture(paint)});
    Material& material = *shape->getMaterial();
    material.setUniformFloat("u_Brightness", 1.5f);
    material.setUniformFloat("u_BackgroundInfluence", 0.0f);
    // The factor is 2 x face brightness x brightness, so 0.5 is the neutral face brightness and
    // `u_Brightness` alone sets the 1.5.
    material.setUniformFloat("u_FaceBrightness", 0.5f);
    // 2 x 0.5 x 1.5 = 1.5 times the paint.
    EXPECT_TRUE(draw(*shape).near(Rgba{150, 75, 30, 255}, 2));
  }
}

}  // namespace
}  // namespace plimo::scene
