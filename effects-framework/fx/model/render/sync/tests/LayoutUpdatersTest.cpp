// The layout updaters: the element-by-object combination table, which changes make them act,
// and a zero width that leaves the flex node's width to the layout.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/fx/model/render/sync/LayoutUpdaters.h"

namespace plimo::fx {
namespace {

// The table's verdict: "acts", "idle" (ran, changed nothing) or the error text.
std::string verdict(const IChanges& changes, const model::PlanarObject& object,
                    scene::LayoutElement& element) {
  // A fixed portrait output, the same for every case, so a verdict depends on the changes, the
  // object and the element.
  scene::ViewParams view;
  view.setOutputSize(720, 1280);
  try {
    return updateLayout(changes, view, object, element) ? "acts" : "idle";
  } catch (const InvariantException& error) {
    // An unsupported pair throws; returning the message lets the table compare it like the other
    // two results.
    return error.what();
  }
}

// Rows are element kinds and columns are object kinds, in the order of the objects list. With
// everything marked as changed, a supported pair must act, so "idle" is not expected anywhere
// here.
TEST(LayoutUpdaters, EveryCombinationOfTheTable) {
  const std::string none = "LayoutUpdater needs to be specified for given model-layout combination";
  ChangeSet all;
  all.setAll();
  model::PlanarDiv div;
  model::PlanarImage image;
  model::PlanarText text;
  model::PlanarFlexContainer container;
  model::PlanarFlexItem item;
  const std::vector<const model::PlanarObject*> objects = {&div, &image, &text, &container, &item};
  const std::vector<
      std::pair<std::function<std::shared_ptr<scene::LayoutElement>()>, std::vector<std::string>>>
      rows = {
          {[] { return std::make_shared<scene::ScreenLayoutElement>(); },
           {none, none, none, none, none}},
          {[] { return std::make_shared<scene::PlanarLayoutElement>(); },
           {"acts", "acts", "acts", "acts", "acts"}},
          {[] { return std::make_shared<scene::FlexContainerLayoutElement>(); },
           {none, none, none, "acts", none}},
          {[] { return std::make_shared<scene::FlexItemLayoutElement>(); },
           {none, none, none, "acts", "acts"}},
      };
  for (size_t row = 0; row < rows.size(); ++row) {
    for (size_t column = 0; column < objects.size(); ++column) {
      // A new element for each pair, so nothing set by an earlier column carries over to the next.
      std::shared_ptr<scene::LayoutElement> element = rows[row].first();
      EXPECT_EQ(verdict(all, *objects[column], *element), rows[row].second[column])
          << row << ", " << column;
    }
  }
}

// Each check passes one change alone, so the verdict shows whether the updater listens to that
// property. "idle" also proves that the pair is supported, since an unsupported one would give the
// error text.
TEST(LayoutUpdaters, OnlyTheirPropertiesAndTheOutputSizeMakeThemAct) {
  const PlanarPropertyIds& ids = planarPropertyIds();
  model::PlanarFlexItem item;
  model::PlanarFlexContainer container;
  auto flexItem = std::make_shared<scene::FlexItemLayoutElement>();
  auto root = std::make_shared<scene::FlexContainerLayoutElement>();
  auto with = [](std::vector<int32_t> properties) {
    ChangeSet changes;
    for (int32_t property : properties) changes.addChange(property);
    return changes;
  };
  EXPECT_EQ(verdict(with({ids.flexGrow}), item, *flexItem), "acts");
  EXPECT_EQ(verdict(with({ids.transform}), item, *flexItem), "idle");
  // A flex item's place comes from its container, so an offset doesn't make the updater act.
  EXPECT_EQ(verdict(with({ids.xOffset}), item, *flexItem), "idle");
  // The same object gets a different updater depending on its element: here the container is
  // itself an item of another container.
  EXPECT_EQ(verdict(with({ids.flexDirection}), container, *flexItem), "acts");
  // A root flex container still follows its frame.
  EXPECT_EQ(verdict(with({ids.xOffset}), container, *root), "acts");
  EXPECT_EQ(verdict(with({ids.transform}), container, *root), "idle");
  ChangeSet resized;
  // No property is recorded in this set, so the output size alone must make both the flex item and
  // the plain element act.
  resized.addExternalChange(ExternalChanges::OutputSize);
  EXPECT_EQ(verdict(resized, item, *flexItem), "acts");
  model::PlanarDiv div;
  scene::PlanarLayoutElement plain;
  EXPECT_EQ(verdict(resized, div, plain), "acts");
  EXPECT_EQ(verdict(with({ids.hidden}), div, plain), "idle");
}

// In a column that stretches its items, an item without a width takes the column's width.
TEST(LayoutUpdaters, AZeroWidthLeavesTheWidthToTheLayout) {
  // The second width is the control: 0 must end up as the column's 300, while 50 must stay 50.
  for (float width : {0.0f, 50.0f}) {
    scene::LayoutNode column;
    column.setFlexDirection(2).setAlignItems(5);
    column.setWidth(scene::Dimension(300.0f)).setHeight(scene::Dimension(300.0f));
    scene::FlexItemLayoutElement element;
    // The element's node has to be in the column before the calculation, because the width under
    // test comes from the parent.
    column.appendChild(*element.getLayoutNode());
    model::PlanarFlexItem item;
    item.width = model::Dimen(width, model::Dimen::Unit::Px);
    item.height = model::Dimen(20, model::Dimen::Unit::Px);
    ChangeSet all;
    all.setAll();
    EXPECT_EQ(verdict(all, item, element), "acts");
    // The updater just sets values on the node; the width can be read back after this calculation.
    column.calculateLayout(300, 300, 1);
    EXPECT_FLOAT_EQ(element.getLayoutNode()->getWidth(), width == 0 ? 300.0f : width);
    // element is declared after column and so is destroyed first; detaching its node beforehand
    // means the column isn't left with a child whose element is gone.
    column.removeAllChildren();
  }
}

}  // namespace
}  // namespace plimo::fx
