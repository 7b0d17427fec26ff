// Glyph quads without GL: the margin around a glyph, the coordinate sets of a quad, the index
// pattern, runs without glyphs, and a text longer than 16-bit indices reach.
#include <cstring>

#include <gtest/gtest.h>

#include "effects-framework/scene/rendershape/GlyphQuadBuilder.h"
#include "effects-framework/scene/ui/text/GlyphTables.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::scene {
namespace {

using renderer::LayoutField;

// Needs no current GL context: the tests read the CPU-side bytes of the streams.
class GlyphQuadBuilderTest : public ::testing::Test {
 protected:
  // The builder writes into `*data_` and `box_`, and the tests read the results from there. Both
  // members are declared before `builder_`, so they are destroyed after it.
  GlyphQuadBuilderTest() {
    data_ = GlyphQuadBuilder::createRenderData(context_, false);
    builder_ = std::make_unique<GlyphQuadBuilder>(*data_, box_);
  }
  // Copies the raw bytes of one stream out as floats. A semantic the layout lacks makes `at` throw
  // `std::out_of_range`.
  std::vector<float> floats(LayoutField::Semantic semantic) const {
    const auto& bytes = data_->vertexStreams.at(semantic).getData();
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
  }
  // Indices are two bytes each, hence half as many values as bytes.
  std::vector<uint16_t> indices() const {
    const auto& bytes = data_->indexStream->getData();
    std::vector<uint16_t> values(bytes.size() / 2);
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
  }

  testsupport::RecordingLogger logger_;
  plimo::gl::GlContext gl_;
  renderer::RenderContext context_{gl_, logger_};
  std::unique_ptr<renderer::RenderData> data_;
  math::Box3 box_ = math::Box3::empty();
  std::unique_ptr<GlyphQuadBuilder> builder_;
};

TEST_F(GlyphQuadBuilderTest, QuadGrowsByTheMarginOfItsLargerSide) {
  // `addGlyphQuad` fills slots that already exist, so room for one quad is made first: four
  // vertices and six indices. `build` is called below without this step.
  for (auto& [semantic, stream] : data_->vertexStreams) stream.resize(4);
  data_->indexStream->resize(6);
  text::ShapedGlyph glyph;
  glyph.glyph.bounds = {0, 0, 10, 20};
  // The margin is 0.1 x 20, the larger side, and applies to both axes: x runs from -2 to 12 and y
  // from -2 to 22. `box_` takes the bounds without the margin.
  builder_->addGlyphQuad(0, 0, glyph, glm::vec4(0.1f, 0.2f, 0.3f, 0.4f), 0.1f);
  EXPECT_EQ(floats(LayoutField::kPosition),
            (std::vector<float>{-2, -2, 0, 12, -2, 0, 12, 22, 0, -2, 22, 0}));
  // The vector holds two opposite corners, (0.1, 0.2) and (0.3, 0.4), spread over the vertices in
  // the same order as the positions.
  EXPECT_EQ(floats(LayoutField::kTexCoords3),
            (std::vector<float>{0.1f, 0.2f, 0.3f, 0.2f, 0.3f, 0.4f, 0.1f, 0.4f}));
  EXPECT_EQ(indices(), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(box_.min, glm::vec3(0, 0, 0));
  EXPECT_EQ(box_.max, glm::vec3(10, 20, 0));
}

TEST_F(GlyphQuadBuilderTest, TwoGlyphsMakeTwoQuadsAndBlanksOnlyMoveThePen) {
  const std::shared_ptr<Font> font = Font::createEmpty(Font::newLibrary());
  text::TextLayoutParams params;
  params.fontSize = static_cast<float>(font->face()->height) / 64;  // scale 1
  const text::TextLayout layout(font, "a b", params);
  ASSERT_EQ(layout.glyphCount(), 2);
  const text::GlyphAtlasRef ref({}, 48, nullptr, nullptr);
  // The return value is the number of indices: the space yields no quad, so 2 glyphs x 6.
  EXPECT_EQ(builder_->build(5, 100, layout, ref), 12);
  EXPECT_EQ(data_->vertexCount, 8);
  EXPECT_EQ(data_->indexCount, 12);
  EXPECT_EQ(indices(), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
  // The second box starts after the first glyph's and the space's advances (543 + 276).
  const std::vector<float> positions = floats(LayoutField::kPosition);
  // Positions have three floats per vertex, so element 12 is the x of vertex 4, the first corner
  // of the second quad. The difference cancels the pen start of 5.
  EXPECT_NEAR(positions[12] - positions[0], (543.0f + 276.0f) / 64, 1e-4);
  // Box coordinates: (0, 0) at the text box's top-left, growing right and down.
  const std::vector<float> box = floats(LayoutField::kTexCoords0);
  EXPECT_NEAR(box[0], (positions[0] - 5) / layout.width(), 1e-5);
  EXPECT_NEAR(box[1], (100 - positions[1]) / layout.height(), 1e-5);
  // Texture coordinates have two floats per vertex: element 1 belongs to the first, lower corner
  // and element 7 to the fourth, upper one. The lower corner has the larger value because this
  // axis grows downwards.
  EXPECT_GT(box[1], box[7]);
}

TEST_F(GlyphQuadBuilderTest, TextBeyondTheIndexRangeDrawsTheFirstQuadsAndReportsOnce) {
  const std::shared_ptr<Font> font = Font::createEmpty(Font::newLibrary());
  text::TextLayoutParams params;
  params.fontSize = 10;
  const text::TextLayout layout(font, std::string(6000, 'x'), params);
  ASSERT_EQ(layout.glyphCount(), 6000);
  const text::GlyphAtlasRef ref({}, 48, nullptr, nullptr);
  testsupport::SoftErrorRecorder softErrors;
  // Text past the limit is cut off, not refused: the returned count covers exactly the quads that
  // fit.
  EXPECT_EQ(builder_->build(0, 0, layout, ref), GlyphQuadBuilder::kMaxGlyphQuads * 6);
  EXPECT_EQ(softErrors.count(), 1u);
  EXPECT_EQ(data_->vertexCount, GlyphQuadBuilder::kMaxGlyphQuads * 4);
  // A quad's index pattern ends with its fourth vertex, so the last index names the last vertex
  // kept.
  EXPECT_EQ(indices().back(), GlyphQuadBuilder::kMaxGlyphQuads * 4 - 1);
}

}  // namespace
}  // namespace plimo::scene
