/*
 * Draws one geometry with one material in a fixed sequence: upload if dirty, beginFrame, render,
 * endFrame. beginFrame hands the matrices to the material and makes it current, render goes
 * through renderPrimitives for a single indexed draw, and endFrame undoes the bindings. Subclasses
 * can replace renderData_ in their constructors and pass beginFrame a transform of their own, so
 * the steps here read only the params they are given. material_ must not be null when draw runs,
 * while the drawing steps check renderData_ before using it.
 */
#include "effects-framework/scene/rendershape/BaseRenderShape.h"

#include <glm/gtc/matrix_inverse.hpp>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/renderer/gl/GlCall.h"

namespace plimo::scene {

using renderer::RenderData;

BaseRenderShape::BaseRenderShape(renderer::RenderContext& context, const renderer::Config& config)
    : WithRenderContext(context),
      useGlBuffers_(config.useGlBuffer),
      flushAfterDraw_(config.flushAfterDraw),
      renderData_(createPositionRenderData(context, config)) {
  // The qualified name fixes the call to this class's version; overrides cannot run while the base
  // is being built.
  BaseRenderShape::setMaterial(std::make_shared<renderer::Material>(context));
}

BaseRenderShape::~BaseRenderShape() = default;

std::unique_ptr<RenderData> BaseRenderShape::createPositionRenderData(
    renderer::RenderContext& context, const renderer::Config& config) {
  return createRenderData(context, config, false, 0);
}

// `primitiveType` is the code that renderPrimitives translates: 1 strip, 2 fan, 3 lines, anything
// else triangles.
std::unique_ptr<RenderData> BaseRenderShape::createRenderData(renderer::RenderContext& context,
                                                              const renderer::Config& config,
                                                              bool withTexCoords,
                                                              int32_t primitiveType) {
  renderer::ElementStream::ElementLayout vertexLayout;
  vertexLayout.add(renderer::VertexStream::PosField(3));
  if (withTexCoords) vertexLayout.add(renderer::VertexStream::TexCoordField(0, 2));
  renderer::ElementStream::ElementLayout indexLayout;
  indexLayout.add(renderer::IndexStream::IndexField());
  return std::make_unique<RenderData>(context, vertexLayout, indexLayout, config.useGlBuffer,
                                      primitiveType);
}

void BaseRenderShape::resizeRenderData(int vertices, int indices) {
  for (auto& [semantic, stream] : renderData_->vertexStreams) stream.resize(vertices);
  renderData_->indexStream->resize(indices);
  // render draws indexCount indices, so the counts have to change together with the streams.
  renderData_->vertexCount = vertices;
  renderData_->indexCount = indices;
}

void BaseRenderShape::setMaterial(std::shared_ptr<renderer::Material> material) {
  material_ = std::move(material);
}

RenderData* BaseRenderShape::getRenderData() {
  PLIMO_SOFT_ASSERT(renderData_ != nullptr);
  return renderData_.get();
}

const RenderData* BaseRenderShape::getRenderData() const {
  PLIMO_SOFT_ASSERT(renderData_ != nullptr);
  return renderData_.get();
}

void BaseRenderShape::uploadRenderData() {
  for (auto& [semantic, stream] : renderData_->vertexStreams) stream.setupGl();
  renderData_->indexStream->setupGl();
  renderData_->dirty = false;
}

void BaseRenderShape::setupGl() {
  if (renderData_) uploadRenderData();
}

void BaseRenderShape::draw(const DrawParams& params) {
  // Changed geometry has to reach the streams' GL side before render draws from it.
  if (renderData_ && renderData_->dirty) uploadRenderData();
  beginFrame(params);
  // The material logged why it has no program.
  if (material_->getShaderProgram() == nullptr) return;
  render(params);
  endFrame(params);
}

void BaseRenderShape::beginFrame(const DrawParams& params) {
  const TransformParams& transform = params.getTransformParams();
  const ViewParams& view = params.getViewParams();
  material_->setUniformMatrix("u_MVPMatrix", transform.modelViewProjectionMatrix());
  material_->setUniformMatrix("u_MVMatrix", transform.modelViewMatrix());
  material_->setUniformMatrix("u_VideoProjMatrix",
                              view.videoProjectionMatrix() * transform.modelMatrix());
  // The inverse transpose keeps normals perpendicular under uneven scale: a model stretched by 2
  // in x multiplies their x by 0.5.
  material_->setUniformMatrix("u_NormalMatrix", glm::inverseTranspose(transform.modelViewMatrix()));
  const glm::vec2 planeSize = view.videoPlaneSize();
  material_->setUniformFloat2("u_VideoPlaneSize", planeSize.x, planeSize.y);
  material_->makeCurrent(params.getRenderParams());
}

void BaseRenderShape::render(const DrawParams&) {
  if (!renderData_) {
    PLIMO_SOFT_ASSERT(renderData_ != nullptr);
    return;
  }
  renderPrimitives(0, 0, renderData_->indexCount);
}

void BaseRenderShape::renderPrimitives(int binding, int first, int count) {
  if (!renderData_) {
    PLIMO_SOFT_ASSERT(renderData_ != nullptr);
    return;
  }
  material_->bindRenderData(renderData_, binding);
  GLenum mode = GL_TRIANGLES;
  switch (renderData_->primitiveType) {
    case 1:
      mode = GL_TRIANGLE_STRIP;
      break;
    case 2:
      mode = GL_TRIANGLE_FAN;
      break;
    case 3:
      mode = GL_LINES;
      break;
    default:
      break;
  }
  // `first` is a byte offset: with 2-byte indices, starting at the seventh index means passing 12.
  renderData_->indexStream->drawElements(mode, count, GL_UNSIGNED_SHORT, first);
}

void BaseRenderShape::endFrame(const DrawParams&) {
  if (!renderData_) {
    PLIMO_SOFT_ASSERT(renderData_ != nullptr);
    return;
  }
  // The geometry is unbound while the material is still current, the reverse of the order in which
  // they were bound.
  material_->unbindRenderData(renderData_);
  material_->doneCurrent();
  if (flushAfterDraw_) renderer::gl::flush(getGl());
}

}  // namespace plimo::scene
