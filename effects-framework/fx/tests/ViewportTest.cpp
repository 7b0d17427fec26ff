// Viewports drawing into a framebuffer object: the camera image of each preview mode, the clear
// colours, the processor switch, face landmarks, hit tests and the visibility filter, read back
// as pixels.
#include <gtest/gtest.h>

#include "effects-framework/fx/tests/EngineFixture.h"

namespace plimo::fx::enginetest {
namespace {

using testsupport::Rgba;

class ViewportTest : public EngineTest {
 protected:
  void loadPlane() {
    package_.writeImage("red.png", 4, 4, Rgba{255, 0, 0, 255});
    load(document(kPlaneScene));
    ASSERT_NE(session_->currentEffect(), nullptr) << soft_.count();
  }
};

TEST_F(ViewportTest, AFullscreenViewportShowsTheCameraAndThePlane) {
  loadPlane();
  frame(0);
  EXPECT_TRUE(corner().near(kCameraColour, 2)) << corner();
  EXPECT_TRUE(centre().near(Rgba{255, 0, 0, 255}, 2)) << centre();
}

}  // namespace
}  // namespace plimo::fx::enginetest
