#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "plenk/Plenk.h"

namespace {

struct Frame {
  float left, top, width, height;
};

class FlexLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = PLConfigNew();
    PLConfigSetPointScaleFactor(config_, 0);
    root_ = node();
    PLNodeStyleSetFlexDirection(root_, PLFlexDirectionRow);
    PLNodeStyleSetWidth(root_, 300);
    PLNodeStyleSetHeight(root_, 200);
  }
  void TearDown() override {
    for (PLNodeRef n : nodes_) PLNodeFree(n);
    PLConfigFree(config_);
  }
  PLNodeRef node() {
    nodes_.push_back(PLNodeNewWithConfig(config_));
    return nodes_.back();
  }
  PLNodeRef child(PLNodeRef parent = nullptr) {
    PLNodeRef c = node();
    parent = parent ? parent : root_;
    PLNodeInsertChild(parent, c, PLNodeGetChildCount(parent));
    return c;
  }
  static Frame frame(PLNodeRef n) {
    return {PLNodeLayoutGetLeft(n), PLNodeLayoutGetTop(n), PLNodeLayoutGetWidth(n),
            PLNodeLayoutGetHeight(n)};
  }
  void layout() { PLNodeCalculateLayout(root_, 300, 200, PLDirectionLTR); }

  PLConfigRef config_ = nullptr;
  PLNodeRef root_ = nullptr;
  std::vector<PLNodeRef> nodes_;
};

void expectFrame(PLNodeRef n, Frame expected) {
  EXPECT_FLOAT_EQ(PLNodeLayoutGetLeft(n), expected.left);
  EXPECT_FLOAT_EQ(PLNodeLayoutGetTop(n), expected.top);
  EXPECT_FLOAT_EQ(PLNodeLayoutGetWidth(n), expected.width);
  EXPECT_FLOAT_EQ(PLNodeLayoutGetHeight(n), expected.height);
}

TEST_F(FlexLayoutTest, EqualGrowSharesTheRowAndItemsStretchAcross) {
  std::vector<PLNodeRef> items;
  for (int i = 0; i < 3; ++i) {
    items.push_back(child());
    PLNodeStyleSetFlexGrow(items.back(), 1);
  }
  layout();
  expectFrame(root_, {0, 0, 300, 200});
  for (int i = 0; i < 3; ++i) expectFrame(items[i], {100.0f * i, 0, 100, 200});
}

TEST_F(FlexLayoutTest, GrowRespectsMaximumAndBasis) {
  PLNodeRef a = child();
  PLNodeRef b = child();
  PLNodeStyleSetFlexGrow(a, 1);
  PLNodeStyleSetFlexGrow(b, 1);
  PLNodeStyleSetMaxWidth(a, 50);
  PLNodeStyleSetFlexBasis(b, 20);
  layout();
  EXPECT_FLOAT_EQ(PLNodeLayoutGetWidth(a), 50);
  EXPECT_FLOAT_EQ(PLNodeLayoutGetWidth(b), 250);
  EXPECT_FLOAT_EQ(PLNodeLayoutGetLeft(b), 50);
}

TEST_F(FlexLayoutTest, ShrinkByBasisAndMinimum) {
  PLNodeRef a = child();
  PLNodeRef b = child();
  PLNodeStyleSetWidth(a, 200);
  PLNodeStyleSetWidth(b, 200);
  PLNodeStyleSetFlexShrink(a, 1);
  PLNodeStyleSetFlexShrink(b, 1);
  layout();
  EXPECT_FLOAT_EQ(PLNodeLayoutGetWidth(a), 150);
  EXPECT_FLOAT_EQ(PLNodeLayoutGetWidth(b), 150);
  PLNodeStyleSetMinWidth(a, 180);
  layout();
  EXPECT_FLOAT_EQ(PLNodeLayoutGetWidth(a), 180);
  EXPECT_FLOAT_EQ(PLNodeLayoutGetWidth(b), 120);
}

TEST_F(FlexLayoutTest, WrapBreaksLinesAndStacksThem) {
  PLNodeStyleSetFlexWrap(root_, PLWrapWrap);
  PLNodeStyleSetAlignItems(root_, PLAlignFlexStart);
  std::vector<PLNodeRef> items;
  for (int i = 0; i < 3; ++i) {
    items.push_back(child());
    PLNodeStyleSetWidth(items.back(), 120);
    PLNodeStyleSetHeight(items.back(), 30);
  }
  layout();
  expectFrame(items[0], {0, 0, 120, 30});
  expectFrame(items[1], {120, 0, 120, 30});
  expectFrame(items[2], {0, 30, 120, 30});
  PLNodeStyleSetFlexWrap(root_, PLWrapNoWrap);
  layout();
  expectFrame(items[2], {240, 0, 120, 30});
}

