/*
 * Builds the geometry of two debug markers on the CPU and draws them with constant-colour shaders.
 * The square has a fixed size in vertices, so its indices are written once in the constructor and
 * a move or resize rewrites only positions. The point cloud's vertex count follows its list of
 * points, so each change of size or points resizes and refills both streams.
 */
#include "effects-framework/scene/rendershape/Point.h"

#include <algorithm>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/renderer/shader/RenderGraphFactories.h"

namespace plimo::scene {
namespace {

using renderer::LayoutField;

constexpr int kCorners = 4;
// The strip yields triangles 1, 2, 0 and 2, 0, 3, which share the diagonal from corner 0 to corner
// 2. This relies on updateGeometry writing the corners round the square, starting at the low x,
// low y one.
constexpr short kStripIndices[kCorners] = {1, 2, 0, 3};
constexpr int kTetrahedronVertices = 4;
constexpr int kTetrahedronIndices = 12;
// Each triple leaves out one of the four vertices, which gives the four faces; rebuild adds 4 * i
// to reach the vertices of point i.
constexpr unsigned short kTetrahedronFaces[kTetrahedronIndices] = {0, 1, 2, 0, 2, 3,
                                                                   0, 1, 3, 1, 2, 3};

void useColor(renderer::Material& material, float r, float g, float b, float a) {
  material.setShader(
      fx::model::render::createShapeTextureShader(renderer::ConstantColorInput(r, g, b, a)));
}

}  // namespace

Point::Point(renderer::RenderContext& context, const renderer::Config& config)
    : BaseRenderShape(context, config) {
  renderData_ = createRenderData(context, config, false, 1);
  resizeRenderData(kCorners, kCorners);
  updateGeometry();
  renderData_->indexStream->putShort(LayoutField::kIndex, kStripIndices, 0, 0, kCorners);
  useColor(*material_, 1.0f, 0.0f, 0.0f, 0.5f);
}

Point::~Point() = default;

void Point::setPosition(float x, float y) {
  x_ = x;
  y_ = y;
  updateGeometry();
}

void Point::setSize(float size) {
  size_ = size;
  updateGeometry();
}

// The position is the centre of the square: size 1 at (0, 0) spans -0.5 to 0.5 on both axes.
// Vertices and bounding box are written together so that they agree.
void Point::updateGeometry() {
  const float h = size_ / 2;
  const float vertices[kCorners * 3] = {x_ - h, y_ - h, 0, x_ + h, y_ - h, 0,
                                        x_ + h, y_ + h, 0, x_ - h, y_ + h, 0};
  renderData_->vertexStreams.at(LayoutField::kPosition)
      .putFloat(LayoutField::kPosition, vertices, 0, 0, kCorners);
  boundingBox_ = math::Box3({x_ - h, y_ - h, 0}, {x_ + h, y_ + h, 0});
}

void Point::draw(const DrawParams& params) {
  if (!renderData_) {
    PLIMO_SOFT_ASSERT(renderData_ != nullptr);
    return;
  }
  material_->setUniformMatrix("u_MVPMatrix", params.getViewParams().cameraFillMatrix());
  material_->makeCurrent(params.getRenderParams());
  // The material logged why it has no program.
  if (material_->getShaderProgram() == nullptr) return;
  material_->bindRenderData(renderData_, 0);
  renderData_->indexStream->drawElements(GL_TRIANGLE_STRIP, kCorners, GL_UNSIGNED_SHORT, 0);
  material_->unbindRenderData(renderData_);
}

PointCloud::PointCloud(renderer::RenderContext& context, const renderer::Config& config)
    : BaseRenderShape(context, config) {
  renderData_ = createRenderData(context, config, false, 0);
  rebuild();
  useColor(*material_, 0.0f, 0.0f, 1.0f, 1.0f);
}

PointCloud::~PointCloud() = default;

void PointCloud::setSize(float size) {
  size_ = size;
  rebuild();
}

void PointCloud::setPoints(const std::vector<glm::vec3>& points) {
  points_ = points;
  rebuild();
}

// The cap keeps indices within 16 bits: the last point built, i = 16383, ends at vertex 4 * 16383
// + 3 = 65535. The surplus points stay in points_ and are still returned by getPoints. The
// overflow flag is not cleared again, so a later long list is cut without another report.
void PointCloud::rebuild() {
  if (points_.size() > kMaxPoints && !reportedOverflow_) {
    reportedOverflow_ = true;
    PLIMO_SOFT_ASSERT(points_.size() <= kMaxPoints);
  }
  const int n = static_cast<int>(std::min(points_.size(), kMaxPoints));
  const float h = size_ / 2;
  // These are four corners of a cube of edge size_ round the point, no two of them on a common
  // cube edge. Together they touch all six cube sides, so the point plus and minus h is the exact
  // box of a tetrahedron.
  const glm::vec3 corners[kTetrahedronVertices] = {
      {-h, -h, -h}, {h, h, -h}, {h, -h, h}, {-h, h, h}};
  std::vector<glm::vec3> vertices;
  std::vector<unsigned short> indices;
  vertices.reserve(static_cast<size_t>(n) * kTetrahedronVertices);
  indices.reserve(static_cast<size_t>(n) * kTetrahedronIndices);
  for (int i = 0; i < n; ++i) {
    for (const glm::vec3& corner : corners)
      vertices.push_back(points_[static_cast<size_t>(i)] + corner);
    for (unsigned short index : kTetrahedronFaces) {
      indices.push_back(static_cast<unsigned short>(kTetrahedronVertices * i + index));
    }
  }
  resizeRenderData(n * kTetrahedronVertices, n * kTetrahedronIndices);
  renderData_->vertexStreams.at(LayoutField::kPosition)
      .putFloat(LayoutField::kPosition, reinterpret_cast<const float*>(vertices.data()), 0, 0,
                n * kTetrahedronVertices);
  renderData_->indexStream->putUnsignedShort(LayoutField::kIndex, indices.data(), 0, 0,
                                             n * kTetrahedronIndices);
}

math::Box3 PointCloud::getBoundingBox() const {
  math::Box3 box = math::Box3::empty();
  // With a negative size the low corner would lie above the high one.
  if (size_ < 0) return box;
  const glm::vec3 h(size_ / 2);
  // The same limit as in rebuild, so that points which are not drawn do not enlarge the box.
  const size_t built = std::min(points_.size(), kMaxPoints);
  for (size_t i = 0; i < built; ++i) {
    const glm::vec3& p = points_[i];
    box.min = glm::min(box.min, p - h);
    box.max = glm::max(box.max, p + h);
  }
  return box;
}

void PointCloud::beginFrame(const DrawParams& params) {
  material_->setUniformMatrix("u_MVPMatrix", mvpMatrix_);
  material_->makeCurrent(params.getRenderParams());
}

}  // namespace plimo::scene
