// Runs effect_demo on its package and reads the PNG it wrote: the camera colour in the corner and,
// at the box's centre, half the box texture over half the camera, as the script's fade leaves it
// after 100 ms.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/gl/PngFile.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCamera[3] = {40, 80, 160};

struct TempFolder {
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "effect-demo-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

const uint8_t* pixelAt(const std::vector<uint8_t>& pixels, int width, int x, int y) {
  return pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
}

TEST(EffectDemoTest, TheLastFrameShowsTheCameraAndTheHalfFadedBox) {
  TempFolder folder;
  const std::string output = (folder.path / "effect.png").string();
  const std::string command =
      std::string("'") + EFFECT_DEMO + "' '" + EFFECT_DEMO_PACKAGE + "' '" + output + "'";
  FILE* demo = popen(command.c_str(), "r");
  ASSERT_NE(demo, nullptr);
  char line[4096] = {};
  const bool printed = fgets(line, sizeof line, demo) != nullptr;
  ASSERT_EQ(pclose(demo), 0);
  ASSERT_TRUE(printed);
  EXPECT_EQ(std::string(line), output + "\n");

  std::vector<uint8_t> picture;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(testsupport::readPng(output, picture, width, height));
  const uint8_t* corner = pixelAt(picture, width, 2, 2);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(corner[c], kCamera[c], 2) << "channel " << c;

  // The face towards the camera has u from 5 to 6: clamped, it shows the texture's right column,
  // whose middle texel lands at the centre.
  std::vector<uint8_t> texture;
  int textureWidth = 0;
  int textureHeight = 0;
  ASSERT_TRUE(testsupport::readPng(std::string(EFFECT_DEMO_PACKAGE) + "/CesiumLogoFlat.png",
                                   texture, textureWidth, textureHeight));
  const uint8_t* texel = pixelAt(texture, textureWidth, textureWidth - 1, textureHeight / 2);
  const uint8_t* centre = pixelAt(picture, width, width / 2, height / 2);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(centre[c], (texel[c] + kCamera[c]) / 2.0, 2) << "channel " << c;
  }
}

}  // namespace
