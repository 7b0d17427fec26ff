// The scene objects that carry content: the face mesh, meshes and their surfaces, joints and
// skeletons, planes, trackers, the camera, audio sources with their transforms, particle
// systems with their emitter configuration, and the two vector records.
#include <memory>
#include <utility>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/RegistrationGroups.h"

namespace plimo::fx::model::registration {

namespace {

namespace reflection = scripting::reflection;

// The copy of one list of surfaces into another; a null surface cannot be copied and is left
// out.
void copySurfaces(const Surfaces& from, Surfaces& to) {
  // Appends to the target without clearing it, so both callers pass a new, empty list. Order is
  // kept: from a, null, b the target receives a copy of a and then a copy of b.
  for (const unique_ref<Surface>& surface : from.children) {
    const std::unique_ptr<Surface>& pointer = surface.get();
    PLIMO_SOFT_ASSERT(pointer != nullptr);
    // Needed besides the assertion: if execution carries on past it, this test keeps the copy
    // below from dereferencing null.
    if (pointer == nullptr) continue;
    // A new Surface is made by its copy constructor, so the two lists never share an element and
    // either may be destroyed first.
    to.children.emplace_back(std::make_unique<Surface>(*pointer));
  }
}

// "surfaces" of a mesh: read as a new list of copies that the caller owns, written by copying
// each surface of the given list. No change code: it is no member view.
void addMeshSurfaces(ClassBuilder& c) {
  // Two reads give two separate lists. A script that changes a surface in the list it read has not
  // changed the mesh; it must assign the list back, which runs the setter.
  auto getter = [](const TypeSystemPtr& typeSystem, void* object) -> Value {
    auto copy = std::make_unique<Surfaces>();
    copySurfaces(static_cast<Mesh*>(object)->surfaces, *copy);
    // Ownership of the copy moves into the reflected object, so the value does not point into the
    // mesh and can outlive it.
    return Value(
        reflection::shareReflectedObj(ownedObject(typeSystem, ids::kSurfaces, std::move(copy))));
  };
  auto setter = [](const TypeSystemPtr& typeSystem, void* object, Value value) {
    // The value is unwrapped as the class kSurfaces, the id that the getter and the definition
    // below also use; the three must agree. The given list is only read and stays with its owner.
    const auto& given = *static_cast<const Surfaces*>(
        reflection::detail::toNativeObject(typeSystem, value, ids::kSurfaces));
    // The copy is finished before the mesh is touched. If an allocation throws, the mesh keeps its
    // old surfaces, and a given list that is the mesh's own would still be read whole before it is
    // replaced.
    Surfaces replacement;
    copySurfaces(given, replacement);
    static_cast<Mesh*>(object)->surfaces = std::move(replacement);
  };
  reflection::PropertyDef("surfaces", getter, setter, std::nullopt, ids::kSurfaces).addTo(c);
}

// The material identifier that the scene-object base holds, registered only on the kinds that
// use it, through the base's own definition.
void addMaterialIdentifier(ClassBuilder& c) {
  // The accessor is typed on SceneObjectBase although c builds a derived kind, so this may be
  // called only for classes derived from that base. Meshes, joints, skeletons, hand trackers,
  // cameras and audio sources are registered without it.
  addProperty<SceneObjectBase>(c, "materialIdentifier", &SceneObjectBase::materialIdentifier);
}

}  // namespace

// Two independent records without parents: Vector4 is not registered as a kind of Vector3, which
// is why x, y and z are listed twice.
void registerVectors(TypeSystemBuilder& builder) {
  {
    ClassBuilder c = concreteClass<Vector3, ids::kVector3>(builder, "Vector3");
    addProperty<Vector3>(c, "x", &Vector3::x);
    addProperty<Vector3>(c, "y", &Vector3::y);
    addProperty<Vector3>(c, "z", &Vector3::z);
  }
  {
    ClassBuilder c = concreteClass<Vector4, ids::kVector4>(builder, "Vector4");
    addProperty<Vector4>(c, "x", &Vector4::x);
    addProperty<Vector4>(c, "y", &Vector4::y);
    addProperty<Vector4>(c, "z", &Vector4::z);
    addProperty<Vector4>(c, "w", &Vector4::w);
  }
}

void registerSceneContent(TypeSystemBuilder& builder, platform::ILogger* logger) {
  // Parent of the scene kinds below. Surfaces and Surface are registered without a parent, and the
  // screen plane names the plane instead.
  const ClassId base = ids::kSceneObjectBase;
  {
    using F = HighPolyFace;
    ClassBuilder c = concreteClass<F, ids::kHighPolyFace>(builder, "facehigh", base);
    addMaterialIdentifier(c);
    addProperty<F>(c, "indicesType", &F::indicesType);
    addProperty<F>(c, "faceId", &F::faceId);
    addProperty<F>(c, "deformationPrefabIdentifier", &F::deformationPrefabIdentifier);
    addProperty<F>(c, "renderPass", &F::renderPass);
    addProperty<F>(c, "faceDistortionMode", &F::faceDistortionMode);
    addProperty<F>(c, "faceDistortionStrength", &F::faceDistortionStrength);
  }
  {
    ClassBuilder c = concreteClass<Surfaces, ids::kSurfaces>(builder, "surfaces");
    // No property name or member pointer is given, unlike addCollection: the Surfaces object is
    // itself the list, with its elements in the children that copySurfaces walks.
    addSelfCollection<Surfaces>(c, ids::kSurfaceList, logger);
  }
  {
    ClassBuilder c = concreteClass<Mesh, ids::kMesh>(builder, "mesh", base);
    // Uses a hand-written getter and setter in place of addProperty, because reading "surfaces"
    // gives out copies rather than the member.
    addMeshSurfaces(c);
    addProperty<Mesh>(c, "prefabIdentifier", &Mesh::prefabIdentifier);
  }
  // Joints and skeletons add nothing to the base, so their builders are discarded.
  concreteClass<Joint, ids::kJoint>(builder, "joint", base);
  concreteClass<Skeleton, ids::kSkeleton>(builder, "skeleton", base);
  {
    using S = Surface;
    ClassBuilder c = concreteClass<S, ids::kSurface>(builder, "surface");
    addProperty<S>(c, "identifier", &S::identifier);
    addProperty<S>(c, "name", &S::name);
    // A surface is not a scene object and has its own member of this name, so
    // addMaterialIdentifier does not apply here.
    addProperty<S>(c, "materialIdentifier", &S::materialIdentifier);
  }
  // Registered before its parent; parents are looked up only when the type system is used.
  concreteClass<ScreenPlane, ids::kScreenPlane>(builder, "screenPlane", ids::kPlane);
  {
    using P = Plane;
    // Also the registered parent of the screen plane above, which lists no properties itself; a
    // change here concerns both.
    ClassBuilder c = concreteClass<P, ids::kPlane>(builder, "plane", base);
    addMaterialIdentifier(c);
    addProperty<P>(c, "verticalSpacing", &P::verticalSpacing);
    addProperty<P>(c, "horizontalSpacing", &P::horizontalSpacing);
    addProperty<P>(c, "textureWidth", &P::textureWidth);
    addProperty<P>(c, "textureHeight", &P::textureHeight);
    addCollection<P>(c, "planarObjects", &P::planarObjects, ids::kPlanarObjectList, logger);
  }
  {
    using T = BodySkeleton;
    ClassBuilder c = concreteClass<T, ids::kBodySkeleton>(builder, "bodyskeleton", base);
    addMaterialIdentifier(c);
    addProperty<T>(c, "bodyId", &T::bodyId);
  }
  {
    using T = BodyTracker;
    ClassBuilder c = concreteClass<T, ids::kBodyTracker>(builder, "bodytracker", base);
    addMaterialIdentifier(c);
    addProperty<T>(c, "bodyId", &T::bodyId);
  }
  {
    using T = FaceTracker;
    ClassBuilder c = concreteClass<T, ids::kFaceTracker>(builder, "facetracker", base);
    addMaterialIdentifier(c);
    addProperty<T>(c, "faceId", &T::faceId);
  }
  // Unlike the body and face trackers, this one registers neither a material identifier nor an id
  // of what it tracks.
  concreteClass<HandTracker, ids::kHandTracker>(builder, "handtracker", base);
  {
    using T = Camera;
    ClassBuilder c = concreteClass<T, ids::kCamera>(builder, "camera", base);
    addProperty<T>(c, "updateSource", &T::updateSource);
    addProperty<T>(c, "showPointCloud", &T::showPointCloud);
    addProperty<T>(c, "worldTrackerMode", &T::worldTrackerMode);
  }
}

// The audio classes nest in three levels: a source lists its transforms, and a transform lists its
// named parameters. Only the source is a scene object; the other two are records without a parent.
void registerAudioAndParticles(TypeSystemBuilder& builder, platform::ILogger* logger) {
  const ClassId base = ids::kSceneObjectBase;
  {
    using A = AudioSource;
    ClassBuilder c = concreteClass<A, ids::kAudioSource>(builder, "audioSource", base);
    addProperty<A>(c, "volume", &A::volume);
    addProperty<A>(c, "soundIdentifier", &A::soundIdentifier);
    addProperty<A>(c, "ambient", &A::ambient);
    addProperty<A>(c, "usesMicAudio", &A::usesMicAudio);
    addCollection<A>(c, "audioTransforms", &A::audioTransforms, ids::kAudioTransformList, logger);
  }
  {
    using A = AudioTransform;
    ClassBuilder c = concreteClass<A, ids::kAudioTransform>(builder, "audioTransform");
    addProperty<A>(c, "effectName", &A::effectName);
    addCollection<A>(c, "parameters", &A::parameters, ids::kAudioTransformParameterList, logger);
  }
  {
    using A = AudioTransformParameter;
    ClassBuilder c =
        concreteClass<A, ids::kAudioTransformParameter>(builder, "audioTransformParameter");
    addProperty<A>(c, "parameterName", &A::parameterName);
    addProperty<A>(c, "value", &A::value);
  }
  {
    // The builder is used directly, not through concreteClass, because this class has a factory of
    // its own in place of createObject. The parent 0 marks it as a plain record.
    ClassBuilder c(builder, "sceneParticleEmitterConfig", ids::kSceneParticleEmitterConfig, 0,
                   &createParticleEmitterConfig);
    addParticleEmitterConfigProperties(c);
  }
  {
    using P = ParticleSystem;
    // Built directly for the same reason, but with the scene-object base as parent, which
    // addMaterialIdentifier relies on.
    ClassBuilder c(builder, "particleSystem", ids::kParticleSystem, base, &createParticleSystem);
    addProperty<P>(c, "config", &P::config);
    addMaterialIdentifier(c);
  }
}

}  // namespace plimo::fx::model::registration

