/*
 * Builds a small tree of nodes, walks it with a visitor that logs each visit and leave call, and
 * compares the log with the expected order.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/scene/Node.h"

namespace plimo::tree {
namespace {

// Names nodes by their render pass; descends everywhere but into `skipped`.
class RecordingVisitor : public INodeVisitor {
 public:
  explicit RecordingVisitor(int skipped) : skipped_(skipped) {}
  bool visit(Node& node) override {
    calls.push_back("visit " + std::to_string(node.renderPass));
    return node.renderPass != skipped_;
  }
  void leave(Node& node) override { calls.push_back("leave " + std::to_string(node.renderPass)); }

  std::vector<std::string> calls;

 private:
  int skipped_;
};

std::shared_ptr<Node> node(int name, std::vector<std::shared_ptr<Node>> children = {}) {
  auto result = std::make_shared<Node>();
  result->renderPass = static_cast<scene::RenderPass>(name);
  result->children = std::move(children);
  return result;
}

TEST(NodeTest, OnlyTraversedChildrenAreLeft) {
  // 0 has children 1 (with child 2) and 3 (with child 4); the visitor skips 3.
  const auto root = node(0, {node(1, {node(2)}), node(3, {node(4)})});
  RecordingVisitor visitor(3);
  root->traverse(visitor);
  // The root gets no visit call but is left last. Node 3 is visited and refuses, so node 4 is
  // never reached and 3 gets no leave call, while node 1 is left only after its child 2.
  EXPECT_EQ(visitor.calls, (std::vector<std::string>{"visit 1", "visit 2", "leave 2", "leave 1",
                                                     "visit 3", "leave 0"}));
}

}  // namespace
}  // namespace plimo::tree
