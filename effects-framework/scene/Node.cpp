/*
 * Walks the tree depth first and keeps the child lists and parent links in step. Parents own
 * children through shared pointers, while the link back is weak, so the two do not keep each other
 * alive.
 */
#include "effects-framework/scene/Node.h"

#include <algorithm>
#include <stdexcept>

namespace plimo::tree {

INodeVisitor::~INodeVisitor() = default;

void Node::traverse(INodeVisitor& visitor) {
  // The list is iterated in place, so a visitor must not add or remove children of the node being
  // traversed.
  for (const std::shared_ptr<Node>& child : children) {
    // A child whose visit says no is not traversed, so it is not left either.
    if (visitor.visit(*child)) child->traverse(visitor);
  }
  visitor.leave(*this);
}

void Node::addChild(const std::shared_ptr<Node>& child) {
  const std::shared_ptr<Node> self = shared_from_this();
  if (!child) throw std::invalid_argument("addChild: null child");
  // Starting at this node also catches adding it to itself; a cycle would make traverse recurse
  // without end.
  for (std::shared_ptr<Node> up = self; up; up = up->parent.lock()) {
    if (up == child) throw std::invalid_argument("addChild: the child is this node or an ancestor");
  }
  if (const std::shared_ptr<Node> previous = child->parent.lock()) {
    if (previous == self) return;
    auto& siblings = previous->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
  }
  children.push_back(child);
  child->parent = self;
}

void Node::removeChild(const std::shared_ptr<Node>& child) {
  if (!child) return;
  const auto before = children.size();
  children.erase(std::remove(children.begin(), children.end(), child), children.end());
  if (children.size() != before && child->parent.lock().get() == this) child->parent.reset();
}

}  // namespace plimo::tree
