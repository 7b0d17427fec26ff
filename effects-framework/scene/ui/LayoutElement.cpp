/*
 * Holds the layout rules of the element kinds: a screen with a given rectangle, planar boxes sized
 * and aligned in the available space, and flex containers and items that rely on a tree of layout
 * nodes. A container must be laid out before its items, because it calculates the whole flex tree
 * and they merely read their results from it. Content sizes travel upwards through onChildChanged,
 * where items turn them into minimum sizes. All frames are stored by setFrame, which also clears
 * the dirty flag.
 */
#include "effects-framework/scene/ui/LayoutElement.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "effects-framework/scene/Node.h"
#include "effects-framework/scene/ui/Layout.h"

namespace plimo::scene {
namespace {

// Rebuilds the flex node tree below a container: each flex element reachable through flex
// elements appends its node to its nearest flex ancestor's, in child order.
class FlexTreeBuilder : public tree::INodeVisitor {
 public:
  bool visit(tree::Node& node) override {
    if (!node.layoutElement) return false;
    FlexNodeFinder finder;
    node.layoutElement->accept(finder);
    // A node that is not flex ends the search, so flex elements below it do not join this
    // container's tree.
    if (!finder.found) return false;
    // Old links are dropped first, or a rebuild would append the same children twice.
    finder.found->removeAllChildren();
    stack_.emplace_back(&node, finder.found);
    return true;
  }
  // Only nodes that were entered are on the stack: a skipped node's leave changes nothing.
  void leave(tree::Node& node) override {
    if (stack_.empty() || stack_.back().first != &node) return;
    LayoutNode* done = stack_.back().second;
    stack_.pop_back();
    // Appending on leave means that a child's own children are attached before it joins its
    // parent, and siblings keep their order.
    if (!stack_.empty()) stack_.back().second->appendChild(*done);
  }

