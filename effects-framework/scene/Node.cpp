#include "effects-framework/scene/Node.h"

namespace plimo::tree {

INodeVisitor::~INodeVisitor() = default;

void Node::traverse(INodeVisitor& visitor) {
  for (const std::shared_ptr<Node>& child : children) {
    // A child whose visit says no is not traversed, so it is not left either.
    if (visitor.visit(*child)) child->traverse(visitor);
  }
  visitor.leave(*this);
}

}  // namespace plimo::tree
