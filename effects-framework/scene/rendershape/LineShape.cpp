/*
 * Draws single line segments in device coordinates, and three of them as a small set of axes. A
 * LineShape stores its end relative to its start, so beginFrame can rotate it about the start and
 * then move it into place, whatever transform the draw carries. AxesShape builds one line per axis
 * and passes each new orientation on to all three.
 */
#include "effects-framework/scene/rendershape/LineShape.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "effects-framework/renderer/shader/RenderGraphFactories.h"

namespace plimo::scene {
namespace {

constexpr short kLineIndices[2] = {0, 1};

struct Axis {
  glm::vec3 end;
  glm::vec3 color;
};

constexpr Axis kAxes[3] = {
    {{0.1f, 0.0f, 0.0f}, {1.0f, 0.294f, 0.294f}},
    {{0.0f, 0.1f, 0.0f}, {0.278f, 1.0f, 0.588f}},
    {{0.0f, 0.0f, 0.1f}, {0.294f, 0.549f, 1.0f}},
};

// No view or projection is applied, so this lies near the output's lower left corner.
constexpr glm::vec3 kAxesStart{-0.9f, -0.9f, 0.0f};

}  // namespace

LineShape::LineShape(renderer::RenderContext& context, const renderer::Config& config,
                     glm::vec3 start, glm::vec3 end, std::shared_ptr<renderer::Material> material)
    : BaseRenderShape(context, config), start_(start) {
  setRenderingOrder(1);
  BaseRenderShape::setMaterial(std::move(material));
  renderData_ = createRenderData(context, config, false, 3);
  resizeRenderData(2, 2);
  // `end` is an offset, not a point: start (-0.9, -0.9, 0) with end (0.1, 0, 0) reaches (-0.8,
  // -0.9, 0).
  const float vertices[6] = {0, 0, 0, end.x, end.y, end.z};
  renderData_->vertexStreams.at(renderer::LayoutField::kPosition)
      .putFloat(renderer::LayoutField::kPosition, vertices, 0, 0, 2);
  renderData_->indexStream->putShort(renderer::LayoutField::kIndex, kLineIndices, 0, 0, 2);
}

LineShape::~LineShape() = default;

void LineShape::beginFrame(const DrawParams& params) {
  // The mat3 drops any translation in orientation_, and the rest is read as a rotation.
  const glm::mat4 rotation = glm::mat4_cast(glm::quat_cast(glm::mat3(orientation_)));
  TransformParams transform;
  transform.setModelMatrix(glm::translate(glm::mat4(1.0f), start_) * rotation);
  BaseRenderShape::beginFrame(
      DrawParams(params.getViewParams(), transform, params.getRenderParams(), kMainPass));
}

AxesShape::AxesShape(renderer::RenderContext& context, const renderer::Config& config) {
  for (int i = 0; i < 3; ++i) {
    auto material = std::make_shared<renderer::Material>(context);
    material->setDoubleSided(false);
    const glm::vec3 c = kAxes[i].color;
    // The colour is part of the shader, so the three lines cannot share a material.
    material->setShader(fx::model::render::createShapeTextureShader(
        renderer::ConstantColorInput(c.r, c.g, c.b, 1)));
    addRenderShape(std::make_shared<LineShape>(context, config, kAxesStart, kAxes[i].end,
                                               std::move(material)));
  }
}

AxesShape::~AxesShape() = default;

void AxesShape::setOrientation(const glm::mat4& orientation) {
  // Every child is one of the three lines built above.
  for (size_t i = 0; i < 3; ++i) {
    // The cast is unchecked: children 0 to 2 must stay LineShapes.
    std::static_pointer_cast<LineShape>(getRenderShape(i))->setOrientation(orientation);
  }
}

}  // namespace plimo::scene
