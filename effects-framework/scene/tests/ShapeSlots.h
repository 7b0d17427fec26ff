// A shape visitor that records the slot number of every visit, for tests of which slot each
// shape class takes (numbers as the visitor interface lists them, MeshShape 1 to LineShape 14).
#pragma once

#include <vector>

#include "effects-framework/scene/IRenderShapeVisitor.h"

namespace plimo::scene::testgeometry {

struct ShapeSlots : IRenderShapeVisitor {
  void visit(MeshShape&) override { slots.push_back(1); }
  void visit(FaceMeshShape&) override { slots.push_back(2); }
  void visit(TexturedQuadShape&) override { slots.push_back(3); }
  void visit(TextShape&) override { slots.push_back(4); }
  void visit(Point&) override { slots.push_back(5); }
  void visit(PointCloud&) override { slots.push_back(6); }
  void visit(ClipSpaceQuadShape&) override { slots.push_back(7); }
  void visit(VideoPlaneQuadShape&) override { slots.push_back(8); }
  void visit(DebugTextShape&) override { slots.push_back(9); }
  void visit(ParticleShape&) override { slots.push_back(10); }
  void visit(LineShape&) override { slots.push_back(14); }
  std::vector<int> slots;
};

}  // namespace plimo::scene::testgeometry
