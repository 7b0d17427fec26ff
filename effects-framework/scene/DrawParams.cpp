/*
 * Defers the matrix products: the setters store a matrix and raise dirty flags, and the const
 * getters multiply on first use and clear them. Returned references point at the members, so a
 * later recomputation changes what they show.
 */
#include "effects-framework/scene/DrawParams.h"

namespace plimo::scene {

void TransformParams::setModelMatrix(const glm::mat4& m) {
  model_ = m;
  modelViewDirty_ = modelViewProjectionDirty_ = true;
}

void TransformParams::setViewMatrix(const glm::mat4& m) {
  view_ = m;
  modelViewDirty_ = modelViewProjectionDirty_ = true;
}

void TransformParams::setProjectionMatrix(const glm::mat4& m) {
  projection_ = m;
  // The model-view product has no projection in it, so its cache stays valid.
  modelViewProjectionDirty_ = true;
}

const glm::mat4& TransformParams::modelViewMatrix() const {
  if (modelViewDirty_) {
    modelView_ = view_ * model_;
    modelViewDirty_ = false;
  }
  return modelView_;
}

const glm::mat4& TransformParams::modelViewProjectionMatrix() const {
  if (modelViewProjectionDirty_) {
    // Calling the getter instead of reading modelView_ refreshes a stale model-view first.
    modelViewProjection_ = projection_ * modelViewMatrix();
    modelViewProjectionDirty_ = false;
  }
  return modelViewProjection_;
}

DrawParams::DrawParams(LvalueRef<ViewParams> view, LvalueRef<TransformParams> transform,
                       LvalueRef<renderer::RenderParams> renderParams, RenderPass pass)
    : view_(view.get()),
      transform_(transform.get()),
      renderParams_(renderParams.get()),
      pass_(pass) {}

}  // namespace plimo::scene
