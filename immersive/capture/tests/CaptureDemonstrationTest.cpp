// The scripted capture on the real GL ES 2.0 context: the swept band is painted into the
// panorama (and nothing while the turn is too fast), the globe turns with the phone, and the
// viewfinder frame turns red once the turn is faster than 96 degrees a second. The screen of the
// last frame before state 18 goes to a PNG file whose path the test prints.
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "immersive/capture/ImmersiveCapturePresenter.h"
#include "immersive/capture/tests/ScriptedCapture.h"
#include "immersive/preview/ImmersivePreviewRenderer.h"
#include "immersive/preview/tests/PreviewTestSupport.h"
#include "testing/gl/EglContext.h"
#include "testing/gl/Pixels.h"
#include "testing/gl/PngFile.h"

namespace immersive::capture {
namespace {

using ::testsupport::readPixels;
using ::testsupport::Rgba;

constexpr int kWidth = 180;
constexpr int kHeight = 320;
constexpr int kPanorama = 256;
constexpr Rgba kCameraBlue{0, 0, 255, 255};

struct Band {
  int first = -1, last = -1;
};

// The panorama columns that hold the camera's colour.
Band paintedColumns(const std::vector<Rgba>& panorama) {
  Band band;
  for (int x = 0; x < kPanorama; ++x) {
    for (int y = 0; y < kPanorama; ++y) {
      if (panorama[y * kPanorama + x] == kCameraBlue) {
        if (band.first < 0) band.first = x;
        band.last = x;
        break;
      }
    }
  }
  return band;
}

class CaptureDemonstrationTest : public ::testsupport::GlTest {
 protected:
  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GlTest::TearDown();
  }
};

TEST_F(CaptureDemonstrationTest, AScriptedCapturePaintsTurnsAndWarns) {
  ::testsupport::OffscreenTarget screen(kWidth, kHeight);
  ImmersiveCapturePresenter presenter;
  presenter.setSettings(57, kPanorama);
  presenter.setTextureForTarget(
      preview::testsupport::solidTexture(presenter.renderContext(), 0, 0, 255), 33, 81);

  std::vector<Band> bands;
  std::vector<std::vector<Rgba>> panoramas;
  std::vector<float> globeYaw;
  std::vector<int> redFramePixels, whiteFramePixels;
  bool pngWritten = false;
  testsupport::runScriptedCapture(
      presenter, kWidth, kHeight, [&] { screen.bind(); },
      [&](const testsupport::ScriptedFrame& frame) {
        preview::ImmersivePreviewRenderer& renderer = *presenter.renderer();
        globeYaw.push_back(renderer.storedState().globeAngles[1]);
        if (frame.index + 1 == testsupport::kScriptFrames) {
          pngWritten = ::testsupport::writeFramebufferPng(CAPTURE_PNG, kWidth, kHeight);
        }
        renderer.panoramaTarget()->bind();
        panoramas.push_back(readPixels(0, 0, kPanorama, kPanorama));
        bands.push_back(paintedColumns(panoramas.back()));
        renderer.overlayTarget()->bind();
        int red = 0, white = 0;
        for (const Rgba& p : readPixels(0, 0, 360, 720)) {
          red += p.near(Rgba{255, 102, 102, 255}, 2);
          white += p == Rgba{255, 255, 255, 255};
        }
        redFramePixels.push_back(red);
        whiteFramePixels.push_back(white);
        screen.bind();
      });
  ASSERT_EQ(bands.size(), static_cast<size_t>(testsupport::kScriptFrames));
  EXPECT_FALSE(presenter.renderer()->isCaptureActive());

  // The first frame paints the camera's view about the middle of the panorama.
  ASSERT_GE(bands[0].first, 0);
  EXPECT_LT(bands[0].first, kPanorama / 2);
  EXPECT_GT(bands[0].last, kPanorama / 2);
  // Turning widens the band towards the turn, never losing what was painted.
  const int slowEnd = testsupport::kSlowFrames - 1;
  EXPECT_LE(bands[slowEnd].first, bands[0].first - 20);
  EXPECT_EQ(bands[slowEnd].last, bands[0].last);
  for (size_t i = 1; i < bands.size(); ++i) EXPECT_LE(bands[i].first, bands[i - 1].first) << i;
  // Nothing is painted while too fast, and the far side stays unpainted.
  EXPECT_TRUE(panoramas.back() == panoramas[slowEnd]);
  EXPECT_GT(bands.back().first, 16);
  EXPECT_LT(bands.back().last, kPanorama - 16);

  // With smoothing 0.5 the globe follows half of each frame's turn, fast frames included.
  for (size_t i = 0; i < globeYaw.size(); i += 10) {
    double yaw = 0;
    for (size_t k = 1; k <= i; ++k) {
      yaw += (k < testsupport::kSlowFrames ? testsupport::kSlowSpeed : testsupport::kFastSpeed) /
             testsupport::kFramesPerSecond;
    }
    EXPECT_NEAR(globeYaw[i], -yaw * 57.29578 / 2, 0.5) << i;
  }
  EXPECT_LT(globeYaw.back(), -70.0f);

  // The frame is white while slow and red (1, 0.4, 0.4) from the first fast frame on.
  for (size_t i = 0; i < redFramePixels.size(); ++i) {
    const bool fast = static_cast<int>(i) >= testsupport::kSlowFrames;
    EXPECT_EQ(redFramePixels[i] > 0, fast) << i;
    EXPECT_EQ(whiteFramePixels[i] > 0, !fast) << i;
  }

  ASSERT_TRUE(pngWritten) << CAPTURE_PNG;
  std::printf("scripted capture screen: %s\n", CAPTURE_PNG);
}

}  // namespace
}  // namespace immersive::capture
