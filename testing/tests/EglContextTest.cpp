/*
 * Checks that the shared context is llvmpipe's OpenGL ES, and that clears into an offscreen target
 * read back in the expected colours, whole or scissored.
 */
#include "testing/gl/EglContext.h"
#include "testing/gl/Pixels.h"

namespace testsupport {
namespace {

class EglContextTest : public GlTest {};

TEST_F(EglContextTest, IsSoftwareGlEs2) {
  const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  EXPECT_EQ(version.rfind("OpenGL ES ", 0), 0u) << version;
  EXPECT_NE(EglContext::shared().renderer().find("llvmpipe"), std::string::npos)
      << EglContext::shared().renderer();
}

TEST_F(EglContextTest, ClearReadsBackInOffscreenTarget) {
  OffscreenTarget target(8, 4);
  glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  const std::vector<Rgba> pixels = readPixels(0, 0, 8, 4);
  ASSERT_EQ(pixels.size(), 32u);
  // Green 0.5 scales to 127.5, which may be stored as 127 or 128, hence the tolerance of 1.
  for (const Rgba& pixel : pixels) EXPECT_TRUE(pixel.near({255, 128, 0, 255}, 1)) << pixel;
}

TEST_F(EglContextTest, ScissoredClearTouchesOnlyItsRectangle) {
  OffscreenTarget target(4, 4);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  // Covers x 2 to 3 in row 0 only, so (3, 0) turns blue while (1, 0) and (3, 1) stay black.
  glScissor(2, 0, 2, 1);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  EXPECT_EQ(readPixel(3, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(readPixel(1, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(readPixel(3, 1), (Rgba{0, 0, 0, 255}));
}

}  // namespace
}  // namespace testsupport
