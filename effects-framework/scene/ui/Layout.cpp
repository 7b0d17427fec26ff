/*
 * Computes frames on demand for nodes that carry a layout element. A request for a dirty element's
 * frame first climbs through the parents, each asking for its own parent's frame, and then runs a
 * pass down the subtree that hands each frame to the children. Invalidation goes the other way: it
 * marks the element and tells the parent, and the work waits for the next request.
 */
#include "effects-framework/scene/ui/Layout.h"

#include <vector>

namespace plimo::scene {
namespace {

// Lays every element of a subtree out within its parent element's frame, parents first; a node
// without an element hides its subtree.
class SubtreeLayout : public tree::INodeVisitor {
 public:
  // The bottom entry holds the available box under a null node, which no real node matches, so it
  // is never popped.
  explicit SubtreeLayout(const math::Box2& available) { stack_.emplace_back(nullptr, available); }

  bool visit(tree::Node& node) override {
    if (!node.layoutElement) return false;
    // The top of the stack is the frame of the nearest entered ancestor.
    const math::Box2 frame = node.layoutElement->layout(node, stack_.back().second);
    stack_.emplace_back(&node, frame);
    return true;
  }
  // Only entered nodes are on the stack: a skipped node's leave changes nothing.
  void leave(tree::Node& node) override {
    if (stack_.size() > 1 && stack_.back().first == &node) stack_.pop_back();
  }

 private:
  std::vector<std::pair<tree::Node*, math::Box2>> stack_;
};

}  // namespace

void invalidateLayout(tree::Node& node) {
  if (!node.layoutElement) return;
  node.layoutElement->markDirty();
  const std::shared_ptr<tree::Node> parent = node.parent.lock();
  if (parent && parent->layoutElement) {
    parent->layoutElement->onChildChanged(*parent, node.layoutElement->getContentSize());
  }
}

std::optional<math::Box2> layoutFrame(tree::Node& node) {
  // This copy keeps the element alive while the layout below runs its callbacks.
  const std::shared_ptr<LayoutElement> element = node.layoutElement;
  if (!element) return std::nullopt;
  if (element->isDirty()) updateLayout(*element, node);
  return element->getFrame();
}

std::optional<math::Box2> parentLayoutFrame(tree::Node& node) {
  const std::shared_ptr<tree::Node> parent = node.parent.lock();
  if (!parent) return std::nullopt;
  return layoutFrame(*parent);
}

void updateLayout(LayoutElement& element, tree::Node& node) {
  const std::optional<math::Box2> parentFrame = parentLayoutFrame(node);
  // Checked after the parent's layout, whose pass may already have reached this element; laying it
  // out again would repeat the whole subtree.
  if (!element.isDirty()) return;
  SubtreeLayout pass(parentFrame.value_or(math::zeroBox));
  // A frame is computed for this node before its children are visited, since they are placed
  // inside it.
  if (pass.visit(node)) node.traverse(pass);
}

std::shared_ptr<LayoutElement> parentFlexElement(tree::Node& node) {
  const std::shared_ptr<tree::Node> parent = node.parent.lock();
  if (!parent || !parent->layoutElement) return nullptr;
  FlexNodeFinder finder;
  parent->layoutElement->accept(finder);
  return finder.found ? parent->layoutElement : nullptr;
}

glm::mat4 layoutTransform(tree::Node& node) {
  glm::mat4 transform(1.0f);
  const std::optional<math::Box2> frame = layoutFrame(node);
  if (!frame) return transform;
  const std::optional<math::Box2> parent = parentLayoutFrame(node);
  // With a parent 100 high and a frame from y 10 to 30, the result is 100 - 30 = 70, the height of
  // the frame's lower edge above the parent's bottom.
  const float y = parent ? parent->height() - frame->maxY : frame->minY;
  transform[3] = glm::vec4(frame->minX, y, 0.01f, 1.0f);
  return transform;
}

}  // namespace plimo::scene