namespace plimo::fx::model {

// Adds properties only; the caller has already chosen the name, id, parent and factory. The
// builder must be for SceneParticleEmitterConfig, whose members the accessors address.
void addParticleEmitterConfigProperties(scripting::reflection::ClassBuilder& c) {
  using P = SceneParticleEmitterConfig;
  addProperty<P>(c, "warmupDurationInMillis", &P::warmupDurationInMillis);
  addProperty<P>(c, "birthratePerSec", &P::birthratePerSec);
  // Lower and upper bounds are separate properties, written one at a time and registered without
  // reference to each other.
  addProperty<P>(c, "minLifetimeInMillis", &P::minLifetimeInMillis);
  addProperty<P>(c, "maxLifetimeInMillis", &P::maxLifetimeInMillis);
  addProperty<P>(c, "minPosition", &P::minPosition);
  addProperty<P>(c, "maxPosition", &P::maxPosition);
  addProperty<P>(c, "minScale", &P::minScale);
  addProperty<P>(c, "maxScale", &P::maxScale);
  addProperty<P>(c, "minColorHSVA", &P::minColorHSVA);
  addProperty<P>(c, "maxColorHSVA", &P::maxColorHSVA);
  addProperty<P>(c, "gravity", &P::gravity);
  addProperty<P>(c, "minInitialVelocity", &P::minInitialVelocity);
  addProperty<P>(c, "maxInitialVelocity", &P::maxInitialVelocity);
  addProperty<P>(c, "minInitialVelocityAngle", &P::minInitialVelocityAngle);
  addProperty<P>(c, "maxInitialVelocityAngle", &P::maxInitialVelocityAngle);
  addProperty<P>(c, "minLinearDamping", &P::minLinearDamping);
  addProperty<P>(c, "maxLinearDamping", &P::maxLinearDamping);
  addProperty<P>(c, "minInitialRotation", &P::minInitialRotation);
  addProperty<P>(c, "maxInitialRotation", &P::maxInitialRotation);
  addProperty<P>(c, "minRotationalVelocity", &P::minRotationalVelocity);
  addProperty<P>(c, "maxRotationalVelocity", &P::maxRotationalVelocity);
  addProperty<P>(c, "minRotationalDamping", &P::minRotationalDamping);
  addProperty<P>(c, "maxRotationalDamping", &P::maxRotationalDamping);
}

}  // namespace plimo::fx::model
