/*
 * Turns a reference to a model family's base into a reflected view labelled with the object's
 * concrete class. The static type of the argument picks a wrapModelObject overload, which hands
 * over to wrapWith; that puts a visitor on the stack, lets the object's accept call back the visit
 * for its real type, and takes out the view stored there. The view points at the original object
 * and has no deleter, so that object has to outlive it. A new concrete class needs a visit in its
 * family's wrapper, paired with the class id it is registered under.
 */
#include "effects-framework/fx/model/ReflectedModel.h"

#include "effects-framework/fx/model/ClassIds.h"

namespace plimo::fx::model {

namespace {

using scripting::reflection::ClassId;
using scripting::reflection::ReflectedObj;
using scripting::reflection::TypeSystemPtr;

// Shared by the seven wrapping visitors: one visit builds the view of its own kind.
class Wrapper {
 public:
  explicit Wrapper(TypeSystemPtr typeSystem) : typeSystem_(std::move(typeSystem)) {}

  // T is deduced from the parameter of the calling visit, so the address and moveOut<T> both fit
  // the concrete class. The id is passed separately and nothing compares it with T: a Mesh paired
  // with kJoint would still compile and be read through a joint's properties.
  template <typename T>
  void wrap(const T& object, ClassId id) {
    // The view holds a non-const pointer, hence the cast: a write through it changes the caller's
    // object despite the const reference. moveOut<T> is handed over as a function pointer, so
    // nothing is moved here; for ImageTexture it resolves to the specialization, which copies
    // identifier and name.
    result_ = ReflectedObj(typeSystem_, id, const_cast<T*>(&object), nullptr, nullptr, &moveOut<T>);
  }

  // Empties the wrapper, so call it once, after the visit. Without a visit it yields a
  // default-constructed view.
  ReflectedObj take() { return std::move(result_); }

