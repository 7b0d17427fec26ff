/*
 * Builds the script-visible types of the module and wraps samplers, drivers and signals as script
 * objects that own their payloads. Registration binds the methods as lambdas over itself and the
 * module; initialize then supplies the type system those lambdas need to create results, so both
 * steps must come before script calls. Sampler methods turn keyframe arguments or an options
 * object into a sampler and pass it to exportSampler_, while the driver methods wrap a new driver
 * over the shared reactive context. The two meet in `animate`, which maps a driver's progress
 * through a sampler.
 */
#include "effects-framework/fx/scripting/modules/AnimationModule.h"

#include <utility>

#include "effects-framework/common/Narrowing.h"
#include "effects-framework/common/Preconditions.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/common/scripting/ScriptingException.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/reactive/TimeDriver.h"
#include "effects-framework/fx/reactive/ValueDriver.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/animation/Polysamplers.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"

namespace plimo::fx::scripting::api::animation_module {
namespace {

namespace ids = modules::ids;
namespace bind = reflection::binding;
using animsamplers::ColorSampler;
using animsamplers::SamplerFactory;
using bind::addGetter;
using bind::addMethod;
using bind::addOverloads;
using reactive::animation::IDriver;
using reactive::animation::TimeDriver;
using reactive::animation::ValueDriver;
using reflection::ClassBuilder;
using reflection::ReflectedObj;
using reflection::SignalCell;
using reflection::TypeSystemPtr;
using Object = std::shared_ptr<reflection::IDynamic>;
using SamplerRef = bind::NativeRef<Sampler, ids::kSampler>;
using ColorSamplerRef = bind::NativeRef<ColorSampler, ids::kColorSampler>;
using MapRef = bind::NativeRef<SamplerMapWrapper, ids::kSamplerMapWrapper>;
using DriverRef = bind::NativeRef<IDriver, ids::kDriver>;

constexpr int64_t kNanosecondsPerMillisecond = 1000000;

// The signals of one `animate` over a multi-component sampler, one per component.
using SignalMapWrapper = std::vector<SignalCell>;
// The sampler factory has no state; its objects only carry its methods.
struct SamplerFactoryObject {
  char unused = 0;
};

// Deletes an owned payload. T must be the type that was allocated, because a void pointer carries
// nothing to check it against.
template <typename T>
void release(void* payload) {
  delete static_cast<T*>(payload);
}
// Moves the payload into a new heap cell. The old cell is left moved-from but still allocated, so
// its holder must still delete it.
template <typename T>
void* moveOut(void* payload) {
  return new T(std::move(*static_cast<T*>(payload)));
}

// The cell keeps ownership until the object exists, so a throwing constructor leaks nothing.
// Releasing it right afterwards leaves the object as the sole owner; without that the payload
// would be deleted twice.
template <typename T>
Value owned(const TypeSystemPtr& typeSystem, reflection::ClassId id, T payload) {
  auto cell = std::make_unique<T>(std::move(payload));
  ReflectedObj object(typeSystem, id, cell.get(), nullptr, release<T>, moveOut<T>);
  cell.release();
  return reflection::shareReflectedObj(std::move(object));
}

// Type and id are template parameters because the class builder takes the address of an
// instantiation, and a plain function has no captures to carry them. Ownership passes from the
// cell to the object as in `owned`.
template <typename T, reflection::ClassId Id>
ReflectedObj makeEmpty(const TypeSystemPtr& typeSystem) {
  auto cell = std::make_unique<T>();
  ReflectedObj object(typeSystem, Id, cell.get(), nullptr, release<T>, moveOut<T>);
  cell.release();
  return object;
}

// Drivers are held as IDriver, whatever their kind.
template <typename Driver>
void* moveDriver(void* payload) {
  // The payload pointer was stored as IDriver*, so it must be cast back to exactly that before the
  // downcast. Going straight from void* to Driver would be wrong wherever the base is not at the
  // start of the object. The new pointer is converted to IDriver* for the same reason.
  auto& driver = static_cast<Driver&>(*static_cast<IDriver*>(payload));
  return static_cast<IDriver*>(new Driver(std::move(driver)));
}
void releaseDriver(void* payload) { delete static_cast<IDriver*>(payload); }

// Must be called with the concrete driver type, since moveDriver<Driver> needs it to move the
// whole object. The cell is typed as the base so that the stored address is that of the IDriver
// part, which releaseDriver and moveDriver expect.
template <typename Driver>
Value wrapDriver(const TypeSystemPtr& typeSystem, reflection::ClassId id, Driver driver) {
  std::unique_ptr<IDriver> cell = std::make_unique<Driver>(std::move(driver));
  ReflectedObj object(typeSystem, id, cell.get(), nullptr, releaseDriver, moveDriver<Driver>);
  cell.release();
  return reflection::shareReflectedObj(std::move(object));
}

// The downcast is unchecked. It holds only for receivers of the TimeDriver class, whose payloads
// come from timeDriverValue, so a method using it must not be bound on Driver or ValueDriver.
TimeDriver& timeDriverOf(void* payload) {
  return static_cast<TimeDriver&>(*static_cast<IDriver*>(payload));
}

// Script milliseconds as nanoseconds: whole milliseconds, negative and NaN as 0, saturated at
// 2^32 - 1.
int64_t durationOf(double milliseconds) {
  // Widened before multiplying, as the product would not fit in 32 bits: 5000 ms gives
  // 5,000,000,000 ns. The largest input, 4,294,967,295 ms, gives about 4.3e15 ns, well within
  // int64_t.
  return static_cast<int64_t>(saturateToUint32(milliseconds)) * kNanosecondsPerMillisecond;
}

// A maker over numbers from a sampler-factory function of one, two or four doubles.
template <typename F>
NumberMaker numberMaker(F function) {
  // The function indexes the vector without a size check, so it must read no more elements than
  // the number of values given to `lifted` along with it.
  return [function](const std::vector<double>& a) { return function(a); };
}

using Easing = Sampler (SamplerFactory::*)(double, double) const;
struct NamedEasing {
  const char* name;
  Easing maker;
};
// Each row becomes one factory method of the same name taking `from` and `to`. An entry must have
// the Easing signature, because a single lambda in samplerFactory calls them all.
const NamedEasing kEasings[] = {
    {"easeInSine", &SamplerFactory::easeInSine},
    {"easeOutSine", &SamplerFactory::easeOutSine},
    {"easeInOutSine", &SamplerFactory::easeInOutSine},
    {"easeInQuad", &SamplerFactory::easeInQuad},
    {"easeOutQuad", &SamplerFactory::easeOutQuad},
    {"easeInOutQuad", &SamplerFactory::easeInOutQuad},
    {"easeInCubic", &SamplerFactory::easeInCubic},
    {"easeOutCubic", &SamplerFactory::easeOutCubic},
    {"easeInOutCubic", &SamplerFactory::easeInOutCubic},
    {"easeInQuart", &SamplerFactory::easeInQuart},
    {"easeOutQuart", &SamplerFactory::easeOutQuart},
    {"easeInOutQuart", &SamplerFactory::easeInOutQuart},
    {"easeInQuint", &SamplerFactory::easeInQuint},
    {"easeOutQuint", &SamplerFactory::easeOutQuint},
    {"easeInOutQuint", &SamplerFactory::easeInOutQuint},
    {"easeInExpo", &SamplerFactory::easeInExpo},
    {"easeOutExpo", &SamplerFactory::easeOutExpo},
    {"easeInOutExpo", &SamplerFactory::easeInOutExpo},
    {"easeInCirc", &SamplerFactory::easeInCirc},
    {"easeOutCirc", &SamplerFactory::easeOutCirc},
    {"easeInOutCirc", &SamplerFactory::easeInOutCirc},
    {"easeInBack", &SamplerFactory::easeInBack},
    {"easeOutBack", &SamplerFactory::easeOutBack},
    {"easeInOutBack", &SamplerFactory::easeInOutBack},
    {"easeInElastic", &SamplerFactory::easeInElastic},
    {"easeOutElastic", &SamplerFactory::easeOutElastic},
    {"easeInOutElastic", &SamplerFactory::easeInOutElastic},
    {"easeInBounce", &SamplerFactory::easeInBounce},
    {"easeOutBounce", &SamplerFactory::easeOutBounce},
    {"easeInOutBounce", &SamplerFactory::easeInOutBounce},
};

// Takes pointers because an initializer_list of Value would copy each argument. They need to stay
// valid only during the call, and the keyframes keep the order of the arguments, which the makers
// rely on when they index.
std::vector<Keyframe> keyframes(std::initializer_list<const Value*> values) {
  std::vector<Keyframe> result;
  for (const Value* value : values) result.push_back(readKeyframe(*value));
  return result;
}

}  // namespace

// The bound lambdas capture this object, so it must stay at one address for as long as scripts can
// call them. It reaches the module's private members as a nested class.
class AnimationModule::Registration {
 public:
  Registration(AnimationModule& module, reflection::TypeSystemBuilder& builder)
      : module_(module), builder_(builder) {}

