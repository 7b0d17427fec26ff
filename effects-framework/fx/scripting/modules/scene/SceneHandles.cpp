// The handle classes of composite members (a scene object's transform and camera visibility, a
// planar object's 2-D transform and layout bounds): each read of the member makes a new handle
// over the model object, whose properties read or bind one field each.
#include <utility>

#include <glm/gtc/type_ptr.hpp>

#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/scene/SceneBindings.h"
#include "effects-framework/scene/ui/Layout.h"

namespace plimo::fx::scripting::api::reactive_scene_module {
namespace {

namespace ids = modules::ids;

// The handle records; the context pointer keeps the graph alive while a handle lives.
struct SceneObjectHandle {
  std::shared_ptr<reactive::ReactiveContext> context;
  // A plain pointer, so the handle has no share in the ownership of the model object: the object
  // must exist for as long as a property of the handle may be used.
  model::SceneObjectBase* object;
};
// Separate from SceneObjectHandle because the 2-D transform and the layout node are reached
// through PlanarObject; a payload of one type must not be read as the other.
struct PlanarHandle {
  std::shared_ptr<reactive::ReactiveContext> context;
  model::PlanarObject* object;
};

// The cast is unchecked. The payload must be the record that the matching make function below gave
// to wrapHandle: SceneObjectHandle for Transform and CameraVisibility, PlanarHandle for
// Transform2D and Bounds2D.
SceneObjectHandle& sceneHandle(void* payload) { return *static_cast<SceneObjectHandle*>(payload); }
PlanarHandle& planarHandle(void* payload) { return *static_cast<PlanarHandle*>(payload); }

struct TransformField {
  const char* name;
  // A pointer to member names the field without an object, so one loop registers all the rows and
  // each accessor applies it to the object of its own handle.
  double model::Transform::*field;
};
const TransformField kTransformFields[] = {
    {"x", &model::Transform::X},
    {"y", &model::Transform::Y},
    {"z", &model::Transform::Z},
    {"scaleX", &model::Transform::scaleX},
    {"scaleY", &model::Transform::scaleY},
    {"scaleZ", &model::Transform::scaleZ},
    {"rotationX", &model::Transform::rotationX},
    {"rotationY", &model::Transform::rotationY},
    {"rotationZ", &model::Transform::rotationZ},
};

struct Transform2dField {
  const char* name;
  double model::Transform2d::*field;
};
const Transform2dField kTransform2dFields[] = {
    {"x", &model::Transform2d::X},
    {"y", &model::Transform2d::Y},
    {"scaleX", &model::Transform2d::scaleX},
    {"scaleY", &model::Transform2d::scaleY},
    {"rotation", &model::Transform2d::rotation},
};

struct VisibilityField {
  const char* name;
  bool model::Visibility::*field;
};
const VisibilityField kVisibilityFields[] = {
    {"forUnspecifiedCamera", &model::Visibility::cameraUnspecified},
    {"forFrontCamera", &model::Visibility::frontCamera},
    {"forBackCamera", &model::Visibility::backCamera},
};

// The frame of the planar object's node, or the zero box without a node or layout element.
math::Box2 frameOf(const model::PlanarObject& object) {
  // The object refers to its node weakly; the locked pointer keeps the node alive while its frame
  // is computed.
  const std::shared_ptr<tree::Node> node = object.attachments.node.lock();
  if (node == nullptr) return math::zeroBox;
  return scene::layoutFrame(*node).value_or(math::zeroBox);
}

struct BoundsField {
  const char* name;
  const char* component;
  // A plain function pointer is enough because the lambdas of the table capture nothing, and it
  // can be copied into a signal cheaply.
  double (*value)(const math::Box2& frame);
};
const BoundsField kBoundsFields[] = {
    {"x", "Bounds2D.X", [](const math::Box2& f) { return static_cast<double>(f.minX); }},
    {"y", "Bounds2D.Y", [](const math::Box2& f) { return static_cast<double>(f.minY); }},
    {"width", "Bounds2D.Width", [](const math::Box2& f) { return static_cast<double>(f.width()); }},
    {"height", "Bounds2D.Height",
     [](const math::Box2& f) { return static_cast<double>(f.height()); }},
};

}  // namespace

// The report callables of the scene object classes capture env by reference, so it must outlive
// the classes registered here. Keys and member pointers are captured by value, since the locals of
// these blocks are gone by the time a script uses a property.
void registerHandleClasses(reflection::TypeSystemBuilder& builder, SceneEnvironment& env) {
  {
    ClassBuilder c(builder, "Transform", ids::kTransformWrapper, 0, nullptr);
    // One id serves all nine rows: a report made for scaleX is about the object's transform
    // property as a whole, not about a field inside it.
    const int32_t key = model::propertyIdOf(model::ids::kSceneObjectBase, "transform");
    for (const TransformField& f : kTransformFields) {
      // The first callable returns a reference into the model rather than a value, so reads and
      // writes reach the same field.
      addDoubleProperty(
          env, c, f.name,
          [field = f.field](void* o) -> double& { return sceneHandle(o).object->transform.*field; },
          [&env, key](void* o) { return sceneReport(env, *sceneHandle(o).object, key); },
          "TransformWrapper");
    }
  }
  {
    ClassBuilder c(builder, "Transform2D", ids::kTransform2DWrapper, 0, nullptr);
    // Both model classes have a property named transform, so the id has to be looked up on
    // PlanarObject here.
    const int32_t key = model::propertyIdOf(model::ids::kPlanarObject, "transform");
    for (const Transform2dField& f : kTransform2dFields) {
      addDoubleProperty(
          env, c, f.name,
          [field = f.field](void* o) -> double& {
            return planarHandle(o).object->transform.*field;
          },
          [key](void* o) { return planarReport(*planarHandle(o).object, key); },
          "Transform2DWrapper");
    }
  }
  {
    ClassBuilder c(builder, "CameraVisibility", ids::kCameraVisibility, 0, nullptr);
    const int32_t key = model::propertyIdOf(model::ids::kSceneObjectBase, "visibility");
    for (const VisibilityField& f : kVisibilityFields) {
      addBoolProperty(
          env, c, f.name,
          [field = f.field](void* o) -> bool& { return sceneHandle(o).object->visibility.*field; },
          [&env, key](void* o) { return sceneReport(env, *sceneHandle(o).object, key); },
          "CameraVisibilityWrapper");
    }
  }
  {
    ClassBuilder c(builder, "Bounds2D", ids::kBounds2D, 0, nullptr);
    for (const BoundsField& f : kBoundsFields) {
      // Bounds have a getter alone: they are computed from the layout, so there is no model field
      // to hand out by reference.
      reflection::binding::addGetter(
          c, f.name,
          [f](const TypeSystemPtr& ts, void* o) {
            PlanarHandle& handle = planarHandle(o);
            // The signal copies the object pointer and the read function, not the handle, so it
            // does not depend on the handle it was read from. The frame is looked up again at each
            // evaluation, so a node attached later is picked up.
            const model::PlanarObject* object = handle.object;
            auto read = f.value;
            return reflection::wrapScalarSignal(
                ts,
                reactive::createScalarSignal(
                    *handle.context, [object, read] { return read(frameOf(*object)); }, f.component)
                    .release());
          },
          ids::kScalarSignal);
    }
  }
}

Value makeTransformHandle(const TypeSystemPtr& ts, SceneEnvironment& env,
                          model::SceneObjectBase& object) {
  return wrapHandle(ts, ids::kTransformWrapper, SceneObjectHandle{env.context, &object});
}

Value makeCameraVisibilityHandle(const TypeSystemPtr& ts, SceneEnvironment& env,
                                 model::SceneObjectBase& object) {
  return wrapHandle(ts, ids::kCameraVisibility, SceneObjectHandle{env.context, &object});
}

Value makeTransform2dHandle(const TypeSystemPtr& ts, SceneEnvironment& env,
                            model::PlanarObject& object) {
  return wrapHandle(ts, ids::kTransform2DWrapper, PlanarHandle{env.context, &object});
}

Value makeBoundsHandle(const TypeSystemPtr& ts, SceneEnvironment& env,
                       model::PlanarObject& object) {
  return wrapHandle(ts, ids::kBounds2D, PlanarHandle{env.context, &object});
}

Value globalTransformSignal(const TypeSystemPtr& ts, SceneEnvironment& env,
                            const model::SceneObjectBase& object) {
  // The lambda keeps a pointer and builds the matrix when evaluated, so the signal follows later
  // changes of worldMatrix. make_mat4 reads sixteen consecutive values in column order.
  const model::SceneObjectBase* target = &object;
  return reflection::wrapTransformSignal(
      ts,
      reactive::createTransformSignal(
          *env.context, [target] { return glm::make_mat4(target->attachments.worldMatrix.data()); },
          "GlobalTransform")
          .release());
}

Value boundingBoxVisibleSignal(const TypeSystemPtr& ts, SceneEnvironment& env,
                               const model::SceneObjectBase& object) {
  // One signal is kept per object, keyed by its address. The first call creates it and later calls
  // find it, so repeated reads of the property do not add further components to the graph.
  auto entry = env.signalCache.find(&object);
  if (entry == env.signalCache.end()) {
    const model::SceneObjectBase* target = &object;
    // The viewport may go before the module; a gone viewport sees nothing.
    auto visible = [viewport = env.viewport, target] {
      const std::shared_ptr<IViewport> strong = viewport.lock();
      return strong != nullptr && strong->isObjectInView(target);
    };
    // emplace returns the new entry, so both paths leave `entry` at the cached signal.
    entry = env.signalCache
                .emplace(&object,
                         reactive::createBooleanSignal(*env.context, visible, "BoundingBoxVisible")
                             .release())
                .first;
  }
  // The script gets a clone, and the cached signal stays in the map for the next caller.
  return reflection::wrapBoolSignal(ts, entry->second->clone());
}

}  // namespace plimo::fx::scripting::api::reactive_scene_module