 private:
  TypeSystemPtr typeSystem_;
  ReflectedObj result_;
};

// Scene goes through this visitor like the other scene objects, but its class is registered
// without "sceneObjectBase", so its view has fewer properties than, say, that of a SceneObject.
class SceneObjectWrapper final : public SceneObjectVisitor, public Wrapper {
 public:
  using Wrapper::Wrapper;
  void visit(const BodySkeleton& o) override { wrap(o, ids::kBodySkeleton); }
  void visit(const BodyTracker& o) override { wrap(o, ids::kBodyTracker); }
  void visit(const Scene& o) override { wrap(o, ids::kScene); }
  void visit(const SceneObject& o) override { wrap(o, ids::kSceneObject); }
  void visit(const ScreenPlane& o) override { wrap(o, ids::kScreenPlane); }
  void visit(const Plane& o) override { wrap(o, ids::kPlane); }
  void visit(const HighPolyFace& o) override { wrap(o, ids::kHighPolyFace); }
  void visit(const Mesh& o) override { wrap(o, ids::kMesh); }
  void visit(const Joint& o) override { wrap(o, ids::kJoint); }
  void visit(const Skeleton& o) override { wrap(o, ids::kSkeleton); }
  void visit(const FaceTracker& o) override { wrap(o, ids::kFaceTracker); }
  void visit(const ParticleSystem& o) override { wrap(o, ids::kParticleSystem); }
  void visit(const HandTracker& o) override { wrap(o, ids::kHandTracker); }
  void visit(const Camera& o) override { wrap(o, ids::kCamera); }
  void visit(const AudioSource& o) override { wrap(o, ids::kAudioSource); }
};

class TextureWrapper final : public TextureVisitor, public Wrapper {
 public:
  using Wrapper::Wrapper;
  void visit(const ImageTexture& o) override { wrap(o, ids::kImageTexture); }
  void visit(const ColorTexture& o) override { wrap(o, ids::kColorTexture); }
  void visit(const SubTexture& o) override { wrap(o, ids::kSubTexture); }
  void visit(const SequenceTexture& o) override { wrap(o, ids::kSequenceTexture); }
  void visit(const ExternalTexture& o) override { wrap(o, ids::kExternalTexture); }
  void visit(const DeepLinkTexture& o) override { wrap(o, ids::kDeepLinkTexture); }
  void visit(const BrushTexture& o) override { wrap(o, ids::kBrushTexture); }
};

class MaterialWrapper final : public MaterialVisitor, public Wrapper {
 public:
  using Wrapper::Wrapper;
  void visit(const DefaultMaterial& o) override { wrap(o, ids::kDefaultMaterial); }
  void visit(const ColorPaintMaterial& o) override { wrap(o, ids::kColorPaintMaterial); }
  void visit(const BlendedMaterial& o) override { wrap(o, ids::kBlendedMaterial); }
};

class FontWrapper final : public FontVisitor, public Wrapper {
 public:
  using Wrapper::Wrapper;
  void visit(const LocalFont& o) override { wrap(o, ids::kLocalFont); }
  void visit(const ExternalFont& o) override { wrap(o, ids::kExternalFont); }
};

class PrefabWrapper final : public PrefabVisitor, public Wrapper {
 public:
  using Wrapper::Wrapper;
  void visit(const ObjPrefab& o) override { wrap(o, ids::kObjPrefab); }
  void visit(const GltfPrefab& o) override { wrap(o, ids::kGltfPrefab); }
};

// A family of one class; it still takes the visitor route so that wrapWith serves all the
// overloads.
class LayerWrapper final : public LayerVisitor, public Wrapper {
 public:
  using Wrapper::Wrapper;
  void visit(const Layer& o) override { wrap(o, ids::kLayer); }
};

class PlanarWrapper final : public PlanarObjectVisitor, public Wrapper {
 public:
  using Wrapper::Wrapper;
  void visit(const PlanarDiv& o) override { wrap(o, ids::kPlanarDiv); }
  void visit(const PlanarImage& o) override { wrap(o, ids::kPlanarImage); }
  void visit(const PlanarText& o) override { wrap(o, ids::kPlanarText); }
  void visit(const PlanarFlexContainer& o) override { wrap(o, ids::kPlanarFlexContainer); }
  void visit(const PlanarFlexItem& o) override { wrap(o, ids::kPlanarFlexItem); }
};

// WrapperType comes first so that callers name it and leave Object to be deduced as the family
// base. Example: a LocalFont held as FontBase reaches FontWrapper, its accept calls visit(const
// LocalFont&), and the view carries kLocalFont.
template <typename WrapperType, typename Object>
ReflectedObj wrapWith(TypeSystemPtr typeSystem, const Object& object) {
  WrapperType wrapper(std::move(typeSystem));
  object.accept(wrapper);
  return wrapper.take();
}

}  // namespace

// Overloads are resolved at compile time by family; the concrete class is found at run time inside
// accept.
ReflectedObj wrapModelObject(TypeSystemPtr typeSystem, const SceneObjectBase& object) {
  return wrapWith<SceneObjectWrapper>(std::move(typeSystem), object);
}
ReflectedObj wrapModelObject(TypeSystemPtr typeSystem, const TextureBase& object) {
  return wrapWith<TextureWrapper>(std::move(typeSystem), object);
}
ReflectedObj wrapModelObject(TypeSystemPtr typeSystem, const MaterialBase& object) {
  return wrapWith<MaterialWrapper>(std::move(typeSystem), object);
}
ReflectedObj wrapModelObject(TypeSystemPtr typeSystem, const FontBase& object) {
  return wrapWith<FontWrapper>(std::move(typeSystem), object);
}
ReflectedObj wrapModelObject(TypeSystemPtr typeSystem, const PrefabBase& object) {
  return wrapWith<PrefabWrapper>(std::move(typeSystem), object);
}
ReflectedObj wrapModelObject(TypeSystemPtr typeSystem, const Layer& object) {
  return wrapWith<LayerWrapper>(std::move(typeSystem), object);
}
ReflectedObj wrapModelObject(TypeSystemPtr typeSystem, const PlanarObject& object) {
  return wrapWith<PlanarWrapper>(std::move(typeSystem), object);
}

}  // namespace plimo::fx::model