  void run() {
    ClassBuilder(builder_, "Sampler", ids::kSampler, 0, &makeEmpty<Sampler, ids::kSampler>);
    ClassBuilder(builder_, "ColorSampler", ids::kColorSampler, 0,
                 &makeEmpty<ColorSampler, ids::kColorSampler>);
    sequenceBuilder();
    ClassBuilder(builder_, "Driver", ids::kDriver, 0, nullptr);
    // Kept in a named variable, unlike the plain types around it, because the trigger methods may
    // be added to the same class at the end of the run.
    ClassBuilder timeDriver(builder_, "TimeDriver", ids::kTimeDriver, ids::kDriver, nullptr);
    timeDriverMethods(timeDriver);
    ClassBuilder(builder_, "ValueDriver", ids::kValueDriver, ids::kDriver, nullptr);
    samplerFactory();
    wrappers();
    moduleObject();
    // Without feature flags, or with this flag zero, the trigger methods are not registered at
    // all, so a script finds no such method instead of one that fails.
    if (module_.features_ && module_.features_->flags[1] != 0) triggers(timeDriver);
  }

 private:
  Value exportSampler(SamplerVariant sampler) const {
    return module_.exportSampler_(std::move(sampler));
  }
  reactive::ReactiveContext& context() const { return *module_.reactiveContext_; }

