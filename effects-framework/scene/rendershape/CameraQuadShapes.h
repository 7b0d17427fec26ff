// The two quads that show the camera image behind an effect: one covering the output in clip
// space (its corners stretched by the view's camera-fill matrix), one standing in the scene as
// the video plane, sized to the camera input and seen through the view's camera. Both draw with
// transforms of their own instead of the draw's.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/rendershape/BaseQuadShape.h"

namespace plimo::scene {

class FXENGINE_EXPORT ClipSpaceQuadShape : public BaseQuadShape {
 public:
  ClipSpaceQuadShape(renderer::RenderContext& context, const renderer::Config& config);
  ~ClipSpaceQuadShape() override;

  void accept(IRenderShapeVisitor& visitor) override { visitor.visit(*this); }
  // Identity matrices: the positions are clip coordinates whatever transform the draw has.
  void beginFrame(const DrawParams& params) override;

 private:
  TransformParams transform_;
};

class FXENGINE_EXPORT VideoPlaneQuadShape : public BaseQuadShape {
 public:
  VideoPlaneQuadShape(renderer::RenderContext& context, const renderer::Config& config);
  ~VideoPlaneQuadShape() override;

  void accept(IRenderShapeVisitor& visitor) override { visitor.visit(*this); }
  // Model: the view's video plane matrix; view: the view's view matrix times the draw's; the
  // draw's projection. Kept until the next draw.
  void beginFrame(const DrawParams& params) override;
  const TransformParams& getTransform() const { return transform_; }

 private:
  TransformParams transform_;
};

}  // namespace plimo::scene
