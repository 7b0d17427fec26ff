/*
 * Swaps the transform of the draw for the quad's own before the base beginFrame computes its
 * uniforms. The clip-space quad passes a transform_ that nothing here changes, while the video
 * plane refills its transform_ at each call from the view and the draw. View and render parameters
 * pass through as given.
 */
#include "effects-framework/scene/rendershape/CameraQuadShapes.h"

namespace plimo::scene {

ClipSpaceQuadShape::ClipSpaceQuadShape(renderer::RenderContext& context,
                                       const renderer::Config& config)
    : BaseQuadShape(context, config) {}

ClipSpaceQuadShape::~ClipSpaceQuadShape() = default;

void ClipSpaceQuadShape::beginFrame(const DrawParams& params) {
  BaseRenderShape::beginFrame(
      DrawParams(params.getViewParams(), transform_, params.getRenderParams(), kMainPass));
}

VideoPlaneQuadShape::VideoPlaneQuadShape(renderer::RenderContext& context,
                                         const renderer::Config& config)
    : BaseQuadShape(context, config) {}

VideoPlaneQuadShape::~VideoPlaneQuadShape() = default;

void VideoPlaneQuadShape::beginFrame(const DrawParams& params) {
  const ViewParams& view = params.getViewParams();
  const TransformParams& drawn = params.getTransformParams();
  transform_.setModelMatrix(view.videoPlaneMatrix());
  // The draw's view applies first, then the view's own; the draw's model matrix is left out.
  transform_.setViewMatrix(view.viewMatrix() * drawn.viewMatrix());
  transform_.setProjectionMatrix(drawn.projectionMatrix());
  BaseRenderShape::beginFrame(DrawParams(view, transform_, params.getRenderParams(), kMainPass));
}

}  // namespace plimo::scene
