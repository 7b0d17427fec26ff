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
class ParticleShape;
class LineShape;

// One slot per shape class, all pure: a new visitor must say what it does with every shape.
class FXENGINE_EXPORT IRenderShapeVisitor {
 public:
  virtual void visit(MeshShape&) = 0;
  virtual void visit(FaceMeshShape&) = 0;
  virtual void visit(TexturedQuadShape&) = 0;
  virtual void visit(TextShape&) = 0;
  virtual void visit(Point&) = 0;
  virtual void visit(PointCloud&) = 0;
  virtual void visit(ClipSpaceQuadShape&) = 0;
  virtual void visit(VideoPlaneQuadShape&) = 0;
  virtual void visit(DebugTextShape&) = 0;
  virtual void visit(ParticleShape&) = 0;
  virtual void visit(LineShape&) = 0;
  virtual ~IRenderShapeVisitor();
};

}  // namespace plimo::scene
