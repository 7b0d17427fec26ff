/*
 * Draws the collected postprocessor-pass elements of a node tree into a target of its own, in the
 * order they were collected; until a resize has made that target, rendering does nothing.
 */
#include "effects-framework/scene/processors/FaceMaskRenderer.h"

#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/scene/DrawCollector.h"
#include "effects-framework/scene/rendershape/IRenderShape.h"

namespace plimo::scene {

std::shared_ptr<renderer::CustomRenderTarget> FaceMaskRenderer::resize(int width, int height) {
  target_ = std::make_shared<renderer::CustomRenderTarget>(getContext(), width, height,
                                                           renderer::Texture::RGBA);
  return target_;
}

void FaceMaskRenderer::render(const ViewParams& view, tree::Node* root) {
  if (!target_) return;
  auto& gl = getGl();
  target_->bind();
  renderer::gl::clearColor(gl, 0.0f, 0.0f, 0.0f, 0.0f);
  // Both masks must be on before the clear, which would otherwise skip the masked channels.
  renderer::gl::depthMask(gl, GL_TRUE);
  renderer::gl::colorMask(gl, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  renderer::gl::clear(gl, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  DrawCollector collector(view, kPostProcessPass);
  if (root != nullptr && collector.visit(*root)) root->traverse(collector);
  renderer::gl::cachedEnable(gl, GL_CULL_FACE);
  renderer::gl::cachedEnable(gl, GL_DEPTH_TEST);
  renderer::gl::depthMask(gl, GL_TRUE);
  // With GL_LEQUAL a later element at equal depth is drawn over the earlier one.
  renderer::gl::depthFunc(gl, GL_LEQUAL);
  for (DrawElement& element : collector.grabDrawElements()) {
    element.shape->draw(DrawParams(view, element.transform, element.renderParams, kMainPass));
  }
}

}  // namespace plimo::scene
