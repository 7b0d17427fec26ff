/*
 * Casts one world-space ray through the scene tree and collects where it meets shapes.
 * HitTestVisitor::visit turns the ray into a RayFrame for a visible node, and the shape's accept
 * picks the ShapeHitVisitor overload that appends hits built by hitAt. The hits gather in the
 * visitor until one of the take methods orders them and hands them out, leaving its list empty.
 * The visible variant also resolves the shapes' render parameters for culling, draw order and
 * depth.
 */
#include "effects-framework/scene/HitTest.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "effects-framework/scene/DrawCollector.h"
#include "effects-framework/scene/TriangleAccess.h"
#include "effects-framework/scene/face/FaceMeshShape.h"
#include "effects-framework/scene/particles/ParticleShape.h"
#include "effects-framework/scene/rendershape/MeshShape.h"
#include "effects-framework/scene/rendershape/TextShape.h"
#include "effects-framework/scene/rendershape/TexturedQuadShape.h"

namespace plimo::scene {

namespace {

constexpr float kParallelLimit = 1.1920929e-7f;  // 2^-23
constexpr float kCollapsedScale = 1e-6f;
// A ray this close to parallel with a quad's plane misses it.
constexpr float kEdgeOnLimit = 1e-6f;

// `t` runs along the unit model-space direction, so dividing by the scale gives world units: under
// a world scale of 2 the frame's scale is 0.5, and t = 3 lies 6 units from the ray's origin.
Hit hitAt(const RayFrame& frame, float t, bool backFacing) {
  Hit hit;
  hit.distance = t / frame.scale;
  hit.node = frame.node;
  hit.point = frame.origin + t * frame.direction;
  hit.backFacing = backFacing;
  hit.worldMatrix = frame.world;
  hit.inverseWorldMatrix = frame.inverseWorld;
  return hit;
}

}  // namespace

bool Hit::isCulled() const {
  if (!node || !node->shape) return false;
  const renderer::RenderParams params = resolveRenderParams(*node->shape).getRenderParams();
  // Double-sided wins over the face setting; a cullFace other than 0 or 1 removes nothing.
  if (params.doubleSided) return false;
  if (params.cullFace == 0) return backFacing;
  if (params.cullFace == 1) return !backFacing;
  return false;
}

bool compareHitDrawOrder(const Hit& a, const Hit& b) {
  const bool aShape = a.node && a.node->shape;
  const bool bShape = b.node && b.node->shape;
  if (!aShape) return bShape;
  if (!bShape) return false;
  return resolveRenderParams(*a.node->shape).getSortKey() <
         resolveRenderParams(*b.node->shape).getSortKey();
}

void hitTriangles(const RayFrame& frame, const renderer::RenderData& data, std::vector<Hit>& hits) {
  // Asked up front because countTriangles and PositionReader throw in these cases, while a hit
  // test just skips the geometry.
  if (data.primitiveType < 0 || data.primitiveType > 2) return;
  if (!hasPositionStream(data)) return;
  const PositionReader reader(data);
  const int32_t count = countTriangles(data);
  const glm::vec3 o = frame.origin;
  const glm::vec3 d = frame.direction;
  for (int32_t i = 0; i < count; ++i) {
    const std::array<uint16_t, 3> idx = getTriangleIndices(data, i);
    // A repeated index gives a triangle without area, as strips use to join separate pieces.
    if (idx[0] == idx[1] || idx[1] == idx[2] || idx[0] == idx[2]) continue;
    const auto a = reader.position(idx[0]);
    const auto b = reader.position(idx[1]);
    const auto c = reader.position(idx[2]);
    // Indices past the position data name no triangle.
    if (!a || !b || !c) continue;
    const glm::vec3 e1 = *b - *a;
    const glm::vec3 e2 = *c - *a;
    const glm::vec3 p = glm::cross(d, e2);
    const float det = glm::dot(e1, p);
    // The determinant shrinks with the triangle's area as well as with the angle, so very small
    // triangles are skipped too. Written as negated comparisons, this test and those below also
    // reject NaN.
    if (!(std::fabs(det) >= kParallelLimit)) continue;
    const glm::vec3 s = o - *a;
    const float u = glm::dot(s, p) / det;
    if (!(u >= 0.0f && u <= 1.0f)) continue;
    const glm::vec3 q = glm::cross(s, e1);
    const float v = glm::dot(d, q) / det;
    if (!(v >= 0.0f && u + v <= 1.0f)) continue;
    const float t = glm::dot(e2, q) / det;
    if (!(t >= 0.0f)) continue;
    // Counter-clockwise front faces: a ray meeting the front has det > 0.
    Hit hit = hitAt(frame, t, det <= 0.0f);
    hit.renderData = &data;
    hit.triangleIndex = i;
    hit.barycentric = glm::vec3(1.0f - u - v, u, v);
    hits.push_back(std::move(hit));
  }
}

void ShapeHitVisitor::visit(MeshShape& shape) {
  if (const renderer::RenderData* data = shape.getRenderData()) hitTriangles(frame_, *data, hits_);
}

void ShapeHitVisitor::visit(FaceMeshShape& shape) {
  if (const renderer::RenderData* data = shape.getRenderData()) hitTriangles(frame_, *data, hits_);
}

// The quad lies in its model plane z = 0. A screen-space quad is hit where the touch point is,
// whatever the ray does.
void ShapeHitVisitor::visit(TexturedQuadShape& shape) {
  const glm::vec3 o = frame_.origin;
  const glm::vec3 d = frame_.direction;
  if (shape.isScreenSpace()) {
    // Maps -1..1 to 0..1, so a touch coordinate of 0 in the node's frame asks containsPoint for
    // 0.5.
    const glm::vec2 p = 0.5f + 0.5f * frame_.touchPoint;
    if (shape.containsPoint(p.x, p.y)) hits_.push_back(hitAt(frame_, -o.z / d.z, false));
    return;
  }
  if (std::fabs(d.z) < kEdgeOnLimit) return;
  // Solves o.z + t * d.z = 0: from o.z = 5 with d.z = -1 the plane is met at t = 5. The front
  // looks along +z, so a ray travelling towards +z meets the back.
  const float t = -o.z / d.z;
  if (!(t > 0.0f)) return;
  if (shape.containsPoint(o.x + t * d.x, o.y + t * d.y)) {
    hits_.push_back(hitAt(frame_, t, d.z > 0.0f));
  }
}

void ShapeHitVisitor::visit(TextShape& shape) {
  if (const renderer::RenderData* data = shape.getRenderData()) hitTriangles(frame_, *data, hits_);
}

void ShapeHitVisitor::visit(ParticleShape& shape) {
  const std::vector<Particle> particles = shape.getParticles();
  const glm::vec3 o = frame_.worldOrigin;
  const glm::vec3 d = frame_.worldDirection;
  for (const Particle& p : particles) {
    // The test runs in world space; u is the distance along the unit ray to the point nearest the
    // particle's centre, negative when that point is behind the origin.
    const float u = glm::dot(p.position - o, d);
    if (u < 0.0f) continue;
    const glm::vec3 offset = o + u * d - p.position;
    // Compares squares: for size 1 the limit is 2, so an offset of 1.4 (1.96) hits and one of 1.5
    // (2.25) misses.
    if (glm::dot(offset, offset) > 2.0f * p.size * p.size) continue;
    // hitAt expects a model-space parameter and divides by the scale, so multiplying here makes
    // the stored distance u again.
    hits_.push_back(hitAt(frame_, u * frame_.scale, false));
  }
}

HitTestVisitor::HitTestVisitor(platform::ILogger& logger, glm::vec3 rayOrigin,
                               glm::vec3 rayDirection, glm::vec2 touchPoint)
    : WithLogger(logger),
      rayOrigin_(rayOrigin),
      rayDirection_(glm::normalize(rayDirection)),
      touchPoint_(touchPoint) {}

bool HitTestVisitor::visit(tree::Node& node) {
  if (!node.visible) return false;
  RayFrame frame;
  frame.node = node.shared_from_this();
  frame.world = node.worldTransform;
  frame.inverseWorld = glm::inverse(frame.world);
  frame.origin = glm::vec3(frame.inverseWorld * glm::vec4(rayOrigin_, 1.0f));
  // With w = 0 the translation is left out. The length taken before normalising is the number of
  // model units per world unit along the ray.
  const glm::vec3 d = glm::vec3(frame.inverseWorld * glm::vec4(rayDirection_, 0.0f));
  frame.scale = glm::length(d);
  // A transform that collapses the ray skips the node and its subtree; NaN does too.
  if (!(std::fabs(frame.scale) >= kCollapsedScale)) return false;
  frame.direction = d / frame.scale;
  frame.worldOrigin = rayOrigin_;
  frame.worldDirection = rayDirection_;
  frame.touchPoint =
      glm::vec2(frame.inverseWorld * glm::vec4(touchPoint_.x, touchPoint_.y, 0.0f, 1.0f));
  if (!node.shape) return true;
  // The visitor keeps a reference to the local frame, so it must not outlive this call.
  ShapeHitVisitor shapeVisitor(getLogger(), frame);
  node.shape->accept(shapeVisitor);
  for (const Hit& hit : shapeVisitor.hits()) hits_.push_back(hit);
  return true;
}

std::vector<Hit> HitTestVisitor::takeHitsByDistance() {
  std::stable_sort(hits_.begin(), hits_.end(),
                   [](const Hit& a, const Hit& b) { return a.distance < b.distance; });
  return std::exchange(hits_, {});
}

std::vector<Hit> HitTestVisitor::takeVisibleHits() {
  std::vector<Hit> hits = std::exchange(hits_, {});
  hits.erase(std::remove_if(hits.begin(), hits.end(), [](const Hit& h) { return h.isCulled(); }),
             hits.end());
  std::stable_sort(hits.begin(), hits.end(), compareHitDrawOrder);
  // Nearest depth written so far while the hits are replayed in draw order; infinity stands for a
  // cleared depth buffer.
  float depth = std::numeric_limits<float>::infinity();
  for (Hit& hit : hits) {
    if (!hit.node || !hit.node->shape) {
      hit.effectiveDepth = depth;
      continue;
    }
    const renderer::RenderParams params = resolveRenderParams(*hit.node->shape).getRenderParams();
    // Without a depth test a hit shows over what is already drawn, so it takes the depth reached
    // so far: drawn after a writing hit at 5, one at distance 9 also gets 5.
    hit.effectiveDepth = params.depthTest ? hit.distance : depth;
    if (params.depthWrite) depth = std::min(depth, hit.distance);
  }
  // Reversing puts later draws first, and the stable sort keeps that order among equal depths, so
  // in the case above the hit at 9 precedes the one at 5.
  std::reverse(hits.begin(), hits.end());
  std::stable_sort(hits.begin(), hits.end(),
                   [](const Hit& a, const Hit& b) { return a.effectiveDepth < b.effectiveDepth; });
  return hits;
}

}  // namespace plimo::scene
