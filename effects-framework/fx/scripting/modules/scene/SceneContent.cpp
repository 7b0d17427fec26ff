// The scene-object classes with members of their own: planes (spacings and texture sizes,
// material, planar lookups), face meshes and meshes (material, distortion), audio sources with
// their audio-transform and parameter handles, and screen planes; the others only inherit.
#include <utility>

#include "effects-framework/common/scripting/ScriptingException.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelCreators.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"
#include "effects-framework/fx/scripting/modules/scene/SceneBindings.h"

namespace plimo::fx::scripting::api::reactive_scene_module {
namespace {

namespace ids = model::ids;
namespace bind = reflection::binding;

// Static arrays, because the property setters keep only the pointer.
constexpr char kSceneObjectSink[] = "ReactiveSceneModule/SceneObject";
constexpr char kAudioTransformSink[] = "ReactiveSceneModule/AudioTransform";

// Fixes the scene-object base for each class made here, which is how they inherit the shared
// members. Type and id are template arguments, so the factory is a plain function pointer with
// nothing captured.
template <typename T, reflection::ClassId Id>
ClassBuilder modelClass(reflection::TypeSystemBuilder& builder, const char* name) {
  return ClassBuilder(builder, name, Id, ids::kSceneObjectBase, &model::createObject<T, Id>);
}

// An unchecked downcast: the payload must be a native Plane or a type derived from it.
model::Plane& planeOf(void* payload) { return static_cast<model::Plane&>(sceneObjectOf(payload)); }

// A scene object's member, reported to the document events under its key.
ReportOf sceneMember(SceneEnvironment& env, int32_t key) {
  // Works in two stages: the key is fixed at registration, while the object and the events pointer
  // are read when a property is written. The events pointer must therefore be set before the first
  // write, and a binding already made keeps the pointer it was made with.
  return [&env, key](void* o) { return sceneReport(env, sceneObjectOf(o), key); };
}

void addSceneMaterial(ClassBuilder& c, SceneEnvironment& env) {
  // The base's member, under the one key every kind that registers it shares.
  const int32_t key = model::propertyIdOf(ids::kPlane, "materialIdentifier");
  addMaterialProperty(
      c, [](void* o) -> std::string& { return sceneObjectOf(o).materialIdentifier; },
      sceneMember(env, key));
}

// One row per numeric plane property: the script name, the model name used to look up the change
// key, and the member that is stored. Nothing checks that the last two agree, so a wrong pairing
// would report a different property than the one changed. For example, writing "x" stores
// horizontalSpacing and reports the key of "horizontalSpacing".
struct PlaneField {
  const char* name;
  const char* modelName;
  double model::Plane::*field;
};
const PlaneField kPlaneFields[] = {
    {"x", "horizontalSpacing", &model::Plane::horizontalSpacing},
    {"y", "verticalSpacing", &model::Plane::verticalSpacing},
    {"width", "textureWidth", &model::Plane::textureWidth},
    {"height", "textureHeight", &model::Plane::textureHeight},
};

// The handle records of audio transforms and their parameters.
struct AudioTransformHandle {
  // The shared pointer keeps the context alive, but source and transform are plain pointers. The
  // transform is an element of the source's own list, so the handle is good only while that
  // element stays in place.
  std::shared_ptr<reactive::ReactiveContext> context;
  model::AudioSource* source;
  model::AudioTransform* transform;
};
struct AudioParameterHandle {
  std::shared_ptr<reactive::ReactiveContext> context;
  // Carried over from the transform handle, because a change to a parameter is reported on the
  // audio source that owns it.
  model::AudioSource* source;
  model::AudioTransformParameter* parameter;
};

AudioTransformHandle& transformHandle(void* p) { return *static_cast<AudioTransformHandle*>(p); }
AudioParameterHandle& parameterHandle(void* p) { return *static_cast<AudioParameterHandle*>(p); }

// The methods that call this receive no type system, so it comes from the environment, which must
// have been initialized before a script calls them. The context is taken from the parent handle.
Value parameterHandleValue(SceneEnvironment& env, const AudioTransformHandle& handle,
                           model::AudioTransformParameter& parameter) {
  return wrapHandle(env.typeSystem, modules::ids::kAudioTransformParameterWrapper,
                    AudioParameterHandle{handle.context, handle.source, &parameter});
}

void registerAudio(reflection::TypeSystemBuilder& builder, SceneEnvironment& env) {
  {
    ClassBuilder c = modelClass<model::AudioSource, ids::kAudioSource>(builder, "AudioSource");
    addDoubleProperty(
        env, c, "volume",
        [](void* o) -> double& {
          return static_cast<model::AudioSource&>(sceneObjectOf(o)).volume;
        },
        sceneMember(env, model::propertyIdOf(ids::kAudioSource, "volume")), kSceneObjectSink);
    bind::addMethod(c, "audioTransformsCount", [](void* r) {
      return Value(static_cast<double>(
          static_cast<model::AudioSource&>(sceneObjectOf(r)).audioTransforms.size()));
    });
    bind::addMethod(c, "audioTransformAtIndex", [&env](void* r, int index) {
      auto& source = static_cast<model::AudioSource&>(sceneObjectOf(r));
      // The negative test comes first, so the cast to an unsigned type cannot change the index.
      // With three transforms 0 to 2 pass, while -1 and 3 throw; an empty list rejects every
      // index.
      if (index < 0 || static_cast<std::size_t>(index) >= source.audioTransforms.size()) {
        throw ScriptingException("Audio transform index out of bounds");
      }
      // Each call makes a new handle object, but handles for the same index point to the same
      // transform, so a change made through one is visible through the other.
      return wrapHandle(env.typeSystem, modules::ids::kAudioTransformWrapper,
                        AudioTransformHandle{env.context, &source,
                                             &source.audioTransforms[static_cast<size_t>(index)]});
    });
  }
  {
    // Registered with a null factory, unlike the model classes: instances come from
    // audioTransformAtIndex, which wraps a handle record.
    ClassBuilder c(builder, "AudioTransformWrapper", modules::ids::kAudioTransformWrapper, 0,
                   nullptr);
    bind::addGetter(c, "effectName", [](const TypeSystemPtr&, void* o) {
      return Value(transformHandle(o).transform->effectName);
    });
    bind::addMethod(c, "transformParametersCount", [](void* r) {
      return Value(static_cast<double>(transformHandle(r).transform->parameters.size()));
    });
    bind::addMethod(c, "transformParameterAtIndex", [&env](void* r, int index) {
      AudioTransformHandle& handle = transformHandle(r);
      auto& parameters = handle.transform->parameters;
      if (index < 0 || static_cast<std::size_t>(index) >= parameters.size()) {
        throw ScriptingException("Audio transform parameter index out of bounds");
      }
      return parameterHandleValue(env, handle, parameters[static_cast<size_t>(index)]);
    });
    bind::addMethod(c, "transformParameterByName", [&env](void* r, std::string name) {
      AudioTransformHandle& handle = transformHandle(r);
      // Iterates by reference because the handle keeps the parameter's address; a loop copy would
      // leave it dangling. Names must match exactly, and with duplicates the first in list order
      // wins.
      for (model::AudioTransformParameter& parameter : handle.transform->parameters) {
        if (parameter.parameterName == name) return parameterHandleValue(env, handle, parameter);
      }
      throw ScriptingException("No audio transform parameter with the given name: " + name);
    });
  }
  {
    ClassBuilder c(builder, "AudioTransformParameterWrapper",
                   modules::ids::kAudioTransformParameterWrapper, 0, nullptr);
    bind::addGetter(c, "parameterName", [](const TypeSystemPtr&, void* o) {
      return Value(parameterHandle(o).parameter->parameterName);
    });
    // A parameter reports its source's whole list, which the audio side takes again.
    const int32_t key = model::propertyIdOf(ids::kAudioSource, "audioTransforms");
    // The payload is a handle record and not a scene object, so sceneMember cannot be used and the
    // report names the handle's source. Field and report both refer to the model, not to the
    // handle, so a binding does not depend on the script keeping the handle.
    addDoubleProperty(
        env, c, "value", [](void* o) -> double& { return parameterHandle(o).parameter->value; },
        [&env, key](void* o) { return sceneReport(env, *parameterHandle(o).source, key); },
        kAudioTransformSink);
  }
}

}  // namespace

void registerSceneContent(reflection::TypeSystemBuilder& builder, SceneEnvironment& env) {
  {
    ClassBuilder c = modelClass<model::Plane, ids::kPlane>(builder, "Plane");
    addSceneMaterial(c, env);
    for (const PlaneField& f : kPlaneFields) {
      // The capture copies the member pointer, and planeOf applies it to whichever plane is being
      // read or written.
      addDoubleProperty(
          env, c, f.name, [field = f.field](void* o) -> double& { return planeOf(o).*field; },
          sceneMember(env, model::propertyIdOf(ids::kPlane, f.modelName)), kSceneObjectSink);
    }
    addPlanarLookups(c, [](void* o) -> const model::PlanarObjectContainer& { return planeOf(o); });
  }
  modelClass<model::SceneObject, ids::kSceneObject>(builder, "SceneObject");
  {
    // The script name differs from the native type, so the key below is looked up by the model's
    // class id and not by "FaceMesh".
    ClassBuilder c = modelClass<model::HighPolyFace, ids::kHighPolyFace>(builder, "FaceMesh");
    addSceneMaterial(c, env);
    addDoubleProperty(
        env, c, "faceDistortionStrength",
        [](void* o) -> double& {
          return static_cast<model::HighPolyFace&>(sceneObjectOf(o)).faceDistortionStrength;
        },
        sceneMember(env, model::propertyIdOf(ids::kHighPolyFace, "faceDistortionStrength")),
        kSceneObjectSink);
  }
  {
    ClassBuilder c = modelClass<model::Mesh, ids::kMesh>(builder, "Mesh");
    addSceneMaterial(c, env);
  }
  modelClass<model::Joint, ids::kJoint>(builder, "Joint");
  modelClass<model::Skeleton, ids::kSkeleton>(builder, "Skeleton");
  modelClass<model::FaceTracker, ids::kFaceTracker>(builder, "FaceTracker");
  registerAudio(builder, env);
  modelClass<model::Camera, ids::kCamera>(builder, "Camera");
  {
    // Under the scene-object base, not under Plane: it carries its own lookups.
    ClassBuilder c = modelClass<model::ScreenPlane, ids::kScreenPlane>(builder, "ScreenPlane");
    // planeOf casts this payload to model::Plane, so the native ScreenPlane has to derive from
    // Plane even though the script class does not.
    addPlanarLookups(c, [](void* o) -> const model::PlanarObjectContainer& { return planeOf(o); });
  }
}

}  // namespace plimo::fx::scripting::api::reactive_scene_module
