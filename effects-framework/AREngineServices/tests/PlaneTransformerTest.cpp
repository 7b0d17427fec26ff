/*
 * Checks PlaneTransformer on tiny hand-made images whose bytes can be followed one by one. The
 * cases cover the size after a turn, rotation with mirroring, the lifetime of a result, scaling
 * against libyuv's own output, and empty images. Results are pointers into storage that later
 * calls reuse, so bytes needed for a comparison are copied into vectors first.
 */
#include <vector>

#include <gtest/gtest.h>
#include <libyuv/scale.h>

#include "effects-framework/AREngineServices/PlaneTransformer.h"
#include "effects-framework/common/InvariantException.h"

namespace plimo::image {
namespace {

TEST(PlaneTransformerTest, RotatedSizes) {
  using Size = std::pair<int32_t, int32_t>;
  // A quarter turn swaps the sides, with the flag set or clear; 180 and the odd angle 45 leave
  // them as given.
  EXPECT_EQ(PlaneTransformer::rotatedSize(640, 480, false, 90), Size(480, 640));
  EXPECT_EQ(PlaneTransformer::rotatedSize(640, 480, true, 270), Size(480, 640));
  EXPECT_EQ(PlaneTransformer::rotatedSize(640, 480, false, 180), Size(640, 480));
  EXPECT_EQ(PlaneTransformer::rotatedSize(640, 480, false, 45), Size(640, 480));
}

// The left-right mirror of a w x h plane.
std::vector<uint8_t> mirrored(const std::vector<uint8_t>& p, int w, int h) {
  std::vector<uint8_t> out(p.size());
  for (int y = 0; y < h; ++y) {
    // Each row is read from its far end: at w = 4, x = 0 takes column 3, so 1 2 3 4 becomes 4 3 2
    // 1.
    for (int x = 0; x < w; ++x) out[y * w + x] = p[y * w + (w - 1 - x)];
  }
  return out;
}

TEST(PlaneTransformerTest, MirroredSourceRotatedTheOtherWayGivesTheSamePicture) {
  const std::vector<uint8_t> p = {1, 2, 3, 4, 5, 6, 7, 8};  // 4 x 2
  const std::vector<uint8_t> q = mirrored(p, 4, 2);
  for (int rotation : {0, 90, 180, 270}) {
    PlaneTransformer a, b;
    const auto plain =
        a.rotateMirrorPlanes({p.data(), 4}, {p.data(), 4}, {p.data(), 4}, 4, 2, false, rotation);
    const auto flagged =
        b.rotateMirrorPlanes({q.data(), 4}, {q.data(), 4}, {q.data(), 4}, 4, 2, true, rotation);
    ASSERT_EQ(plain.width, flagged.width);
    ASSERT_EQ(plain.stride, plain.width);
    // Eight bytes are the whole picture only while rows have no padding. Comparing y with v works
    // because all three inputs are the same plane.
    const std::vector<uint8_t> one(plain.y, plain.y + 8), two(flagged.v, flagged.v + 8);
    EXPECT_EQ(one, two) << rotation;
    // The single-plane form agrees.
    const auto single = a.rotateMirrorPlane({p.data(), 4}, 4, 2, false, rotation);
    EXPECT_EQ(std::vector<uint8_t>(single.data, single.data + 8), one);
  }
  // Rotation 90 with the flag clear: the clockwise turn, then the mirror.
  PlaneTransformer t;
  const auto r = t.rotateMirrorPlane({p.data(), 4}, 4, 2, false, 90);
  EXPECT_EQ(r.width, 2);
  EXPECT_EQ(r.height, 4);
  // Turned clockwise, the rows 1 2 3 4 and 5 6 7 8 become 5 1, 6 2, 7 3, 8 4; mirroring swaps each
  // pair.
  EXPECT_EQ(std::vector<uint8_t>(r.data, r.data + 8),
            (std::vector<uint8_t>{1, 5, 2, 6, 3, 7, 4, 8}));
}

TEST(PlaneTransformerTest, NextCallOverwritesTheResultEvenAfterAnExchange) {
  const std::vector<uint8_t> p = {1, 2, 3, 4}, q = {9, 9, 9, 9};
  PlaneTransformer t;
  const auto first =
      t.rotateMirrorPlanes({p.data(), 2}, {p.data(), 2}, {p.data(), 2}, 2, 2, true, 0);
  const uint8_t* firstY = first.y;
  t.rotateMirrorPlanes({q.data(), 2}, {q.data(), 2}, {q.data(), 2}, 2, 2, true, 0);
  // A second call, so that storage alternating between two buffers would come round to the one
  // firstY points into.
  t.rotateMirrorPlanes({q.data(), 2}, {q.data(), 2}, {q.data(), 2}, 2, 2, true, 0);
  EXPECT_EQ(firstY[0], 9);
}

TEST(PlaneTransformerTest, ScalingSizesAndChroma) {
  PlaneTransformer t;
  std::vector<uint8_t> mask(192 * 192, 200);
  t.scaleMask({mask.data(), 192}, 192, 192, 720, 1280);
  EXPECT_EQ(t.scaledMaskSize(), 921'600u);
  // 5 x 3 takes 3 x 2 chroma planes, upsampled to the full size like libyuv's own call.
  std::vector<uint8_t> y(15, 50), u = {10, 20, 30, 40, 50, 60}, v(6, 128);
  const auto planes = t.scaleI420({y.data(), 5}, {u.data(), 3}, {v.data(), 3}, 5, 3, 4, 4);
  std::vector<uint8_t> expected(16);
  libyuv::ScalePlane(u.data(), 3, 3, 2, expected.data(), 4, 4, 4, libyuv::kFilterBilinear);
  EXPECT_EQ(std::vector<uint8_t>(planes.u, planes.u + 16), expected);
  // A flat plane stays flat when scaled, so the last byte shows that v, too, fills all 4 x 4
  // pixels.
  EXPECT_EQ(planes.v[15], 128);
}

TEST(PlaneTransformerTest, ZeroSizedImagesFailWithTheirTexts) {
  PlaneTransformer t;
  const uint8_t byte = 0;
  try {
    t.rotateMirrorPlanes({&byte, 0}, {&byte, 0}, {&byte, 0}, 0, 0, false, 0);
    ADD_FAILURE();
  } catch (const InvariantException& e) {
    EXPECT_STREQ(e.what(), "mirror y channel failed");
  }
  // With the flag set and no turn, the same empty image must pass without an exception.
  EXPECT_NO_THROW(t.rotateMirrorPlanes({&byte, 0}, {&byte, 0}, {&byte, 0}, 0, 0, true, 0));
  try {
    t.rotateMirrorPlane({&byte, 0}, 0, 0, true, 90);
    ADD_FAILURE();
  } catch (const InvariantException& e) {
    EXPECT_STREQ(e.what(), "Image rotation failed");
  }
}

}  // namespace
}  // namespace plimo::image
