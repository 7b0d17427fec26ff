// Runs effect_demo on its package and reads the PNG it wrote: the camera colour in the corner and,
// over the box face, the image's texels half over the camera, as the script's fade leaves them
// after 100 ms.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/files/ProgramOutput.h"
#include "testing/files/TempDir.h"
#include "testing/gl/PngFile.h"

namespace {

constexpr int kCamera[3] = {40, 80, 160};

const uint8_t* pixelAt(const std::vector<uint8_t>& pixels, int width, int x, int y) {
  return pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
}

TEST(EffectDemoTest, TheLastFrameShowsTheCameraAndTheHalfFadedBox) {
  testsupport::TempDir folder("effect-demo");
  const std::string output = folder.file("effect.png");
  const std::string command =
      std::string("'") + EFFECT_DEMO + "' '" + EFFECT_DEMO_PACKAGE + "' '" + output + "'";
  std::string line;
  ASSERT_TRUE(testsupport::firstLineOfProgram(command, line)) << command;
  EXPECT_EQ(line, output + "\n");

  std::vector<uint8_t> picture;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(testsupport::readPng(output, picture, width, height));
  const uint8_t* corner = pixelAt(picture, width, 2, 2);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(corner[c], kCamera[c], 2) << "channel " << c;

  // The face towards the camera is the model's back face, turned by pi about y: u over [0, 1]
  // across it, so the whole image shows, turned by a half turn. Its square is where the picture
  // differs from the camera.
  int left = width;
  int top = height;
  int right = -1;
  int bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* pixel = pixelAt(picture, width, x, y);
      bool camera = true;
      for (int c = 0; c < 3; ++c) camera = camera && std::abs(pixel[c] - kCamera[c]) <= 6;
      if (camera) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  ASSERT_GT(right - left, width / 4);
  ASSERT_GT(bottom - top, height / 4);

  std::vector<uint8_t> texture;
  int textureWidth = 0;
  int textureHeight = 0;
  ASSERT_TRUE(testsupport::readPng(std::string(EFFECT_DEMO_PACKAGE) + "/CesiumLogoFlat.png",
                                   texture, textureWidth, textureHeight));
  // Texels whose neighbourhood has one colour, so filtering cannot blur them.
  auto uniformAround = [&](int tx, int ty) {
    constexpr int kReach = 4;
    if (tx < kReach || ty < kReach || tx >= textureWidth - kReach || ty >= textureHeight - kReach) {
      return false;
    }
    const uint8_t* centre = pixelAt(texture, textureWidth, tx, ty);
    for (int dy = -kReach; dy <= kReach; ++dy) {
      for (int dx = -kReach; dx <= kReach; ++dx) {
        const uint8_t* other = pixelAt(texture, textureWidth, tx + dx, ty + dy);
        for (int c = 0; c < 4; ++c) {
          if (other[c] != centre[c]) return false;
        }
      }
    }
    return true;
  };
  constexpr int kGrid = 12;
  std::set<std::array<uint8_t, 3>> colours;
  int compared = 0;
  for (int gy = 1; gy < kGrid; ++gy) {
    for (int gx = 1; gx < kGrid; ++gx) {
      const int x = left + (right - left) * gx / kGrid;
      const int y = top + (bottom - top) * gy / kGrid;
      const double fx = (x + 0.5 - left) / (right - left + 1);
      const double fy = (y + 0.5 - top) / (bottom - top + 1);
      // The half turn: the face's right and bottom show the image's left and top.
      const int tx = static_cast<int>((1.0 - fx) * textureWidth);
      const int ty = static_cast<int>((1.0 - fy) * textureHeight);
      if (!uniformAround(tx, ty)) continue;
      const uint8_t* texel = pixelAt(texture, textureWidth, tx, ty);
      const uint8_t* shown = pixelAt(picture, width, x, y);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(shown[c], (texel[c] + kCamera[c]) / 2.0, 2)
            << "channel " << c << " at " << x << ", " << y << " (texel " << tx << ", " << ty << ")";
      }
      colours.insert({texel[0], texel[1], texel[2]});
      ++compared;
    }
  }
  // The sky, the hills and the border at least: a flat colour cannot pass.
  EXPECT_GE(colours.size(), 3u);
  EXPECT_GE(compared, 20);
}

}  // namespace
