// Double dispatch over the concrete render-shape classes: each shape's accept calls the one visit
// of its class, so collectors and hit tests tell shapes apart without casts. Composites pass the
// visitor on to their children and are never visited themselves.
#pragma once

#include "effects-framework/FxEngineExport.h"

namespace plimo::scene {

class MeshShape;
class FaceMeshShape;
class TexturedQuadShape;
class TextShape;
class Point;
class PointCloud;
class ClipSpaceQuadShape;
class VideoPlaneQuadShape;
class DebugTextShape;
class ParticleSystemShape;
class LineShape;

// Pure slots must be filled by every visitor, so the compiler names what a new visitor forgot;
// the others do nothing unless overridden.
class FXENGINE_EXPORT IRenderShapeVisitor {
 public:
  virtual void visit(MeshShape&) {}
  virtual void visit(FaceMeshShape&) {}
  virtual void visit(TexturedQuadShape&) {}
  virtual void visit(TextShape&) = 0;
  virtual void visit(Point&) {}
  virtual void visit(PointCloud&) {}
  virtual void visit(ClipSpaceQuadShape&) {}
  virtual void visit(VideoPlaneQuadShape&) {}
  virtual void visit(DebugTextShape&) {}
  virtual void visit(ParticleSystemShape&) {}
  virtual void visit(LineShape&) {}
  virtual ~IRenderShapeVisitor();
};

}  // namespace plimo::scene
