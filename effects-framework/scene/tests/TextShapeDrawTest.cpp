// The text shape drawn on the real GL ES 2.0 context with the real atlas and rasteriser: nothing
// until the atlas answers, then glyph coverage read back where the glyph lies; one request per
// text change; the extension string asked once per context.
#include <gtest/gtest.h>
#include <omnil/executor/ManualSerialExecutor.h>

#include "effects-framework/scene/DrawCollector.h"
#include "effects-framework/scene/HitTest.h"
#include "effects-framework/scene/rendershape/TextShape.h"
#include "effects-framework/scene/ui/tests/Fonts.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/Geometry.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::scene {
namespace {

using testsupport::readPixel;
using testsupport::Rgba;
using velkor::mobile::omnil::executor::ManualSerialExecutor;

constexpr int kSize = 64;
// Glyphs are drawn with a red texture over this blue, so red rises and blue falls with coverage,
// and one pixel read shows how much of it a glyph covers.
const Rgba kBackground{0, 0, 255, 255};

// Glyph work waits in a manual executor, so each test chooses when the atlas answers. The order is
// setText, a draw that requests the glyphs, run() on the executor, update() on the atlas, then a
// draw that shows them.
class TextShapeDrawTest : public testsupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    target_ = std::make_unique<testsupport::OffscreenTarget>(kSize, kSize);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    atlas_ =
        std::make_shared<text::GlyphAtlas>(context, plimo::shared_ref<wemble::Executor>(executor_));
    shape_ = std::make_shared<TextShape>(context, renderer::Config{}, atlas_);
    auto material = std::make_shared<renderer::Material>(context);
    material->setSamplerTexture(0, testsupport::solidTexture(context, 255, 0, 0));
    shape_->setMaterial(material);
    params_.fontSize = 1.5f;  // clip-space units per font line
  }
  void TearDown() override {
    // The shape was built with the atlas, so it is released first, and both go before the target
    // and the base tear-down.
    shape_.reset();
    atlas_.reset();
    target_.reset();
    for (const auto& report : shaderLogger.reports) ADD_FAILURE() << report.message;
    RendererTest::TearDown();
  }
  void draw() {
    const TransformParams transform;
    const renderer::RenderParams renderParams;
    // DrawParams keeps references: everything it names outlives it.
    const DrawParams params(view_, transform, renderParams, kMainPass);
    shape_->draw(params);
  }
  // The clip-space point of layout position (x, y) of the first line, in pixels.
  static glm::ivec2 pixelOf(float x, float y) {
    // Clip -1 to 1 spans the 64 pixels: x = -0.5 gives 0.5 * 0.5 * 64 = 16. The cast drops the
    // fraction, which picks the pixel containing the point.
    return {static_cast<int>((x + 1) * 0.5f * kSize), static_cast<int>((y + 1) * 0.5f * kSize)};
  }

  std::shared_ptr<ManualSerialExecutor> executor_ = std::make_shared<ManualSerialExecutor>();
  std::shared_ptr<text::GlyphAtlas> atlas_;
  std::shared_ptr<TextShape> shape_;
  text::TextLayoutParams params_;
  ViewParams view_;
  std::unique_ptr<testsupport::OffscreenTarget> target_;
  std::shared_ptr<Font> font_ = testfonts::dejavuSans();
};

TEST_F(TextShapeDrawTest, NothingUntilTheAtlasAnswersThenTheGlyphsCoverage) {
  draw();
  EXPECT_EQ(shape_->getIndexCount(), 0);
  shape_->setText(font_, "I", params_);
  shape_->setOrigin({-0.5f, 0.5f});
  draw();
  EXPECT_EQ(shape_->getIndexCount(), 0);
  // The draw, not setText, has queued the one glyph, and with no quads yet the background stays
  // whole.
  EXPECT_EQ(executor_->pendingCount(), 1u);
  EXPECT_EQ(readPixel(kSize / 2, kSize / 2), kBackground);

  executor_->run();
  atlas_->update();
  draw();
  // One glyph is one quad of two triangles, hence 6 indices. The checks below read the first line,
  // word and glyph, so the test stops here if there is none.
  ASSERT_EQ(shape_->getIndexCount(), 6);
  // The glyph's box in clip space: the pen starts at the origin plus the line's offset.
  const text::TextLayout& layout = shape_->getLayout();
  const text::Line& line = layout.lines()[0];
  const math::Box2& b = line.words[0].glyphs[0].glyph.bounds;
  const float s = layout.scale();
  const float left = -0.5f + s * (line.offset.x + b.minX);
  const float right = left + s * b.width();
  // The line's offset counts downwards and is subtracted, while the glyph's own bounds count
  // upwards from the baseline and are added. Both are in layout units until multiplied by the
  // scale.
  const float bottom = 0.5f - s * line.offset.y + s * b.minY;
  const float top = bottom + s * b.height();
  const glm::ivec2 middle = pixelOf((left + right) / 2, (bottom + top) / 2);
  const Rgba inside = readPixel(middle.x, middle.y);
  // The limits leave room for coverage slightly short of full, since the bar is narrow and its
  // edges are smoothed.
  EXPECT_GT(inside.r, 200) << inside;
  EXPECT_LT(inside.b, 60) << inside;
  // Beside the bar, inside its quad's margin or not, nothing is written.
  const glm::ivec2 beside = pixelOf(right + 0.15f, (bottom + top) / 2);
  // 0.15 in clip space is 4.8 of the 64 pixels, enough to be clear of the smoothed edge.
  EXPECT_EQ(readPixel(beside.x, beside.y), kBackground);
  EXPECT_EQ(readPixel(2, 2), kBackground);

  // The quads stay while a new text waits for its glyphs.
  shape_->setText(font_, "W", params_);
  draw();
  EXPECT_EQ(shape_->getIndexCount(), 6);
  EXPECT_EQ(executor_->pendingCount(), 1u);
}