  void sequenceBuilder() {
    ClassBuilder c(builder_, "SequenceSamplerBuilder", ids::kSequenceSamplerBuilder, 0, nullptr);
    addOverloads(
        c, "addSegment",
        [this](void* r, double duration, MapRef samplers) {
          return addSegment(r, duration, SamplerVariant(*samplers));
        },
        [this](void* r, double duration, SamplerRef sampler) {
          return addSegment(r, duration, SamplerVariant(*sampler));
        });
    addMethod(c, "build", [this](void* r) {
      return exportSampler(static_cast<SequenceSamplerBuilder*>(r)->build());
    });
  }

  Value addSegment(void* receiver, double duration, const SamplerVariant& sampler) const {
    auto& builder = *static_cast<SequenceSamplerBuilder*>(receiver);
    // The segment is added to the receiver itself, and the result is a separate object holding a
    // copy of the builder after that step. In a chain of two calls the second one therefore works
    // on the copy returned by the first, not on the receiver of the first.
    builder.addSegment(duration, sampler);
    return owned(module_.typeSystem(), ids::kSequenceSamplerBuilder, builder);
  }

  void timeDriverMethods(ClassBuilder& c) {
    addMethod(c, "start", [](void* r) { timeDriverOf(r).start(); });
    addMethod(c, "stop", [](void* r) { timeDriverOf(r).stop(); });
    addMethod(c, "reset", [](void* r) { timeDriverOf(r).reset(); });
    addMethod(c, "onCompleted", [](void* r) { return timeDriverOf(r).onCompleted(); });
    addMethod(c, "isRunning", [](void* r) { return timeDriverOf(r).isRunning(); });
  }

  void triggers(ClassBuilder& c) {
    addMethod(c, "setStartTrigger",
              [](void* r, reactive::EventSource s) { timeDriverOf(r).setStartTrigger(s.impl()); });
    addMethod(c, "setStopTrigger",
              [](void* r, reactive::EventSource s) { timeDriverOf(r).setStopTrigger(s.impl()); });
    addMethod(c, "setResetTrigger",
              [](void* r, reactive::EventSource s) { timeDriverOf(r).setResetTrigger(s.impl()); });
  }

