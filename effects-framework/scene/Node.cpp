#include "effects-framework/scene/Node.h"

namespace plimo::tree {

INodeVisitor::~INodeVisitor() = default;

void Node::traverse(INodeVisitor& visitor) {
  for (const std::shared_ptr<Node>& child : children) {
    if (visitor.visit(*child)) {
      child->traverse(visitor);
    } else {
      // A skipped subtree is still left, so visitors that count on the way down stay balanced.
      visitor.leave(*child);
    }
  }
  visitor.leave(*this);
}

}  // namespace plimo::tree
