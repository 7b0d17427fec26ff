// A brush canvas uploaded the way the render side does it, read back from the real GL ES 2.0
// context: a brush smaller than the least canvas still uploads the whole canvas.
#include <gtest/gtest.h>

#include "effects-framework/fx/model/BrushPainting.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/glrecorder/TexturedQuad.h"

namespace plimo::fx::model {
namespace {

class BrushUploadTest : public testsupport::RendererTest {};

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

}  // namespace
}  // namespace plimo::fx::model