  void samplerFactory() {
    ClassBuilder c(builder_, "SamplerFactory", ids::kSamplerFactory, 0,
                   &makeEmpty<SamplerFactoryObject, ids::kSamplerFactory>);
    addMethod(c, "constant", [this](void*, Value value) {
      return lifted(numberMaker([](auto& a) { return SamplerFactory().constant(a[0]); }), {&value});
    });
    addMethod(c, "linear", [this](void*, Value from, Value to) {
      return lifted(numberMaker([](auto& a) { return SamplerFactory().linear(a[0], a[1]); }),
                    {&from, &to});
    });
    addMethod(c, "polyline", [this](void*, Object options) {
      return exportSampler(makePolylineSampler(*options));
    });
    addMethod(c, "polybezier", [this](void*, Object options) {
      return exportSampler(makePolybezierSampler(*options));
    });
    addOverloads(
        c, "sequence",
        [this](void*) {
          return owned(module_.typeSystem(), ids::kSequenceSamplerBuilder,
                       SequenceSamplerBuilder());
        },
        [this](void*, Object options) { return exportSampler(makeSequenceSampler(*options)); });
    // Both arguments pass through the saturating conversion, so a count of -3 becomes 0 instead of
    // wrapping to a huge number. The overload without a start supplies 0.0 as the second value,
    // because the maker reads two.
    const NumberMaker frame = numberMaker([](auto& a) {
      return SamplerFactory().frame(saturateToUint32(a[0]), saturateToUint32(a[1]));
    });
    addOverloads(
        c, "frame",
        [this, frame](void*, Value count) {
          const Value start(0.0);
          return lifted(frame, {&count, &start});
        },
        [this, frame](void*, Value count, Value start) {
          return lifted(frame, {&count, &start});
        });
    for (const NamedEasing& easing : kEasings) {
      // The member pointer is copied out so that the lambda holds it by value and depends on
      // neither the loop variable nor the table row.
      const Easing maker = easing.maker;
      addMethod(c, easing.name, [this, maker](void*, Value from, Value to) {
        return lifted(
            numberMaker([maker](auto& a) { return (SamplerFactory().*maker)(a[0], a[1]); }),
            {&from, &to});
      });
    }
    addMethod(c, "bezier", [this](void*, Value p0, Value p1, Value p2, Value p3) {
      return lifted(
          numberMaker([](auto& a) { return SamplerFactory().bezier(a[0], a[1], a[2], a[3]); }),
          {&p0, &p1, &p2, &p3});
    });
    addMethod(c, "RGBA", [this](void*, MapRef samplers) {
      return owned(module_.typeSystem(), ids::kColorSampler,
                   SamplerFactory().rgba(samplers->samplers));
    });
    addMethod(c, "HSVA", [this](void*, MapRef samplers) {
      return owned(module_.typeSystem(), ids::kColorSampler,
                   SamplerFactory().hsva(samplers->samplers));
    });
  }

  // Common path of the curve methods: the arguments are read as keyframes, the maker is lifted
  // over them, and the result is exported as a Sampler or a SamplerMapWrapper, whichever the
  // lifting yields.
  Value lifted(const NumberMaker& maker, std::initializer_list<const Value*> values) const {
    return exportSampler(liftSamplerMaker(maker, keyframes(values)));
  }

  void wrappers() {
    ClassBuilder samplers(builder_, "SamplerMapWrapper", ids::kSamplerMapWrapper, 0, nullptr);
    addMethod(samplers, "get", [this](void* r, long long index) {
      const auto& wrapper = *static_cast<const SamplerMapWrapper*>(r);
      // The sign is tested before the cast to unsigned. With four samplers the indices 0 to 3 are
      // valid, while -1 and 4 throw to the script. The result owns a copy, so it does not depend
      // on the wrapper's lifetime.
      if (index < 0 || static_cast<unsigned long long>(index) >= wrapper.samplers.size()) {
        throw ScriptingException("Sampler for this component not found");
      }
      return owned(module_.typeSystem(), ids::kSampler,
                   wrapper.samplers[static_cast<std::size_t>(index)]);
    });
    ClassBuilder signals(builder_, "SignalMapWrapper", ids::kSignalMapWrapper, 0, nullptr);
    addMethod(signals, "get", [this](void* r, long long index) {
      const auto& wrapper = *static_cast<const SignalMapWrapper*>(r);
      if (index < 0 || static_cast<unsigned long long>(index) >= wrapper.size()) {
        throw ScriptingException("Signal for this component not found");
      }
      // A clone is handed out because the wrapper keeps its own signal; moving the cell out would
      // leave an empty entry for the next `get` with that index.
      return reflection::wrapScalarSignal(module_.typeSystem(),
                                          wrapper[static_cast<std::size_t>(index)]->clone());
    });
  }

