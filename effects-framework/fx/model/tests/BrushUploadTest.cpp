// A brush canvas uploaded the way the render side does it, read back from the real GL ES 2.0
// context: a brush smaller than the least canvas still uploads the whole canvas, and a later
// frame uploads only the rectangle it painted.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/fx/model/BrushPainting.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/glrecorder/TexturedQuad.h"

namespace plimo::fx::model {
namespace {

BrushPath dot(double x, double y, double red, double blue) {
  BrushPath path;
  path.x = [x](double) { return x; };
  path.y = [y](double) { return y; };
  path.radius = [](double) { return 0.125; };
  path.red = [red](double) { return red; };
  path.blue = [blue](double) { return blue; };
  path.green = [](double) { return 0.0; };
  path.alpha = [](double) { return 1.0; };
  return path;
}

class BrushUploadTest : public testsupport::RendererTest {
 protected:
  // The texture as the quad shows it, one word per pixel like the canvas.
  static std::vector<uint32_t> shown(renderer::RenderContext& context, renderer::Texture& texture,
                                     int size) {
    testsupport::OffscreenTarget target(size, size);
    EXPECT_TRUE(testsupport::drawTexturedQuad(context, texture));
    std::vector<uint32_t> words;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const testsupport::Rgba p = testsupport::readPixel(x, y);
        words.push_back(uint32_t{p.r} | uint32_t{p.g} << 8 | uint32_t{p.b} << 16 |
                        uint32_t{p.a} << 24);
      }
    }
    return words;
  }
};

TEST_F(BrushUploadTest, ASmallBrushUploadsItsWholeCanvas) {
  BrushTexture brush;
  brush.width = brush.height = 8;
  BrushPath path;
  path.x = path.y = [](double) { return 0.5; };
  path.radius = [](double) { return 0.25; };
  path.red = path.alpha = [](double) { return 1.0; };
  path.green = path.blue = [](double) { return 0.0; };
  brush.paths.push_back(path);
  brush.drawnRanges.emplace_back();
  brush.dirty = true;
  const math::Box2i box = refreshBrushCanvas(brush, context);
  renderer::Texture texture(context);
  brush.canvas->updateTexture(texture, box);
  ASSERT_EQ(texture.getWidth(), 16);

  testsupport::OffscreenTarget target(16, 16);
  ASSERT_TRUE(testsupport::drawTexturedQuad(context, texture));
  const auto* words = reinterpret_cast<const uint32_t*>(brush.canvas->pixelBuffer().data());
  // Canvas row y is texture row y, which the quad shows with v = 0 at the bottom.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint32_t word = words[y * 16 + x];
      const testsupport::Rgba expected{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                       static_cast<uint8_t>(word >> 16),
                                       static_cast<uint8_t>(word >> 24)};
      ASSERT_EQ(testsupport::readPixel(x, y), expected) << x << ", " << y;
    }
  }
  EXPECT_EQ(testsupport::readPixel(8, 8), (testsupport::Rgba{255, 0, 0, 255}));
}

TEST_F(BrushUploadTest, ALaterFrameUploadsOnlyTheRectangleItPainted) {
  constexpr int kSize = 32;
  BrushTexture brush;
  brush.width = brush.height = kSize;
  brush.paths.push_back(dot(0.25, 0.25, 1.0, 0.0));
  brush.drawnRanges.emplace_back();
  brush.dirty = true;
  renderer::Texture texture(context);
  const math::Box2i first = refreshBrushCanvas(brush, context);
  brush.canvas->updateTexture(texture, first);

  // A second path, and a canvas word outside what it paints that no upload should carry.
  brush.paths.push_back(dot(0.75, 0.75, 0.0, 1.0));
  brush.drawnRanges.emplace_back();
  brush.dirty = true;
  auto* words = reinterpret_cast<uint32_t*>(brush.canvas->pixelBuffer().data());
  const math::Box2i box = refreshBrushCanvas(brush, context);
  ASSERT_FALSE(box.isEmpty());
  EXPECT_GE(box.minX, kSize / 2);
  EXPECT_GE(box.minY, kSize / 2);
  const std::vector<uint32_t> before(words, words + kSize * kSize);
  words[0] = 0xFFFFFFFFu;
  brush.canvas->updateTexture(texture, box);

  const std::vector<uint32_t> texels = shown(context, texture, kSize);
  EXPECT_EQ(texels, before);
  EXPECT_EQ(texels[8 * kSize + 8], 0xFF0000FFu);
  EXPECT_EQ(texels[24 * kSize + 24], 0xFFFF0000u);
  EXPECT_EQ(texels[0], 0u);
}

}  // namespace
}  // namespace plimo::fx::model
