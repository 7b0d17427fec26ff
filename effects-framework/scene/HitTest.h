// Touch hit testing: a world-space ray cast through the scene tree, intersected in each node's
// model space with its shape's triangles, and the hits handed out either by distance or in the
// order they are seen on screen (culled faces dropped, draw order and depth testing applied).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/platform/ILogger.h"
#include "effects-framework/renderer/RenderData.h"
#include "effects-framework/scene/IRenderShapeVisitor.h"
#include "effects-framework/scene/Node.h"

namespace plimo::scene {

struct FXENGINE_EXPORT Hit {
  // From the ray's origin, in world units.
  float distance = 0.0f;
  std::shared_ptr<tree::Node> node;
  // In the node's model space.
  glm::vec3 point{0.0f};
  bool backFacing = false;
  glm::mat4 worldMatrix{1.0f};
  glm::mat4 inverseWorldMatrix{1.0f};
  // The geometry whose triangle was hit; not owned, valid while the shape keeps it.
  const renderer::RenderData* renderData = nullptr;
  std::optional<int32_t> triangleIndex;
  // (1 - u - v, u, v), u and v the weights of the second and third vertex.
  std::optional<glm::vec3> barycentric;
  // Filled by the visible-hits ordering.
  float effectiveDepth = std::numeric_limits<float>::infinity();

  // Whether the shape's resolved culling removes this hit; hits of shapeless nodes never are.
  bool isCulled() const;
};

// Whether `a` is drawn before `b`: shapeless nodes first, then ascending sort key.
FXENGINE_EXPORT bool compareHitDrawOrder(const Hit& a, const Hit& b);

// The ray in one node's model space.
struct RayFrame {
  std::shared_ptr<tree::Node> node;
  glm::mat4 world{1.0f};
  glm::mat4 inverseWorld{1.0f};
  glm::vec3 origin{0.0f};
  // Unit length; `scale` converts a model-space parameter t to the world distance t / scale.
  glm::vec3 direction{0.0f};
  float scale = 1.0f;
  glm::vec3 worldOrigin{0.0f};
  glm::vec3 worldDirection{0.0f};
  glm::vec2 touchPoint{0.0f};
};

// Intersects the triangles of `data` with the frame's ray and appends the hits. Geometry that is
// not triangles, or has no position stream, yields none; a broken position field or index
// stream throws InvariantException.
FXENGINE_EXPORT void hitTriangles(const RayFrame& frame, const renderer::RenderData& data,
                                  std::vector<Hit>& hits);

class FXENGINE_EXPORT ShapeHitVisitor : public IRenderShapeVisitor, public platform::WithLogger {
 public:
  ShapeHitVisitor(platform::ILogger& logger, const RayFrame& frame)
      : WithLogger(logger), frame_(frame) {}
  void visit(MeshShape& shape) override;
  void visit(FaceMeshShape& shape) override;
  void visit(TexturedQuadShape& shape) override;
  // Never hit: debug and camera shapes.
  void visit(Point&) override {}
  void visit(PointCloud&) override {}
  void visit(ClipSpaceQuadShape&) override {}
  void visit(VideoPlaneQuadShape&) override {}
  void visit(DebugTextShape&) override {}
  void visit(LineShape&) override {}
  void visit(TextShape& shape) override;
  // Each live particle as a ball of radius size * sqrt(2) around its world position.
  void visit(ParticleShape& shape) override;
  std::vector<Hit>& hits() { return hits_; }

 private:
  const RayFrame& frame_;
  std::vector<Hit> hits_;
};

// One test: visit the root, traverse it when that returns true, take the hits once.
class FXENGINE_EXPORT HitTestVisitor : public tree::INodeVisitor, public platform::WithLogger {
 public:
  // `touchPoint` in normalised device coordinates; `rayDirection` any non-zero length.
  HitTestVisitor(platform::ILogger& logger, glm::vec3 rayOrigin, glm::vec3 rayDirection,
                 glm::vec2 touchPoint);

  bool visit(tree::Node& node) override;
  void leave(tree::Node&) override {}

  // Stable by distance.
  std::vector<Hit> takeHitsByDistance();
  // Culled hits removed; the nearest effective depth first, later draws first among equals.
  std::vector<Hit> takeVisibleHits();

 private:
  glm::vec3 rayOrigin_;
  glm::vec3 rayDirection_;
  glm::vec2 touchPoint_;
  std::vector<Hit> hits_;
};

}  // namespace plimo::scene