  void moduleObject() {
    ClassBuilder c(builder_, "AnimationModule", ids::kAnimationModule, 0, nullptr);
    addGetter(
        c, "samplers",
        [](const TypeSystemPtr& ts, void*) {
          // Every read of `samplers` creates a new factory object. As the factory has no state
          // they all behave alike, but a script should not expect two reads to give the same
          // object.
          return Value(reflection::shareReflectedObj(
              makeEmpty<SamplerFactoryObject, ids::kSamplerFactory>(ts)));
        },
        ids::kSamplerFactory);
    addMethod(c, "timeDriver", [this](void*, double milliseconds) {
      return timeDriverValue(reactive::animation::makeTimeDriver, milliseconds);
    });
    addMethod(c, "loopTimeDriver", [this](void*, double milliseconds) {
      return timeDriverValue(reactive::animation::makeLoopTimeDriver, milliseconds);
    });
    addMethod(c, "yoyoTimeDriver", [this](void*, double milliseconds) {
      return timeDriverValue(reactive::animation::makeYoyoTimeDriver, milliseconds);
    });
    addMethod(c, "valueDriver",
              [this](void*, reactive::Signal<reactive::Scalar> value, double min, double max) {
                return wrapDriver(module_.typeSystem(), ids::kValueDriver,
                                  reactive::animation::makeValueDriver(module_.reactiveContext_,
                                                                       value.impl(), min, max));
              });
    addOverloads(
        c, "animate",
        [this](void*, DriverRef driver, SamplerRef sampler) {
          return reactive::createScalarMapSignal(context(), driver->progress().impl(), *sampler,
                                                 "AnimationContext");
        },
        [this](void*, DriverRef driver, MapRef samplers) {
          SignalMapWrapper signals;
          // Signals are pushed in the order of the samplers, so index i in the resulting wrapper
          // belongs to component i of the sampler map. An empty map gives an empty wrapper.
          for (const Sampler& sampler : samplers->samplers) {
            signals.push_back(reactive::createScalarMapSignal(context(), driver->progress().impl(),
                                                              sampler, "AnimationContext")
                                  .release());
          }
          return owned(module_.typeSystem(), ids::kSignalMapWrapper, std::move(signals));
        },
        [this](void*, DriverRef driver, ColorSamplerRef sampler) {
          // Copied because the signals outlive this call, while the reference is just an argument.
          // The inner lambda captures the copy by value, so each of the four channels carries its
          // own sampler.
          const ColorSampler color = *sampler;
          auto channel = [&](int index) {
            return reactive::createScalarMapSignal(
                       context(), driver->progress().impl(),
                       [color, index](double t) {
                         // Each channel evaluates the whole colour and picks one component, with 0
                         // to 3 standing for red, green, blue and alpha. The calls to `channel`
                         // below must keep to these indices, since nothing checks the range.
                         const renderer::Color c = color(t);
                         const float channels[] = {c.r(), c.g(), c.b(), c.a()};
                         return static_cast<double>(channels[index]);
                       },
                       "AnimationContext")
                .release();
          };
          SignalCell red = channel(0);
          SignalCell green = channel(1);
          SignalCell blue = channel(2);
          SignalCell alpha = channel(3);
          return bind::RgbaResult(std::make_unique<reactive::RgbaSignal>(
              std::move(red), std::move(green), std::move(blue), std::move(alpha)));
        });
  }