TEST_F(TextShapeDrawTest, EmptyAndBlankTextsDrawNothingAndAnEmptyMaterialIsRefused) {
  for (const char* text : {"", "   "}) {
    shape_->setText(font_, text, params_);
    draw();
    // Spaces have no outline to rasterise, so a blank text queues no work, just like an empty one.
    EXPECT_EQ(executor_->pendingCount(), 0u) << '"' << text << '"';
    EXPECT_EQ(shape_->getIndexCount(), 0) << '"' << text << '"';
  }
  // Counts the pixels of the whole target that differ from the background, so a stray mark
  // anywhere is noticed.
  const auto written = [] {
    int count = 0;
    for (const Rgba& pixel : testsupport::readPixels(0, 0, kSize, kSize))
      count += pixel != kBackground;
    return count;
  };
  EXPECT_EQ(written(), 0);

  const renderer::TextureShader* shader = shape_->getMaterial()->getShader();
  testsupport::SoftErrorRecorder softErrors;
  shape_->setMaterial(nullptr);
  EXPECT_EQ(softErrors.count(), 1u);
  // Comparing the shader's address shows that the refused null left the very same shader in place,
  // not a new one of the same kind.
  EXPECT_EQ(shape_->getMaterial()->getShader(), shader);
  // Still the distance-field material: a glyph draws as before.
  shape_->setText(font_, "I", params_);
  draw();
  executor_->run();
  atlas_->update();
  draw();
  EXPECT_EQ(shape_->getIndexCount(), 6);
  EXPECT_GT(written(), 0);
}

TEST_F(TextShapeDrawTest, GlyphQuadsAreHitAndResolvedLikeMeshes) {
  shape_->setText(font_, "I", params_);
  shape_->setRenderingOrder(7);
  draw();
  executor_->run();
  atlas_->update();
  draw();
  const math::Box3 box = shape_->getBoundingBox();
  ASSERT_LT(box.min.x, box.max.x);
  auto node = std::make_shared<Node>();
  node->shape = shape_;
  const glm::vec3 centre = (box.min + box.max) * 0.5f;
  // The ray starts one unit in front of the flat quad's centre and points straight at it, so the
  // hit distance is exactly 1.
  HitTestVisitor onGlyph(logger, centre + glm::vec3(0, 0, 1), {0, 0, -1}, {0, 0});
  ASSERT_TRUE(onGlyph.visit(*node));
  const std::vector<Hit> hits = onGlyph.takeHitsByDistance();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_FLOAT_EQ(hits[0].distance, 1.0f);
  EXPECT_EQ(hits[0].renderData, shape_->getRenderData());
  HitTestVisitor beside(logger, glm::vec3(box.max.x + 0.5f, centre.y, 1), {0, 0, -1}, {0, 0});
  beside.visit(*node);
  EXPECT_TRUE(beside.takeHitsByDistance().empty());
  EXPECT_EQ(resolveRenderParams(*shape_).getSortKey(), 7);
}

TEST_F(TextShapeDrawTest, TwoTextChangesBeforeADrawMakeOneRequest) {
  shape_->setText(font_, "ab", params_);
  shape_->setText(font_, "cd", params_);
  draw();
  // Work is queued per glyph: two jobs for "cd". Had "ab" been requested as well there would be
  // four, and 'a' would have a region below.
  EXPECT_EQ(executor_->pendingCount(), 2u);
  executor_->run();
  atlas_->update();
  const auto glyph = [&](char c) {
    return Font::getGlyph(font_, FT_Get_Char_Index(font_->face(), c));
  };
  EXPECT_TRUE(atlas_->hasRegion(glyph('c')));
  EXPECT_TRUE(atlas_->hasRegion(glyph('d')));
  EXPECT_FALSE(atlas_->hasRegion(glyph('a')));
  draw();
  EXPECT_EQ(shape_->getIndexCount(), 12);
}

TEST_F(TextShapeDrawTest, ExtensionStringIsReadOncePerContext) {
  testsupport::GlRecorder recorder;
  plimo::gl::GlContext fresh;
  renderer::RenderContext freshContext(fresh, logger, &shaderLogger);
  const TransformParams transform;
  const renderer::RenderParams renderParams;
  // Both shapes share the fresh context and draw twice. Reading the string per shape would give 2
  // and per draw 4, so a count of 1 means it is kept with the context.
  for (int i = 0; i < 2; ++i) {
    auto other = std::make_shared<TextShape>(freshContext, renderer::Config{}, atlas_);
    other->setMaterial(std::make_shared<renderer::Material>(freshContext));
    other->setText(font_, "I", params_);
    other->draw(DrawParams(view_, transform, renderParams, kMainPass));
    executor_->run();
    atlas_->update();
    other->draw(DrawParams(view_, transform, renderParams, kMainPass));
  }
  int reads = 0;
  for (const auto& call : recorder.calls()) reads += call.name == "glGetString";
  EXPECT_EQ(reads, 1);
  ASSERT_NE(fresh.extensions, nullptr);
}

}  // namespace
}  // namespace plimo::scene
