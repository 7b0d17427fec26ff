// The interface of everything a scene node can draw: GL setup, one draw for given view, transform
// and render state, the class-revealing accept, and the model-space bounding box.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/math/Box.h"
#include "effects-framework/scene/DrawParams.h"
#include "effects-framework/scene/IRenderShapeVisitor.h"

namespace plimo::scene {

class FXENGINE_EXPORT IRenderShape {
 public:
  virtual ~IRenderShape();
  // Creates the GL buffers of the geometry now, or marks existing ones for upload.
  virtual void setupGl() = 0;
  virtual void draw(const DrawParams& params) = 0;
  // Calls the visitor's visit of the shape's own class; composites pass it to their children.
  virtual void accept(IRenderShapeVisitor& visitor) = 0;
  // Empty (min +FLT_MAX, max -FLT_MAX) when the shape has no geometry.
  virtual math::Box3 getBoundingBox() const = 0;
};

}  // namespace plimo::scene
