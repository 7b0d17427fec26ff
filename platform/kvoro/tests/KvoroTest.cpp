#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvoro/kvoro.h"

namespace kvoro {
namespace {

// A w x h image of `fill` with markers at the given top-left corners.
std::vector<uint8_t> imageWithMarkers(int w, int h, std::vector<std::pair<int, int>> at,
                                      uint8_t fill = 90) {
  std::vector<uint8_t> image(static_cast<size_t>(w) * h, fill);
  for (auto [x, y] : at) {
    image[y * w + x] = 255;
    image[y * w + x + 1] = 0;
    image[(y + 1) * w + x] = 0;
    image[(y + 1) * w + x + 1] = 255;
  }
  return image;
}

TEST(KvoroTest, OrientationFixRotatesClockwiseAndMirrors) {
  // 3 x 2 with a padded stride of 4.
  const uint8_t image[] = {1, 2, 3, 99, 4, 5, 6, 99};
  const struct {
    int orientation;
    bool mirror;
    int w, h;
    std::vector<uint8_t> out;
  } cases[] = {
      {0, false, 3, 2, {1, 2, 3, 4, 5, 6}}, {0, true, 3, 2, {3, 2, 1, 6, 5, 4}},
      {1, false, 2, 3, {4, 1, 5, 2, 6, 3}}, {1, true, 2, 3, {1, 4, 2, 5, 3, 6}},
      {2, false, 3, 2, {6, 5, 4, 3, 2, 1}}, {3, false, 2, 3, {3, 6, 2, 5, 1, 4}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out, scratch;
    int w = 0, h = 0;
    fix_image_orientation(image, 3, 2, 4, c.orientation, c.mirror, out, scratch, w, h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(out, c.out) << c.orientation << " " << c.mirror;
  }
}

TEST(KvoroTest, FindsMarkersOnlyWithModelsAndKeepsIds) {
  face_tracker tracker;
  std::vector<face> faces;
  auto image = imageWithMarkers(32, 16, {{3, 4}, {20, 2}});
  EXPECT_EQ(tracker.run(image.data(), 32, 16, 32, faces, 5, 0.8f), 0);
  EXPECT_THROW(tracker.load_models("/nonexistent/a", "/nonexistent/b", "/nonexistent/c"),
               std::runtime_error);
  const std::string self = "/proc/self/exe";
  tracker.load_models(self, self, self);
  ASSERT_EQ(tracker.run(image.data(), 32, 16, 32, faces, 5, 0.8f), 2);
  EXPECT_EQ(faces[0].transform[12], 20);  // row by row: (20, 2) comes first
  EXPECT_EQ(faces[1].transform[12], 3);
  EXPECT_EQ(faces[0].landmarks.size(), 136u);
  EXPECT_EQ(faces[0].mesh.size(), 1071u);
  const int32_t firstIds[] = {faces[0].id, faces[1].id};
  EXPECT_NE(firstIds[0], firstIds[1]);
  // Moved by a few pixels: same ids; one face at most when asked for one.
  auto moved = imageWithMarkers(32, 16, {{5, 5}, {21, 3}});
  ASSERT_EQ(tracker.run(moved.data(), 32, 16, 32, faces, 5, 0.8f), 2);
  EXPECT_EQ(faces[0].id, firstIds[0]);
  EXPECT_EQ(faces[1].id, firstIds[1]);
  EXPECT_EQ(tracker.run_static(moved.data(), 32, 16, 32, faces, 1, 0.8f), 1);
  auto far = imageWithMarkers(32, 16, {{3, 12}});
  faces.clear();
  ASSERT_EQ(tracker.run(far.data(), 32, 16, 32, faces, 5, 0.8f), 1);
  EXPECT_NE(faces[0].id, firstIds[0]);
  EXPECT_NE(faces[0].id, firstIds[1]);
}

TEST(KvoroTest, AveragesTheRegionBesideTheMarker) {
  temporal_average average;
  average.set_parameters(0.5f, 0.001f, 50);
  face f;
  f.transform[12] = 1;
  f.transform[13] = 1;
  const auto bounds = average.calculate_face_bounds(f);
  EXPECT_EQ(bounds, (std::array<int, 4>{3, 1, 8, 6}));
  std::vector<uint8_t> image(10 * 10, 200);
  average.update(0, image.data(), 10, bounds);
  EXPECT_FLOAT_EQ(average.get_average(0), 200);
  std::fill(image.begin(), image.end(), 100);
  average.update(0, image.data(), 10, bounds);
  EXPECT_FLOAT_EQ(average.get_average(0), 150);
  EXPECT_EQ(average.get_average(3), 0);
}

}  // namespace
}  // namespace kvoro
