// The family visitors through which model objects are told apart without run-time type
// information (each class's accept calls the operation of its own kind), and the pre-order
// scene-tree walk interface.
#pragma once

#include "effects-framework/FxEngineExport.h"

namespace plimo::fx::model {

class SceneObjectBase;
class BodySkeleton;
class BodyTracker;
class Scene;
class SceneObject;
class ScreenPlane;
class Plane;
class HighPolyFace;
class Mesh;
class Joint;
class Skeleton;
class FaceTracker;
class ParticleSystem;
class HandTracker;
class Camera;
class AudioSource;
class ImageTexture;
class ColorTexture;
class SubTexture;
class SequenceTexture;
class ExternalTexture;
class DeepLinkTexture;
class BrushTexture;
class DefaultMaterial;
class ColorPaintMaterial;
class BlendedMaterial;
class LocalFont;
class ExternalFont;
class ObjPrefab;
class GltfPrefab;
class Layer;
class PlanarDiv;
class PlanarImage;
class PlanarText;
class PlanarFlexContainer;
class PlanarFlexItem;

class FXENGINE_EXPORT SceneObjectVisitor {
 public:
  virtual void visit(const BodySkeleton& object) = 0;
  virtual void visit(const BodyTracker& object) = 0;
  virtual void visit(const Scene& object) = 0;
  virtual void visit(const SceneObject& object) = 0;
  virtual void visit(const ScreenPlane& object) = 0;
  virtual void visit(const Plane& object) = 0;
  virtual void visit(const HighPolyFace& object) = 0;
  virtual void visit(const Mesh& object) = 0;
  virtual void visit(const Joint& object) = 0;
  virtual void visit(const Skeleton& object) = 0;
  virtual void visit(const FaceTracker& object) = 0;
  virtual void visit(const ParticleSystem& object) = 0;
  virtual void visit(const HandTracker& object) = 0;
  virtual void visit(const Camera& object) = 0;
  virtual void visit(const AudioSource& object) = 0;
  virtual ~SceneObjectVisitor();
};

// Every operation does nothing; derive and override the kinds of interest.
class FXENGINE_EXPORT SceneObjectVisitorDefault : public SceneObjectVisitor {
 public:
  void visit(const BodySkeleton&) override {}
  void visit(const BodyTracker&) override {}
  void visit(const Scene&) override {}
  void visit(const SceneObject&) override {}
  void visit(const ScreenPlane&) override {}
  void visit(const Plane&) override {}
  void visit(const HighPolyFace&) override {}
  void visit(const Mesh&) override {}
  void visit(const Joint&) override {}
  void visit(const Skeleton&) override {}
  void visit(const FaceTracker&) override {}
  void visit(const ParticleSystem&) override {}
  void visit(const HandTracker&) override {}
  void visit(const Camera&) override {}
  void visit(const AudioSource&) override {}
  ~SceneObjectVisitorDefault() override = 0;
};

class FXENGINE_EXPORT TextureVisitor {
 public:
  virtual void visit(const ImageTexture& texture) = 0;
  virtual void visit(const ColorTexture& texture) = 0;
  virtual void visit(const SubTexture& texture) = 0;
  virtual void visit(const SequenceTexture& texture) = 0;
  virtual void visit(const ExternalTexture& texture) = 0;
  virtual void visit(const DeepLinkTexture& texture) = 0;
  virtual void visit(const BrushTexture& texture) = 0;
  virtual ~TextureVisitor();
};

class FXENGINE_EXPORT TextureVisitorDefault : public TextureVisitor {
 public:
  void visit(const ImageTexture&) override {}
  void visit(const ColorTexture&) override {}
  void visit(const SubTexture&) override {}
  void visit(const SequenceTexture&) override {}
  void visit(const ExternalTexture&) override {}
  void visit(const DeepLinkTexture&) override {}
  void visit(const BrushTexture&) override {}
  ~TextureVisitorDefault() override = 0;
};

class FXENGINE_EXPORT MaterialVisitor {
 public:
  virtual void visit(const DefaultMaterial& material) = 0;
  virtual void visit(const ColorPaintMaterial& material) = 0;
  virtual void visit(const BlendedMaterial& material) = 0;
  virtual ~MaterialVisitor();
};

class FXENGINE_EXPORT FontVisitor {
 public:
  virtual void visit(const LocalFont& font) = 0;
  virtual void visit(const ExternalFont& font) = 0;
  virtual ~FontVisitor();
};

class FXENGINE_EXPORT PrefabVisitor {
 public:
  virtual void visit(const ObjPrefab& prefab) = 0;
  virtual void visit(const GltfPrefab& prefab) = 0;
  virtual ~PrefabVisitor();
};

class FXENGINE_EXPORT LayerVisitor {
 public:
  virtual void visit(const Layer& layer) = 0;
  virtual ~LayerVisitor();
};

class FXENGINE_EXPORT PlanarObjectVisitor {
 public:
  virtual void visit(const PlanarDiv& object) = 0;
  virtual void visit(const PlanarImage& object) = 0;
  virtual void visit(const PlanarText& object) = 0;
  virtual void visit(const PlanarFlexContainer& object) = 0;
  virtual void visit(const PlanarFlexItem& object) = 0;
  virtual ~PlanarObjectVisitor();
};

// Pre-order walk: enter(object), every child's walk in insertion order, leave(object).
class FXENGINE_EXPORT SceneTreeVisitor {
 public:
  virtual void enter(const SceneObjectBase& object) = 0;
  virtual void leave(const SceneObjectBase& object) = 0;
  virtual ~SceneTreeVisitor();
};

}  // namespace plimo::fx::model
