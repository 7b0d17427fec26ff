// Particle systems: signals bound to the birth rates, the optical-flow sensitivity and the
// emitter's colour bounds (stored as they come, never reported), the emitter configuration and
// its interpolation curves in place, and the billboarding flag.
#include <utility>

#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelCreators.h"
#include "effects-framework/fx/model/ReflectedModel.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"
#include "effects-framework/fx/scripting/modules/scene/SceneBindings.h"

namespace plimo::fx::scripting::api::reactive_scene_module {
namespace {

namespace ids = model::ids;
namespace bind = reflection::binding;
using model::ParticleEmitterInterpolations;
using model::ParticleSystem;
using model::SceneParticleEmitterConfig;

// The system's floats and the emitter's colour bounds go to bindParticleFloat under different sink
// names.
constexpr char kSystemSink[] = "ReactiveSceneModule/Transform";
constexpr char kConfigSink[] = "ParticleFloatPropertySetter";

// The downcast is unchecked, so this may be used only in members of the ParticleSystem class,
// whose payloads are particle systems.
ParticleSystem& systemOf(void* payload) {
  return static_cast<ParticleSystem&>(sceneObjectOf(payload));
}

// A view of a member in place; the particle system owns it.
template <typename T>
Value view(const TypeSystemPtr& ts, reflection::ClassId id, T& member) {
  // No release or move-out function is given, so dropping the script object leaves the member
  // alone. The pointer is good only while the owner of the member lives.
  return reflection::shareReflectedObj(reflection::ReflectedObj(ts, id, &member));
}

// An accessor function rather than a member pointer, because the floats lie at different depths:
// one in the system itself, two in its config.
struct SystemFloat {
  const char* name;
  float& (*field)(ParticleSystem& system);
};
const SystemFloat kSystemFloats[] = {
    {"opticalFlowSensitivity",
     [](ParticleSystem& s) -> float& { return s.opticalFlowSensitivity; }},
    {"birthrate", [](ParticleSystem& s) -> float& { return s.config.birthratePerSec; }},
    {"birthrateDelta", [](ParticleSystem& s) -> float& { return s.config.birthrateDelta; }},
};

// Two member pointers applied in turn, first the vector and then its component. For "maxColorS"
// they lead to maxColorHSVA and then y, the saturation bound.
struct ColorBound {
  const char* name;
  model::Vector4 SceneParticleEmitterConfig::*vector;
  float model::Vector4::*component;
};
const ColorBound kColorBounds[] = {
    {"minColorH", &SceneParticleEmitterConfig::minColorHSVA, &model::Vector4::x},
    {"minColorS", &SceneParticleEmitterConfig::minColorHSVA, &model::Vector4::y},
    {"minColorV", &SceneParticleEmitterConfig::minColorHSVA, &model::Vector4::z},
    {"minColorA", &SceneParticleEmitterConfig::minColorHSVA, &model::Vector4::w},
    {"maxColorH", &SceneParticleEmitterConfig::maxColorHSVA, &model::Vector4::x},
    {"maxColorS", &SceneParticleEmitterConfig::maxColorHSVA, &model::Vector4::y},
    {"maxColorV", &SceneParticleEmitterConfig::maxColorHSVA, &model::Vector4::z},
    {"maxColorA", &SceneParticleEmitterConfig::maxColorHSVA, &model::Vector4::w},
};

using Curve = model::InterpolationFunction ParticleEmitterInterpolations::*;
// One row serves both as a script property of the interpolations class and as a step of the
// whole-record copy. A curve without a row in the table would get no property and would be left
// out of that copy.
struct NamedCurve {
  const char* name;
  Curve curve;
};
// In member order: copies of a whole record go curve by curve in this order.
const NamedCurve kCurves[] = {
    {"positionX", &ParticleEmitterInterpolations::positionX},
    {"positionY", &ParticleEmitterInterpolations::positionY},
    {"positionZ", &ParticleEmitterInterpolations::positionZ},
    {"velocityX", &ParticleEmitterInterpolations::velocityX},
    {"velocityY", &ParticleEmitterInterpolations::velocityY},
    {"velocityZ", &ParticleEmitterInterpolations::velocityZ},
    {"colorR", &ParticleEmitterInterpolations::colorR},
    {"colorG", &ParticleEmitterInterpolations::colorG},
    {"colorB", &ParticleEmitterInterpolations::colorB},
    {"colorA", &ParticleEmitterInterpolations::colorA},
    {"size", &ParticleEmitterInterpolations::size},
};

// Creator of the interpolations class: a fresh record that belongs to the script object, unlike
// the views, which point into an emitter configuration.
reflection::ReflectedObj makeInterpolations(const TypeSystemPtr& ts) {
  return model::ownedObject(ts, ids::kParticleEmitterInterpolations,
                            std::make_unique<ParticleEmitterInterpolations>());
}

}  // namespace

// The setters keep a reference to env, so it must live as long as the registered types are in use.
void registerParticles(reflection::TypeSystemBuilder& builder, SceneEnvironment& env) {
  {
    ClassBuilder c(builder, "ParticleSystem", ids::kParticleSystem, ids::kSceneObjectBase,
                   &model::createParticleSystem);
    for (const SystemFloat& f : kSystemFloats) {
      // The closures below hold just this function pointer and find the float anew from the
      // payload on each access.
      auto field = f.field;
      reflection::PropertyDef(
          f.name,
          [field](const TypeSystemPtr& ts, void* o) {
            // Reads the float as it is at this moment and widens it, so a stored 0.1 reads as
            // about 0.10000000149.
            return reflection::wrapDoubleValue(ts, static_cast<double>(field(systemOf(o))));
          },
          [&env, field](const TypeSystemPtr& ts, void* o, Value value) {
            // Passes a reference to the float itself, not its value, and no report callback, so
            // nothing is emitted from here.
            bindParticleFloat(env, ts, value, field(systemOf(o)), kSystemSink);
          },
          std::nullopt, modules::ids::kDoubleValue)
          .addTo(c);
    }
    reflection::PropertyDef(
        "config",
        [](const TypeSystemPtr& ts, void* o) {
          // The script gets the system's own configuration, so writing to a member of the result
          // changes this particle system directly.
          return view(ts, ids::kSceneParticleEmitterConfig, systemOf(o).config);
        },
        [](const TypeSystemPtr& ts, void* o, Value value) {
          // The class is checked by id before the cast, and a wrong object throws before anything
          // is changed.
          const auto& given = *static_cast<const SceneParticleEmitterConfig*>(
              reflection::detail::toNativeObject(ts, value, ids::kSceneParticleEmitterConfig));
          SceneParticleEmitterConfig& config = systemOf(o).config;
          // Assigning a system's config to itself passes a view of the same member, so both
          // addresses are equal and the copy is skipped. Any other configuration is copied by
          // value, and the two stay separate afterwards.
          if (&given != &config) config = given;
        },
        std::nullopt, ids::kSceneParticleEmitterConfig)
        .addTo(c);
    reflection::PropertyDef(
        "billboarding",
        [](const TypeSystemPtr&, void* o) { return Value(systemOf(o).billboarding); },
        [](const TypeSystemPtr&, void* o, Value value) {
          // Takes a plain bool only; unlike the floats above, this flag is not handed to a binding
          // function.
          systemOf(o).billboarding = reflection::toBool(value);
        })
        .addTo(c);
  }
  {
    ClassBuilder c(builder, "ParticleEmitterConfig", ids::kSceneParticleEmitterConfig, 0,
                   &model::createParticleEmitterConfig);
    for (const ColorBound& bound : kColorBounds) {
      // The table row is captured by value, which is cheap: one name pointer and two member
      // pointers.
      reflection::addWriteOnlyProperty(
          c, bound.name, [&env, bound](const TypeSystemPtr& ts, void* o, Value value) {
            auto& config = *static_cast<SceneParticleEmitterConfig*>(o);
            // Member access binds tighter than the pointer-to-member operator, so bound.vector is
            // read first and then applied to config. For "minColorV" the result is a reference to
            // minColorHSVA.z.
            bindParticleFloat(env, ts, value, (config.*bound.vector).*bound.component, kConfigSink);
          });
    }
    reflection::PropertyDef(
        "interpolations",
        [](const TypeSystemPtr& ts, void* o) {
          // Again a view, so config.interpolations.size reaches the curve inside this
          // configuration and not a copy.
          return view(ts, ids::kParticleEmitterInterpolations,
                      static_cast<SceneParticleEmitterConfig*>(o)->interpolations);
        },
        [](const TypeSystemPtr& ts, void* o, Value value) {
          const auto& given = *static_cast<const ParticleEmitterInterpolations*>(
              reflection::detail::toNativeObject(ts, value, ids::kParticleEmitterInterpolations));
          ParticleEmitterInterpolations& target =
              static_cast<SceneParticleEmitterConfig*>(o)->interpolations;
          // The given record is only read and stays with its script object; later changes to it do
          // not reach this configuration.
          for (const NamedCurve& curve : kCurves) target.*curve.curve = given.*curve.curve;
        },
        std::nullopt, ids::kParticleEmitterInterpolations)
        .addTo(c);
  }
  {
    ClassBuilder c(builder, "ParticleEmitterInterpolations", ids::kParticleEmitterInterpolations, 0,
                   &makeInterpolations);
    for (const NamedCurve& named : kCurves) {
      // Copied out of the row so that the getter and the setter capture only the member pointer.
      const Curve curve = named.curve;
      reflection::PropertyDef(
          named.name,
          [curve](const TypeSystemPtr& ts, void* o) {
            // Exposed under the Sampler class id, so a curve looks to scripts like any other
            // sampler object while still lying inside the record.
            return view(ts, modules::ids::kSampler,
                        static_cast<ParticleEmitterInterpolations*>(o)->*curve);
          },
          [curve](const TypeSystemPtr& ts, void* o, Value value) {
            // The cast relies on Sampler objects having an InterpolationFunction as payload, the
            // same type the getter above exposes.
            const auto& sampler = *static_cast<const model::InterpolationFunction*>(
                reflection::detail::toNativeObject(ts, value, modules::ids::kSampler));
            // Replaces the curve by a copy, so a single sampler can be assigned to several curves
            // without tying them together.
            static_cast<ParticleEmitterInterpolations*>(o)->*curve = sampler;
          },
          std::nullopt, modules::ids::kSampler)
          .addTo(c);
    }
  }
}

}  // namespace plimo::fx::scripting::api::reactive_scene_module
