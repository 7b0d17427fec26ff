// The scene-tree node as drawing, hit testing and audio collection see it: an optional shape and
// audio source, visibility, render pass, world transform and ordered children, walked by visitors
// that decide per node whether to descend.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/DrawParams.h"

namespace plimo::scene {
struct CameraParams;
class IRenderShape;
class IAudioSourceState;
class LayoutElement;
}  // namespace plimo::scene

namespace plimo::tree {

class Node;

class FXENGINE_EXPORT INodeVisitor {
 public:
  // True: descend into the node's children.
  virtual bool visit(Node& node) = 0;
  virtual void leave(Node& node) = 0;
  virtual ~INodeVisitor();
};

// Held through std::shared_ptr: visitors that keep a node take a counted reference from it.
class FXENGINE_EXPORT Node : public std::enable_shared_from_this<Node> {
 public:
  // Visits each child in order, traverses the child when its visit says so, then leaves this node.
  void traverse(INodeVisitor& visitor);

  // How the viewport turns the local matrix into the world matrix.
  enum TransformSpace : int32_t {
    kRelativeToParent = 0,
    kWorldAsSet = 1,
    kScreenSpace = 2,
    kCameraSpace = 3,
  };

  std::shared_ptr<scene::IRenderShape> shape;
  std::shared_ptr<scene::IAudioSourceState> audioSource;
  bool visible = true;
  int32_t transformSpace = kRelativeToParent;
  glm::mat4 localMatrix{1.0f};
  // Camera nodes only.
  std::shared_ptr<scene::CameraParams> cameraParams;
  // The corners of the node's bounding box in its own space; empty when it has none.
  std::vector<glm::vec3> boundingBoxCorners;
  scene::RenderPass renderPass = scene::kMainPass;
  // Kept up to date by scene synchronisation; visitors never accumulate transforms.
  glm::mat4 worldTransform{1.0f};
  std::vector<std::shared_ptr<Node>> children;
  // Places the node in a planar user interface; null for none.
  std::shared_ptr<scene::LayoutElement> layoutElement;
  // Expired or empty: no parent.
  std::weak_ptr<Node> parent;

  // Appends `child` and becomes its parent; a child that has a parent (this one included)
  // leaves it first. Throws std::bad_weak_ptr when this node is not owned by a std::shared_ptr
  // and std::invalid_argument for a null child or one that is this node or an ancestor of it,
  // changing nothing.
  // A child that already has this node as its parent stays where it is.
  void addChild(const std::shared_ptr<Node>& child);
  // Removes every occurrence of `child` and clears its parent when it is this node; a node that
  // is no child changes nothing.
  void removeChild(const std::shared_ptr<Node>& child);
};

}  // namespace plimo::tree

namespace plimo::scene {
using Node = tree::Node;
}  // namespace plimo::scene