  // The three makers differ only in how the driver runs, so their results share one script class
  // and its methods. The maker must return a TimeDriver by value, or the cast in timeDriverOf
  // would not hold.
  template <typename Maker>
  Value timeDriverValue(Maker maker, double milliseconds) const {
    return wrapDriver(
        module_.typeSystem(), ids::kTimeDriver,
        maker(module_.reactiveContext_, module_.timeProvider_, durationOf(milliseconds)));
  }

  AnimationModule& module_;
  // Used only while `run` is executing. The bound lambdas outlive that call and must go through
  // module_ instead, as the builder may be gone by then.
  reflection::TypeSystemBuilder& builder_;
};

AnimationModule::AnimationModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                                 std::optional<manifest::ScriptApiFeatureFlags> features,
                                 std::shared_ptr<platform::TimeProvider> timeProvider)
    : reactiveContext_(std::move(reactiveContext)),
      timeProvider_(std::move(timeProvider)),
      features_(features) {
  // The checks look at the members, since the parameters have already been moved from and would be
  // null here.
  PLIMO_CHECK_NOT_NULL(reactiveContext_);
  PLIMO_CHECK_NOT_NULL(timeProvider_);
}

AnimationModule::~AnimationModule() = default;

void AnimationModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  // The bound methods refer to it; it lives as long as the module.
  registration_ = std::make_unique<Registration>(*this, builder);
  // Runs only after the member is set, so the registration that the lambdas point to is already
  // owned by the module.
  registration_->run();
}

std::shared_ptr<IScriptingObject> AnimationModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory> /*promiseFactory*/,
    const reflection::TypeSystem& typeSystem) {
  creator_ = &creator;
  // A plain pointer that does not keep the type system alive; its owner must hold it while scripts
  // can call the module. Results take a shared pointer from it at the moment they are created.
  typeSystem_ = &typeSystem;
  // The script object does not own the module.
  ReflectedObj object(typeSystem.shared_from_this(), ids::kAnimationModule, this);
  return object.moveToScript(creator);
}

reflection::TypeSystemPtr AnimationModule::typeSystem() const {
  PLIMO_SOFT_ASSERT(typeSystem_ != nullptr);
  if (typeSystem_ == nullptr) throw std::logic_error("The Animation module is not initialised");
  return typeSystem_->shared_from_this();
}

Value AnimationModule::exportSampler_(SamplerVariant sampler) const {
  PLIMO_SOFT_ASSERT(typeSystem_ != nullptr);
  // Returns null where typeSystem() would throw, so a sampler exported too early is dropped after
  // the soft error and no exception is raised.
  if (typeSystem_ == nullptr) return nullptr;
  const TypeSystemPtr typeSystem = typeSystem_->shared_from_this();
  // A scalar sampler is moved into its own Sampler object. Otherwise the variant must hold a
  // SamplerMapWrapper, as std::get throws for any other alternative.
  if (auto* scalar = std::get_if<Sampler>(&sampler)) {
    return owned(typeSystem, ids::kSampler, std::move(*scalar));
  }
  return owned(typeSystem, ids::kSamplerMapWrapper,
               std::get<SamplerMapWrapper>(std::move(sampler)));
}

AnimationModuleFactory::AnimationModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    std::optional<manifest::ScriptApiFeatureFlags> features,
    std::shared_ptr<platform::TimeProvider> timeProvider)
    : reactiveContext_(std::move(reactiveContext)),
      version_(std::move(version)),
      features_(features),
      timeProvider_(std::move(timeProvider)) {}

unique_ref<IModule> AnimationModuleFactory::create() {
  [[maybe_unused]] const versioning::Version checked = version_;
  // The factory passes copies of its pointers, so it can create several modules, and all of them
  // work on the same reactive context and time provider.
  return unique_ref<IModule>(
      std::make_unique<AnimationModule>(reactiveContext_, features_, timeProvider_));
}

std::shared_ptr<IModuleFactory> createAnimationModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    const std::optional<manifest::ScriptApiFeatureFlags>& features,
    std::shared_ptr<platform::TimeProvider> timeProvider) {
  return std::make_shared<AnimationModuleFactory>(std::move(reactiveContext), std::move(version),
                                                  features, std::move(timeProvider));
}

}  // namespace plimo::fx::scripting::api::animation_module
