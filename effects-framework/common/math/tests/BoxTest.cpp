/*
 * Pins down the box arithmetic on small numbers: sizes of ordinary, flat and inverted boxes,
 * growth and intersection of pixel boxes, and the corner order and affine mapping of the 3-D box.
 * The tests share no state. Their values are whole numbers or float limits, so exact comparison
 * works without a tolerance.
 */
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "effects-framework/common/math/Box.h"

namespace plimo::math {
namespace {

TEST(BoxTest, Box2WidthAndHeightAreZeroWhenInvertedOnEitherAxis) {
  struct Case {
    Box2 box;
    float width, height;
  };
  // The first box is inverted in y only, yet its width of 10 is reported as 0 too. The second has
  // equal x bounds, which is not inverted, so its height stays 1.
  const Case cases[] = {
      {{0, 5, 10, 4}, 0, 0},
      {{3, 0, 3, 1}, 0, 1},
      {{1, 2, 4, 8}, 3, 6},
      {Box2::empty(), 0, 0},
      {Box2::fromPositionAndSize(2, 3, 4, 5), 4, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.box.width(), c.width);
    EXPECT_EQ(c.box.height(), c.height);
  }
  const Box2 placed = Box2::fromPositionAndSize(2, 3, 4, 5);
  EXPECT_EQ(placed.maxX, 6);
  EXPECT_EQ(placed.maxY, 8);
  EXPECT_EQ(Box2::empty().minX, 3.4028235e38f);
  EXPECT_EQ(Box2::empty().maxY, -3.4028235e38f);
}

TEST(BoxTest, Box2iSizesOfEmptyBoxesAreZero) {
  // Maxima are exclusive, so equal y bounds hold no rows, and the width becomes 0 as well.
  const Box2i flat{0, 2, 10, 2};
  EXPECT_TRUE(flat.isEmpty());
  EXPECT_EQ(flat.width(), 0);
  EXPECT_EQ(flat.area(), 0);
  const Box2i box = Box2i::fromPositionAndSize({1, 2}, {3, 4});
  EXPECT_FALSE(box.isEmpty());
  EXPECT_EQ(box.width(), 3);
  EXPECT_EQ(box.height(), 4);
  EXPECT_EQ(box.area(), 12);
  const Box2i pixel = Box2i::ofPixel({5, 6});
  EXPECT_EQ(pixel.area(), 1);
  EXPECT_EQ(pixel.lastY(), 6);
  EXPECT_TRUE(Box2i::empty().isEmpty());
  // Subtracting these limits would overflow int32_t; the emptiness check comes first.
  EXPECT_EQ(Box2i::empty().area(), 0);
}

TEST(BoxTest, Box2iAccumulatesPixelsIntoTheirBounds) {
  Box2i box = Box2i::empty();
  // The first pixel replaces all four limits, giving 4, 7 to 5, 8.
  box.extendByPixel({4, 7});
  EXPECT_EQ(box.area(), 1);
  box.extendByPixel({1, 9});
  EXPECT_EQ(box.minX, 1);
  EXPECT_EQ(box.minY, 7);
  EXPECT_EQ(box.maxX, 5);
  EXPECT_EQ(box.maxY, 10);
  EXPECT_EQ(box.lastY(), 9);
}

TEST(BoxTest, Box2iIntersection) {
  Box2i apart{0, 0, 10, 10};
  apart.intersect({20, 20, 30, 30});
  // Disjoint boxes keep their crossed bounds instead of being reset to a standard empty box.
  EXPECT_EQ(apart.minX, 20);
  EXPECT_EQ(apart.minY, 20);
  EXPECT_EQ(apart.maxX, 10);
  EXPECT_EQ(apart.maxY, 10);
  EXPECT_TRUE(apart.isEmpty());

  Box2i overlapping{0, 0, 10, 10};
  overlapping.intersect({5, -5, 15, 7});
  EXPECT_EQ(overlapping.minX, 5);
  EXPECT_EQ(overlapping.minY, 0);
  EXPECT_EQ(overlapping.maxX, 10);
  EXPECT_EQ(overlapping.maxY, 7);
}

TEST(BoxTest, Box3CornersInOrder) {
  // Three different extents make a swapped axis visible in the corner list.
  const Box3 box(glm::vec3(0, 0, 0), glm::vec3(1, 2, 3));
  const std::vector<glm::vec3> expected = {{0, 0, 0}, {0, 0, 3}, {0, 2, 3}, {0, 2, 0},
                                           {1, 2, 3}, {1, 2, 0}, {1, 0, 0}, {1, 0, 3}};
  EXPECT_EQ(box.corners(), expected);
  const Box3 flat(Box2{1, 2, 3, 4});
  EXPECT_EQ(flat.min, glm::vec3(1, 2, 0));
  EXPECT_EQ(flat.max, glm::vec3(3, 4, 0));
  EXPECT_EQ(Box3::empty().min, glm::vec3(3.4028235e38f));
}

TEST(BoxTest, Box3TransformedCornersIgnoreTheLastRow) {
  const Box3 box(glm::vec3(0, 0, 0), glm::vec3(1, 2, 3));
  glm::mat4 transform = glm::translate(glm::mat4(1.0f), glm::vec3(10, 20, 30));
  transform = glm::scale(transform, glm::vec3(2, 2, 2));
  transform[0][3] = 5.0f;  // a projective row that must not divide
  transform[3][3] = 4.0f;
  const std::vector<glm::vec3> corners = box.corners();
  const std::vector<glm::vec3> mapped = box.transformedCorners(transform);
  ASSERT_EQ(mapped.size(), 8u);
  for (size_t i = 0; i < corners.size(); ++i) {
    // Scale applies before translation: corner (1, 2, 3) becomes (12, 24, 36). Its w would be 5 +
    // 4 = 9, so a divide would show.
    EXPECT_EQ(mapped[i], corners[i] * 2.0f + glm::vec3(10, 20, 30)) << i;
  }
}

}  // namespace
}  // namespace plimo::math
