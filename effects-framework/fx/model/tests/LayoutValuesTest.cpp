/*
 * Converts dimensions for the layout against a view of 1080 by 1920. Px, dp and ldp all become
 * points, percent stays relative until resolveLayoutValue is given a parent length, and a unit
 * outside the enum throws.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "effects-framework/fx/model/LayoutValues.h"

namespace plimo::fx::model {
namespace {

TEST(LayoutValuesTest, UnitsConvertByTheViewsPixelScale) {
  scene::ViewParams view;
  view.setOutputSize(1080, 1920);
  const scene::Dimension px = toLayoutValue({12, Dimen::Unit::Px}, view);
  EXPECT_EQ(px.unit, scene::Dimension::kPoints);
  EXPECT_FLOAT_EQ(px.value, 12);
  // 10 dp give 21.6, so one dp is 2.16 pixels at this output size.
  EXPECT_FLOAT_EQ(toLayoutValue({10, Dimen::Unit::Dp}, view).value, 21.6f);
  EXPECT_FLOAT_EQ(toLayoutValue({10, Dimen::Unit::Ldp}, view).value, 21.6f);
  const scene::Dimension percent = toLayoutValue({50, Dimen::Unit::Percent}, view);
  EXPECT_EQ(percent.unit, scene::Dimension::kPercent);
  // 50 percent of 300 is 150.
  EXPECT_FLOAT_EQ(resolveLayoutValue({50, Dimen::Unit::Percent}, view, 300), 150);
  EXPECT_FLOAT_EQ(resolveLayoutValue({10, Dimen::Unit::Dp}, view, 300), 21.6f);

  EXPECT_EQ(Dimen(0, Dimen::Unit::Px), Dimen());
  EXPECT_NE(Dimen(0, Dimen::Unit::Px), Dimen(0, Dimen::Unit::Dp));

  try {
    toLayoutValue({1, static_cast<Dimen::Unit>(4)}, view);
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "unhandled value");
  }
}

}  // namespace
}  // namespace plimo::fx::model
