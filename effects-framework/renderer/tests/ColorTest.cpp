/*
 * Checks how Color converts packed RGB and HSV to float components and back to packed words.
 * toPackedArgb puts red in bits 16 to 23 and toPackedRgba puts it in the lowest byte, with alpha
 * on top in both. Packing clamps each component to 0..1, scales it by 255 and truncates, so 0.5
 * becomes 0x7f. NaN packs as 0.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "effects-framework/renderer/Color.h"

namespace plimo::renderer {
namespace {

void expectColor(const Color& color, float r, float g, float b, float a) {
  EXPECT_NEAR(color.r(), r, 1e-6f);
  EXPECT_NEAR(color.g(), g, 1e-6f);
  EXPECT_NEAR(color.b(), b, 1e-6f);
  EXPECT_NEAR(color.a(), a, 1e-6f);
}

TEST(ColorTest, FromRgbReadsRedGreenBlueAndIgnoresTopByte) {
  expectColor(Color::fromRgb(0x00ff8000u), 1.0f, 0.50196081f, 0.0f, 1.0f);
  expectColor(Color::fromRgb(0xabff8000u), 1.0f, 0.50196081f, 0.0f, 1.0f);
}

// The step changes all three channels at once and covers their range in about 250 rounds. Because
// packing truncates, n / 255 scaled back must not land below n, or the byte would come back one
// too low.
TEST(ColorTest, PackedRgbRoundTrip) {
  for (uint32_t rgb = 0; rgb < 0x1000000u; rgb += 0x010305u) {
    const Color color = Color::fromRgb(rgb | 0x5a000000u);
    EXPECT_EQ(color.toPackedArgb(), rgb | 0xff000000u) << std::hex << rgb;
    const uint32_t rgba = color.toPackedRgba();
    EXPECT_EQ(rgba & 0xffu, (rgb >> 16) & 0xffu);
    EXPECT_EQ((rgba >> 16) & 0xffu, rgb & 0xffu);
  }
}

TEST(ColorTest, FromHsvSectors) {
  struct Case {
    float hue, saturation, value, alpha;
    float r, g, b;
  };
  // Hue counts in full turns, with a new sector every sixth. Saturation 0 gives grey whatever the
  // hue. In the last row the lowest channel is 0.8 * (1 - 0.5) = 0.4. A hue of -0.25 is not
  // wrapped to 0.75; it gives the same orange as 1/12.
  const Case cases[] = {
      {0.0f, 1, 1, 1, 1, 0, 0},
      {1.0f, 1, 1, 1, 1, 0, 0},
      {1.0f / 6, 1, 1, 1, 1, 1, 0},
      {2.0f / 6, 1, 1, 1, 0, 1, 0},
      {0.5f, 1, 1, 0.5f, 0, 1, 1},
      {4.0f / 6, 1, 1, 1, 0, 0, 1},
      {5.0f / 6, 1, 1, 1, 1, 0, 1},
      {0.25f, 0, 0.4f, 1, 0.4f, 0.4f, 0.4f},
      {1.0f / 12, 1, 1, 1, 1, 0.5f, 0},
      {-0.25f, 1, 1, 1, 1, 0.5f, 0},
      {0.5f, 0.5f, 0.8f, 1, 0.4f, 0.8f, 0.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hue " << c.hue << " saturation " << c.saturation);
    const Color color = Color::fromHsv(c.hue, c.saturation, c.value, c.alpha);
    EXPECT_NEAR(color.r(), c.r, 1e-5f);
    EXPECT_NEAR(color.g(), c.g, 1e-5f);
    EXPECT_NEAR(color.b(), c.b, 1e-5f);
    EXPECT_EQ(color.a(), c.alpha);
  }
}

TEST(ColorTest, FromHsvOfANanOrHugeHueTakesTheDefaultSector) {
  // Hues from scripts and extrapolating samplers; the sector number saturates.
  for (const float hue : {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f,
                          std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(hue);
    const Color color = Color::fromHsv(hue, 1, 0.8f, 0.5f);
    // Red equals the value and blue is 0 because the saturation is 1. Green depends on the
    // fraction within the sector, which is meaningless for such hues, so it is not checked.
    EXPECT_EQ(color.r(), 0.8f);
    EXPECT_EQ(color.b(), 0.0f);
    EXPECT_EQ(color.a(), 0.5f);
  }
}

TEST(ColorTest, FromHsvPackedRoundTripOfPrimaries) {
  EXPECT_EQ(Color::fromHsv(0, 1, 1, 1).toPackedArgb(), 0xffff0000u);
  // 1/3 has no exact float, yet the channels must still pack to exactly 0xff and 0x00 despite
  // truncation.
  EXPECT_EQ(Color::fromHsv(1.0f / 3, 1, 1, 1).toPackedArgb(), 0xff00ff00u);
  EXPECT_EQ(Color::fromHsv(2.0f / 3, 1, 1, 1).toPackedArgb(), 0xff0000ffu);
}

TEST(ColorTest, PackingTruncatesAndClamps) {
  const Color color(1.0f, 0.5f, 0.0f, 1.0f);
  EXPECT_EQ(color.toPackedRgba(), 0xff007fffu);
  EXPECT_EQ(color.toPackedArgb(), 0xffff7f00u);
  // From the top byte down: alpha -1e9 gives 00, blue 100 gives ff, green -0.5 gives 00 and red
  // 1.5 gives ff.
  EXPECT_EQ(Color(1.5f, -0.5f, 100.0f, -1e9f).toPackedRgba(), 0x00ff00ffu);
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(Color(inf, -inf, 0, 0).toPackedRgba(), 0x000000ffu);
}

// NaN fails every ordering comparison and has no defined conversion to an integer, so packing
// needs a fixed result for it. Only the NaN channel becomes 0; the others keep their values.
TEST(ColorTest, NanComponentPacksAsZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(Color(nan, 1, 1, 1).toPackedRgba(), 0xffffff00u);
  EXPECT_EQ(Color(1, nan, 1, 1).toPackedArgb(), 0xffff00ffu);
  EXPECT_EQ(Color(nan, nan, nan, nan).toPackedRgba(), 0u);
  EXPECT_EQ(Color(nan, nan, nan, nan).toPackedArgb(), 0u);
}

}  // namespace
}  // namespace plimo::renderer