 private:
  std::vector<std::pair<tree::Node*, LayoutNode*>> stack_;
};

}  // namespace

LayoutElement::~LayoutElement() = default;
LayoutElementVisitor::~LayoutElementVisitor() = default;

void LayoutElement::onChildChanged(tree::Node&, glm::vec2) {}

void LayoutElement::setFrame(float x, float y, float width, float height) {
  dirty_ = false;
  frame_ = math::Box2::fromPositionAndSize(x, y, width, height);
  // Called last, so a callback that asks for the frame gets the new one and does not start another
  // layout.
  if (changeCallback_) changeCallback_(frame_);
}

void ScreenLayoutElement::accept(LayoutElementVisitor& visitor) { visitor.visitScreen(*this); }

const math::Box2& ScreenLayoutElement::layout(tree::Node&, const math::Box2&) {
  dirty_ = false;
  return frame_;
}

void ScreenLayoutElement::setRect(const math::Box2& rect) {
  // An unchanged rectangle neither runs the callback nor dirties the screen.
  if (rect.minX == frame_.minX && rect.minY == frame_.minY && rect.width() == frame_.width() &&
      rect.height() == frame_.height()) {
    return;
  }
  setFrame(rect.minX, rect.minY, rect.width(), rect.height());
  // setFrame has just cleared the flag. It is raised again so that the next request runs a pass
  // that carries the new rectangle to the children.
  dirty_ = true;
}

void PlanarLayoutElement::accept(LayoutElementVisitor& visitor) { visitor.visitPlanar(*this); }

// Like the other setters of this class, this does not mark the element dirty: a frame already
// computed stays until the element is invalidated or a pass reaches it.
void PlanarLayoutElement::setSize(const Dimension& width, const Dimension& height) {
  width_ = width;
  height_ = height;
  updateContentSize();
}

void PlanarLayoutElement::setScalingOption(int32_t option) {
  scalingOption_ = option;
  updateContentSize();
}

void PlanarLayoutElement::updateContentSize() {
  // No parent size is known here, so a percentage counts as 0 and points keep their value. Under
  // the fit options, the side that is to be fitted is reported as 0.
  const float w0 = width_.resolve(0);
  const float h0 = height_.resolve(0);
  switch (scalingOption_) {
    case kIgnore:
      contentSize_ = {w0, h0};
      break;
    case kFitHeight:
      contentSize_ = {w0, 0};
      break;
    case kFitWidth:
      contentSize_ = {0, h0};
      break;
    default:
      contentSize_ = {0, 0};
      break;
  }
}

void PlanarLayoutElement::setOffset(const Dimension& x, const Dimension& y) {
  offsetX_ = x;
  offsetY_ = y;
}

void PlanarLayoutElement::setMargins(const Dimension& left, const Dimension& top,
                                     const Dimension& right, const Dimension& bottom) {
  marginLeft_ = left;
  marginTop_ = top;
  marginRight_ = right;
  marginBottom_ = bottom;
}

void PlanarLayoutElement::setAlignment(int32_t horizontal, int32_t vertical) {
  horizontalAlignment_ = horizontal;
  verticalAlignment_ = vertical;
}

const math::Box2& PlanarLayoutElement::layout(tree::Node&, const math::Box2& available) {
  // An inverted box has a negative size and is treated as empty.
  const float W = std::max(available.width(), 0.0f);
  const float H = std::max(available.height(), 0.0f);
  float w = width_.resolve(W);
  float h = height_.resolve(H);
  if (scalingOption_ == kStretch) {
    w = W - marginLeft_.resolve(W) - marginRight_.resolve(W);
    h = H - marginTop_.resolve(H) - marginBottom_.resolve(H);
  } else if (w > 0 && h > 0) {
    float s = 1;
    switch (scalingOption_) {
      case kFit:
        // For a 100 × 50 box in 200 × 200 the ratios are 4 for height and 2 for width. Fit takes 2
        // and gives 200 × 100, inside the space; fill takes 4 and gives 400 × 200, covering it.
        s = std::min(H / h, W / w);
        break;
      case kFill:
        s = std::max(H / h, W / w);
        break;
      case kFitWidth:
        s = W / w;
        break;
      case kFitHeight:
        s = H / h;
        break;
      default:
        break;
    }
    w *= s;
    h *= s;
  }
  float x;
  switch (horizontalAlignment_) {
    case 1:
      x = marginLeft_.resolve(W) + (W - w) * 0.5f;
      break;
    case 2:
      x = W - w - marginRight_.resolve(W);
      break;
    default:
      x = marginLeft_.resolve(W);
      break;
  }
  float y;
  switch (verticalAlignment_) {
    case 1:
      y = (H - h) * 0.5f - marginTop_.resolve(H);
      break;
    case 2:
      y = H - h - marginBottom_.resolve(H);
      break;
    default:
      y = marginTop_.resolve(H);
      break;
  }
  x += offsetX_.resolve(W);
  // Frames are y-down, so subtracting makes a positive offset move the box up.
  y -= offsetY_.resolve(H);
  setFrame(x, y, w, h);
  return frame_;
}

FlexContainerLayoutElement::FlexContainerLayoutElement() {
  PlanarLayoutElement::setScalingOption(kStretch);
}

void FlexContainerLayoutElement::accept(LayoutElementVisitor& visitor) {
  visitor.visitFlexContainer(*this);
}

const math::Box2& FlexContainerLayoutElement::layout(tree::Node& node,
                                                     const math::Box2& available) {
  // The node tree must match the scene before it is calculated below; otherwise items would read
  // stale results.
  if (structureDirty_) {
    structureDirty_ = false;
    FlexTreeBuilder builder;
    if (builder.visit(node)) node.traverse(builder);
  }
  PlanarLayoutElement::layout(node, available);
  // The container's own frame is settled by the planar rules first and then imposed on the flex
  // root as a fixed size in points.
  layoutNode_.setWidth(Dimension(frame_.width())).setHeight(Dimension(frame_.height()));
  layoutNode_.calculateLayout(frame_.width(), frame_.height(), 1);
  return frame_;
}

// The change stops here: the container will recalculate its items, but does not pass the news to
// its own parent.
void FlexContainerLayoutElement::onChildChanged(tree::Node&, glm::vec2) { dirty_ = true; }

void FlexContainerLayoutElement::setMinSize(const Dimension& width, const Dimension& height) {
  layoutNode_.setMinWidth(width).setMinHeight(height);
}

void FlexItemLayoutElement::accept(LayoutElementVisitor& visitor) { visitor.visitFlexItem(*this); }

const math::Box2& FlexItemLayoutElement::layout(tree::Node&, const math::Box2&) {
  // The available box is ignored, because the position and size were already decided by the
  // container's calculation.
  setFrame(layoutNode_.getLeft(), layoutNode_.getTop(), layoutNode_.getWidth(),
           layoutNode_.getHeight());
  return frame_;
}

void FlexItemLayoutElement::setMinSize(const Dimension& width, const Dimension& height) {
  minWidth_ = width;
  minHeight_ = height;
  applyMinimums();
}

void FlexItemLayoutElement::applyMinimums() {
  // A minimum in points grows to the content: 50 with content 80 gives 80, and 100 stays 100. A
  // percentage cannot be compared with points here and is passed on as it is.
  const auto effective = [](const Dimension& minimum, float content) {
    return minimum.unit != Dimension::kPoints ? minimum
                                              : Dimension(std::max(minimum.value, content));
  };
  layoutNode_.setMinWidth(effective(minWidth_, contentSize_.x))
      .setMinHeight(effective(minHeight_, contentSize_.y));
}

// The node is this item's own, not the child's. The new minimum reaches the layout node even if
// the item is already dirty; only the message to the parent is then left out.
void FlexItemLayoutElement::onChildChanged(tree::Node& node, glm::vec2 childContentSize) {
  contentSize_ = childContentSize;
  applyMinimums();
  if (dirty_) return;
  if (const std::shared_ptr<LayoutElement> parent = parentFlexElement(node)) {
    if (const std::shared_ptr<tree::Node> parentNode = node.parent.lock()) {
      // Passing the size up lets nested items raise their minimums in turn, until a container ends
      // the chain.
      parent->onChildChanged(*parentNode, contentSize_);
    }
  }
  dirty_ = true;
}

}  // namespace plimo::scene
