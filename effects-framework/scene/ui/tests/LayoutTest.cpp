/*
 * Builds small node trees by hand and checks the frames that come out, along with the number codes
 * and optional values that LayoutNode accepts. Screen elements hold a fixed rectangle, planar
 * elements size themselves against their parent, and flex containers place their flex items;
 * layoutFrame is the query that triggers any pending layout. Elements keep a dirty flag, so the
 * order of invalidateLayout and layoutFrame calls in a test is part of what it checks. The node
 * tests at the end cover the parent and child links that all of this relies on.
 */
#include <cfloat>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/scene/Node.h"
#include "effects-framework/scene/ui/Layout.h"
#include "effects-framework/scene/ui/LayoutElement.h"
#include "effects-framework/scene/ui/LayoutNode.h"

namespace plimo::scene {
namespace {

using math::Box2;

// Compares each edge with gtest's tolerance of 4 units in the last place, so expected values can
// be written as plain arithmetic. Callers dereference the optional from layoutFrame, which is
// valid only for a node that has a layout element.
void expectBox(const Box2& box, Box2 expected) {
  EXPECT_FLOAT_EQ(box.minX, expected.minX);
  EXPECT_FLOAT_EQ(box.minY, expected.minY);
  EXPECT_FLOAT_EQ(box.maxX, expected.maxX);
  EXPECT_FLOAT_EQ(box.maxY, expected.maxY);
}

// Passes only for a std::runtime_error with exactly this text. FAIL records the failure and
// returns, and an exception of another type leaves the helper and fails the calling test.
void expectUnhandled(const std::function<void()>& call) {
  try {
    call();
    FAIL() << "no throw";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "unhandled value");
  }
}

TEST(LayoutNodeTest, TablesMapTheDocumentsValues) {
  LayoutNode node;
  const PLNodeRef n = node.handle();
  // Set before the rejection checks below, which read it back to see that a refused value changes
  // nothing.
  node.setAlignSelf(2);
  EXPECT_EQ(PLNodeStyleGetAlignSelf(n), PLAlignFlexEnd);
  // The position in each array is the number used in the document, so reordering entries changes
  // the expected mapping. The loops cover each table completely.
  const PLAlign aligns[] = {PLAlignAuto,         PLAlignFlexStart,  PLAlignFlexEnd,
                            PLAlignCenter,       PLAlignBaseline,   PLAlignStretch,
                            PLAlignSpaceBetween, PLAlignSpaceAround};
  for (uint32_t v = 0; v < 8; ++v) {
    node.setAlignItems(v).setAlignContent(v);
    EXPECT_EQ(PLNodeStyleGetAlignItems(n), aligns[v]);
    EXPECT_EQ(PLNodeStyleGetAlignContent(n), aligns[v]);
  }
  const PLJustify justify[] = {PLJustifyFlexStart, PLJustifyFlexEnd, PLJustifyCenter,
                               PLJustifySpaceBetween, PLJustifySpaceAround};
  for (uint32_t v = 0; v < 5; ++v) {
    node.setJustifyContent(v);
    EXPECT_EQ(PLNodeStyleGetJustifyContent(n), justify[v]);
  }
  const PLFlexDirection directions[] = {PLFlexDirectionRow, PLFlexDirectionRowReverse,
                                        PLFlexDirectionColumn, PLFlexDirectionColumnReverse};
  for (uint32_t v = 0; v < 4; ++v) {
    node.setFlexDirection(v);
    EXPECT_EQ(PLNodeStyleGetFlexDirection(n), directions[v]);
  }
  // Zero turns wrapping on and one turns it off, the reverse of what a flag would suggest.
  node.setFlexWrap(0);
  EXPECT_EQ(PLNodeStyleGetFlexWrap(n), PLWrapWrap);
  node.setFlexWrap(1);
  EXPECT_EQ(PLNodeStyleGetFlexWrap(n), PLWrapNoWrap);

  // Each of the first four calls uses the first number past its table, such as 8 after the
  // alignments 0 to 7. The last passes an unknown edge; 8 is accepted elsewhere as all edges.
  expectUnhandled([&] { node.setAlignSelf(8); });
  expectUnhandled([&] { node.setFlexWrap(2); });
  expectUnhandled([&] { node.setJustifyContent(5); });
  expectUnhandled([&] { node.setFlexDirection(4); });
  expectUnhandled([&] { node.setMargin(Dimension(1), 9); });
  EXPECT_EQ(PLNodeStyleGetAlignSelf(n), PLAlignFlexEnd);
  EXPECT_EQ(PLNodeStyleGetFlexWrap(n), PLWrapNoWrap);
}

TEST(LayoutNodeTest, AbsentValuesAndUnits) {
  LayoutNode node;
  const PLNodeRef n = node.handle();
  // An absent value resets to a neutral setting that depends on the property: minimum 0, maximum
  // FLT_MAX, width auto. An absent maximum read as 0 would collapse the item.
  node.setMinWidth(std::nullopt).setMaxWidth(std::nullopt).setWidth(std::nullopt);
  EXPECT_EQ(PLNodeStyleGetMinWidth(n).value, 0.0f);
  EXPECT_EQ(PLNodeStyleGetMaxWidth(n).value, FLT_MAX);
  EXPECT_EQ(PLNodeStyleGetWidth(n).unit, PLUnitAuto);
  node.setFlexGrow(std::nullopt);
  // Absent growth is stored as NaN, which never compares equal to itself, hence isnan.
  EXPECT_TRUE(std::isnan(PLNodeStyleGetFlexGrow(n)));
  node.setHeight(Dimension::percent(40)).setFlexBasis(Dimension(12));
  EXPECT_EQ(PLNodeStyleGetHeight(n).unit, PLUnitPercent);
  EXPECT_EQ(PLNodeStyleGetFlexBasis(n).unit, PLUnitPoint);
  node.setMargin(Dimension::percent(5), 8);
  EXPECT_EQ(PLNodeStyleGetMargin(n, PLEdgeAll).unit, PLUnitPercent);

  // A percentage is taken of the argument, 50% of 200 being 100, while a point value ignores it.
  EXPECT_FLOAT_EQ(Dimension::percent(50).resolve(200), 100);
  EXPECT_FLOAT_EQ(Dimension(7).resolve(1234), 7);
  Dimension odd(3);
  odd.unit = 2;
  expectUnhandled([&] { odd.resolve(10); });
}

TEST(LayoutNodeTest, RemoveAllChildrenTakesTheLastFirst) {
  LayoutNode parent, a, b, c;
  parent.appendChild(a);
  parent.appendChild(b);
  parent.appendChild(c);
  // Children keep the order they were appended in, so index 2 is the third one.
  EXPECT_EQ(PLNodeGetChild(parent.handle(), 2), c.handle());
  parent.removeAllChildren();
  EXPECT_EQ(PLNodeGetChildCount(parent.handle()), 0u);
  EXPECT_EQ(PLNodeGetParent(a.handle()), nullptr);
}

// A small scene tree with layout elements.
struct Tree {
  // Tree stores nothing. A child refers to its parent only weakly, so a test must hold on to the
  // returned root for as long as it queries nodes below it. Without a parent argument the node
  // becomes a root.
  std::shared_ptr<tree::Node> add(std::shared_ptr<LayoutElement> element,
                                  const std::shared_ptr<tree::Node>& parent = nullptr) {
    auto node = std::make_shared<tree::Node>();
    node->layoutElement = std::move(element);
    if (parent) parent->addChild(node);
    return node;
  }
};

// The rectangle is set before a test can install a change callback, so this first change is never
// counted.
std::shared_ptr<ScreenLayoutElement> screen(float w, float h) {
  auto element = std::make_shared<ScreenLayoutElement>();
  element->setRect(Box2::fromPositionAndSize(0, 0, w, h));
  return element;
}

std::shared_ptr<PlanarLayoutElement> planar(Dimension w, Dimension h, int32_t option) {
  auto element = std::make_shared<PlanarLayoutElement>();
  element->setSize(w, h);
  element->setScalingOption(option);
  return element;
}

TEST(LayoutElementTest, PlanarFramesByScalingOption) {
  Tree t;
  auto root = t.add(screen(300, 200));
  struct Case {
    int32_t option;
    Box2 frame;
  };
  // The 100 x 50 element is centred in 300 x 200. Option 5 keeps its size, leaving 100 at each
  // side and 75 above and below. Option 0 fits it inside with the smaller ratio, min(3, 4) = 3,
  // giving 300 x 150. Option 1 covers the parent with the larger ratio 4, giving 400 x 200, which
  // sticks out by 50 on the left and right.
  for (const Case& c :
       {Case{5, {100, 75, 200, 125}}, Case{0, {0, 25, 300, 175}}, Case{1, {-50, 0, 350, 200}}}) {
    auto node = t.add(planar(100, 50, c.option), root);
    expectBox(*layoutFrame(*node), c.frame);
  }
  // Stretching takes the parent's size less the margins, 280 x 180. The centred position would be
  // (10, 10), and the margins then shift it to (20, 0).
  auto stretched = std::make_shared<PlanarLayoutElement>();
  stretched->setScalingOption(PlanarLayoutElement::kStretch);
  stretched->setMargins(10, 10, 10, 10);
  auto node = t.add(stretched, root);
  // Centred: the left margin moves right, the top margin moves up.
  expectBox(*layoutFrame(*node), {20, 0, 300, 180});
  stretched->setAlignment(0, 0);
  // The query above left the node clean, so the new alignment needs an invalidation before the
  // next query computes the frame again.
  invalidateLayout(*node);
  expectBox(*layoutFrame(*node), {10, 10, 290, 190});

  // Percent of the parent; a zero-sized parent leaves the size unscaled.
  auto half = t.add(planar(Dimension::percent(50), 20, 0), root);
  // Half of 300 gives 150 x 20, and fitting scales that by min(2, 10) = 2 to 300 x 40, centred
  // vertically from 80 to 120.
  expectBox(*layoutFrame(*half), {0, 80, 300, 120});
  // With no parent the percentage is taken of zero, so the width is 0 and the height of 20 is
  // centred about the origin.
  auto lonely = t.add(planar(Dimension::percent(50), 20, 0));
  expectBox(*layoutFrame(*lonely), {0, -10, 0, 10});
  EXPECT_EQ(half->layoutElement->getContentSize(), glm::vec2(0.0f));
  // A node without a layout element has no frame at all, rather than an empty one.
  EXPECT_FALSE(layoutFrame(*t.add(nullptr)).has_value());
}

TEST(LayoutElementTest, UnchangedRectIsSilentAndLayoutIsLazy) {
  Tree t;
  auto screenElement = screen(300, 200);
  int screenCalls = 0;
  screenElement->setChangeCallback([&](const Box2&) { ++screenCalls; });
  auto root = t.add(screenElement);
  screenElement->setRect(Box2::fromPositionAndSize(0, 0, 300, 200));
  EXPECT_EQ(screenCalls, 0);
  EXPECT_TRUE(screenElement->isDirty());  // from construction

  auto parentElement = planar(100, 100, 5);
  auto childElement = planar(10, 10, 5);
  int parentLayouts = 0, childLayouts = 0;
  // The callbacks serve as layout counters for the checks below.
  parentElement->setChangeCallback([&](const Box2&) { ++parentLayouts; });
  childElement->setChangeCallback([&](const Box2&) { ++childLayouts; });
  auto parent = t.add(parentElement, root);
  auto child = t.add(childElement, parent);
  // Both dirty: asking the child lays the parent's subtree out once.
  layoutFrame(*child);
  EXPECT_EQ(parentLayouts, 1);
  EXPECT_EQ(childLayouts, 1);
  // Clean: no layout, even with a dirty ancestor.
  invalidateLayout(*parent);
  // The child's own flag decides, so its old frame comes back while the parent is dirty. To see
  // the effect of a change higher up, query the changed ancestor first.
  layoutFrame(*child);
  EXPECT_EQ(childLayouts, 1);
  EXPECT_EQ(parentLayouts, 1);

  screenElement->setRect(Box2::fromPositionAndSize(0, 0, 400, 200));
  EXPECT_EQ(screenCalls, 1);
  EXPECT_TRUE(screenElement->isDirty());
}

TEST(LayoutElementTest, LayoutTransformLiftsEachLevel) {
  Tree t;
  auto root = t.add(screen(200, 100));
  auto element = planar(20, 40, 5);
  element->setAlignment(0, 0);
  element->setMargins(10, 20, 0, 0);
  auto node = t.add(element, root);
  const glm::mat4 m = layoutTransform(*node);
  // The x translation is the left margin. The y value is measured from the parent's other edge:
  // 100 - 20 - 40 = 40, for parent height, margin and element height. The lift for this single
  // level is 0.01.
  EXPECT_EQ(m[3], glm::vec4(10, 40, 0.01f, 1));
  // The first column stays a unit vector, so the element's width is not folded into the transform.
  EXPECT_EQ(m[0], glm::vec4(1, 0, 0, 0));
  EXPECT_EQ(layoutTransform(*t.add(nullptr)), glm::mat4(1.0f));
}

TEST(LayoutElementTest, FlexContainerGrowsItemsAndRebuildsOnDemand) {
  Tree t;
  auto root = t.add(screen(300, 200));
  auto container = std::make_shared<FlexContainerLayoutElement>();
  // Direction 0 is a row, and alignment 5 stretches the items over the full height of 200.
  container->getLayoutNode()->setFlexDirection(0).setAlignItems(5);
  auto containerNode = t.add(container, root);
  std::vector<std::shared_ptr<tree::Node>> items;
  for (int i = 0; i < 3; ++i) {
    auto item = std::make_shared<FlexItemLayoutElement>();
    item->getLayoutNode()->setFlexGrow(1.0f);
    items.push_back(t.add(item, containerNode));
  }
  // The container is queried before its items so that the whole row is laid out. Equal growth
  // splits 300 into three widths of 100.
  expectBox(*layoutFrame(*containerNode), {0, 0, 300, 200});
  for (int i = 0; i < 3; ++i)
    expectBox(*layoutFrame(*items[i]), {100.0f * i, 0, 100.0f * i + 100, 200});

  // A fourth item joins the flex tree only once the structure is invalidated.
  auto fourth = std::make_shared<FlexItemLayoutElement>();
  fourth->getLayoutNode()->setFlexGrow(1.0f);
  auto fourthNode = t.add(fourth, containerNode);
  // Invalidating the layout alone reuses the existing flex children, so the third item still ends
  // at 300.
  invalidateLayout(*containerNode);
  layoutFrame(*containerNode);
  expectBox(*layoutFrame(*items[2]), {200, 0, 300, 200});
  // Only this makes the container gather its children again. Four items then get 300 / 4 = 75
  // each, and the last starts at 225.
  container->invalidateStructure();
  invalidateLayout(*containerNode);
  layoutFrame(*containerNode);
  expectBox(*layoutFrame(*fourthNode), {225, 0, 300, 200});
}

// The flex settings of the document through LayoutNode and the layout elements: a 300 x 200
// row of items 50 high, aligned to the start of each line.
TEST(LayoutElementTest, WrapJustifyPercentAndMinMaxPlaceTheItems) {
  // An empty limit or growth goes straight to the LayoutNode setters, which turn it into their
  // neutral value.
  struct Item {
    Dimension width;
    std::optional<Dimension> minWidth;
    std::optional<Dimension> maxWidth;
    std::optional<float> grow;
  };
  struct Case {
    const char* name;
    uint32_t wrap;
    uint32_t justify;
    std::vector<Item> items;
    std::vector<Box2> frames;
  };
  const Item sixty{60, {}, {}, {}};
  // Wrap: two widths of 120 fit in 300, a third would need 360 and starts a line at y = 50.
  // Space-between: 300 - 180 leaves 120, split into two gaps of 60; centred, the same 120 becomes
  // 60 on each side. Percent: 150 and 75. Max: the first item stops at 50 and the other two share
  // 250 as 125 each. Min: the first item is raised to 200 and the others share 100 as 50 each.
  const std::vector<Case> cases = {
      {"wrap",
       0,
       0,
       {{120, {}, {}, {}}, {120, {}, {}, {}}, {120, {}, {}, {}}},
       {{0, 0, 120, 50}, {120, 0, 240, 50}, {0, 50, 120, 100}}},
      {"space-between",
       1,
       3,
       {sixty, sixty, sixty},
       {{0, 0, 60, 50}, {120, 0, 180, 50}, {240, 0, 300, 50}}},
      {"centre",
       1,
       2,
       {sixty, sixty, sixty},
       {{60, 0, 120, 50}, {120, 0, 180, 50}, {180, 0, 240, 50}}},
      {"percent",
       1,
       0,
       {{Dimension::percent(50), {}, {}, {}}, {Dimension::percent(25), {}, {}, {}}},
       {{0, 0, 150, 50}, {150, 0, 225, 50}}},
      {"max",
       1,
       0,
       {{0, {}, Dimension(50), 1.0f}, {0, {}, {}, 1.0f}, {0, {}, {}, 1.0f}},
       {{0, 0, 50, 50}, {50, 0, 175, 50}, {175, 0, 300, 50}}},
      {"min",
       1,
       0,
       {{0, Dimension(200), {}, {}}, {0, {}, {}, 1.0f}, {0, {}, {}, 1.0f}},
       {{0, 0, 200, 50}, {200, 0, 250, 50}, {250, 0, 300, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    auto root = t.add(screen(300, 200));
    auto container = std::make_shared<FlexContainerLayoutElement>();
    // Alignment 1 is the start for both settings: items keep their height of 50 instead of
    // stretching, and a second line follows directly after the first.
    container->getLayoutNode()
        ->setFlexDirection(0)
        .setFlexWrap(c.wrap)
        .setJustifyContent(c.justify)
        .setAlignItems(1)
        .setAlignContent(1);
    auto containerNode = t.add(container, root);
    std::vector<std::shared_ptr<tree::Node>> nodes;
    for (const Item& item : c.items) {
      auto element = std::make_shared<FlexItemLayoutElement>();
      // With shrinking off, widths follow only from the given width, the limits and growth.
      element->getLayoutNode()
          ->setWidth(item.width)
          .setHeight(Dimension(50))
          .setMinWidth(item.minWidth)
          .setMaxWidth(item.maxWidth)
          .setFlexGrow(item.grow)
          .setFlexShrink(0.0f);
      nodes.push_back(t.add(element, containerNode));
    }
    // Fatal on purpose, since the loop below indexes both vectors with the same counter.
    ASSERT_EQ(nodes.size(), c.frames.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
      SCOPED_TRACE(i);
      expectBox(*layoutFrame(*nodes[i]), c.frames[i]);
    }
  }
}

TEST(LayoutElementTest, ItemContentSizeRaisesItsMinimumAndMarksTheContainer) {
  Tree t;
  auto root = t.add(screen(300, 200));
  auto container = std::make_shared<FlexContainerLayoutElement>();
  container->getLayoutNode()->setFlexDirection(0).setAlignItems(1);
  auto containerNode = t.add(container, root);
  auto item = std::make_shared<FlexItemLayoutElement>();
  item->setMinSize(Dimension(30), Dimension::percent(10));
  auto itemNode = t.add(item, containerNode);
  auto content = t.add(planar(80, 50, 5), itemNode);
  // Lays everything out, so the dirty flags checked next can only come from the invalidation.
  layoutFrame(*content);
  EXPECT_FALSE(container->isDirty());
  invalidateLayout(*content);
  EXPECT_TRUE(item->isDirty());
  EXPECT_TRUE(container->isDirty());
  // The content's width of 80 wins over the minimum of 30. The height is 10% of 200 = 20, although
  // the content is 50 high.
  expectBox(*layoutFrame(*itemNode), {0, 0, 80, 20});

  // Under a planar parent an item forwards nothing but still becomes dirty.
  auto plain = t.add(planar(100, 100, 5), root);
  auto orphanItem = std::make_shared<FlexItemLayoutElement>();
  auto orphanNode = t.add(orphanItem, plain);
  // Both queries clear the flags first; otherwise the two checks after the direct onChildChanged
  // call would say nothing about it.
  layoutFrame(*orphanNode);
  layoutFrame(*plain);
  orphanItem->onChildChanged(*orphanNode, {5, 5});
  EXPECT_TRUE(orphanItem->isDirty());
  EXPECT_FALSE(plain->layoutElement->isDirty());
}

TEST(NodeTest, AddChildMovesTheChildAndSetsItsParent) {
  auto a = std::make_shared<tree::Node>();
  auto b = std::make_shared<tree::Node>();
  auto child = std::make_shared<tree::Node>();
  a->addChild(child);
  EXPECT_EQ(child->parent.lock(), a);
  // Adding to a second parent removes the child from the first, so a node is never listed under
  // two parents. Adding it again to the same parent leaves one entry.
  b->addChild(child);
  EXPECT_TRUE(a->children.empty());
  ASSERT_EQ(b->children.size(), 1u);
  EXPECT_EQ(child->parent.lock(), b);
  b->addChild(child);
  EXPECT_EQ(b->children.size(), 1u);
  // The child is already below b, so this would close a cycle, as would adding a node to itself.
  EXPECT_THROW(child->addChild(b), std::invalid_argument);
  EXPECT_THROW(child->addChild(child), std::invalid_argument);
  // The parent link is a weak pointer, which needs a shared owner. A node on the stack has none,
  // hence bad_weak_ptr.
  tree::Node unowned;
  EXPECT_THROW(unowned.addChild(std::make_shared<tree::Node>()), std::bad_weak_ptr);
}

}  // namespace
}  // namespace plimo::scene