TEST_F(FlexLayoutTest, JustifyAndAlign) {
  PLNodeRef a = child();
  PLNodeRef b = child();
  for (PLNodeRef n : {a, b}) {
    PLNodeStyleSetWidth(n, 50);
    PLNodeStyleSetHeight(n, 40);
  }
  PLNodeStyleSetJustifyContent(root_, PLJustifySpaceBetween);
  layout();
  EXPECT_FLOAT_EQ(PLNodeLayoutGetLeft(a), 0);
  EXPECT_FLOAT_EQ(PLNodeLayoutGetLeft(b), 250);
  PLNodeStyleSetJustifyContent(root_, PLJustifyCenter);
  PLNodeStyleSetAlignItems(root_, PLAlignCenter);
  layout();
  expectFrame(a, {100, 80, 50, 40});
  expectFrame(b, {150, 80, 50, 40});
  PLNodeStyleSetAlignSelf(b, PLAlignFlexEnd);
  PLNodeStyleSetJustifyContent(root_, PLJustifySpaceAround);
  layout();
  expectFrame(a, {50, 80, 50, 40});
  expectFrame(b, {200, 160, 50, 40});
}

TEST_F(FlexLayoutTest, PercentSizesMarginsAspectRatioAndColumns) {
  PLNodeRef a = child();
  PLNodeStyleSetWidthPercent(a, 50);
  PLNodeStyleSetHeightPercent(a, 25);
  PLNodeStyleSetMargin(a, PLEdgeAll, 10);
  PLNodeStyleSetMarginPercent(a, PLEdgeLeft, 10);
  PLNodeRef b = child();
  PLNodeStyleSetWidth(b, 40);
  PLNodeStyleSetAspectRatio(b, 2);
  PLNodeStyleSetAlignSelf(b, PLAlignFlexStart);
  layout();
  expectFrame(a, {30, 10, 150, 50});
  expectFrame(b, {190, 0, 40, 20});

  PLNodeStyleSetFlexDirection(root_, PLFlexDirectionColumnReverse);
  layout();
  // From the bottom: a with its 10-point margins, then b above it.
  expectFrame(a, {30, 140, 150, 50});
  expectFrame(b, {0, 110, 40, 20});
}

TEST_F(FlexLayoutTest, NestedContainerTakesContentSizeAndChildrenMove) {
  PLNodeStyleSetAlignItems(root_, PLAlignFlexStart);
  PLNodeRef box = child();
  PLNodeStyleSetFlexDirection(box, PLFlexDirectionRow);
  PLNodeRef leaf = child(box);
  PLNodeStyleSetWidth(leaf, 30);
  PLNodeStyleSetHeight(leaf, 20);
  PLNodeRef leaf2 = child(box);
  PLNodeStyleSetWidth(leaf2, 10);
  PLNodeStyleSetHeight(leaf2, 25);
  layout();
  expectFrame(box, {0, 0, 40, 25});
  EXPECT_FLOAT_EQ(PLNodeLayoutGetLeft(leaf2), 30);

  // Re-parenting moves the node; removal keeps the order of the rest.
  PLNodeInsertChild(root_, leaf, 0);
  EXPECT_EQ(PLNodeGetChildCount(box), 1u);
  EXPECT_EQ(PLNodeGetChild(root_, 0), leaf);
  EXPECT_EQ(PLNodeGetParent(leaf), root_);
  PLNodeRemoveChild(root_, leaf);
  EXPECT_EQ(PLNodeGetChild(root_, 0), box);
  EXPECT_EQ(PLNodeGetChild(root_, 5), nullptr);
}

TEST_F(FlexLayoutTest, UndefinedValuesAndRounding) {
  PLNodeStyleSetFlexGrow(root_, NAN);
  EXPECT_TRUE(std::isnan(PLNodeStyleGetFlexGrow(root_)));
  PLNodeStyleSetWidthAuto(root_);
  EXPECT_EQ(PLNodeStyleGetWidth(root_).unit, PLUnitAuto);
  PLNodeStyleSetMaxWidth(root_, 3.4028235e38f);
  EXPECT_EQ(PLNodeStyleGetMaxWidth(root_).unit, PLUnitPoint);
  // An auto root takes the space it is given.
  PLNodeCalculateLayout(root_, 123.4f, 200, PLDirectionLTR);
  EXPECT_FLOAT_EQ(PLNodeLayoutGetWidth(root_), 123.4f);
  PLConfigSetPointScaleFactor(config_, 1);
  PLNodeCalculateLayout(root_, 123.4f, 200, PLDirectionLTR);
  EXPECT_FLOAT_EQ(PLNodeLayoutGetWidth(root_), 123);
}

}  // namespace
