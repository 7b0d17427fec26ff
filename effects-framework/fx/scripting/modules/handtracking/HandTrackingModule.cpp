#include "effects-framework/fx/scripting/modules/handtracking/HandTrackingModule.h"

#include <stdexcept>
#include <tuple>
#include <utility>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/scripting/modules/NativeComponents.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"

namespace plimo::fx::scripting::api::hand_tracking_module {
namespace {

namespace ids = modules::ids;
using reactive::Inputs;
using reactive::Outputs;
using reactive::Scalar;
using reflection::TypeSystemPtr;
using reflection::Value;
using HandHolder = std::shared_ptr<reactive::details::ComponentHolder>;

// Positions in the record.
constexpr size_t kRotation = 0, kX = 3, kY = 4, kZ = 5;
constexpr const char* kOutputs[] = {"existence", "x", "y", "z", "rotationDeg"};

// Names the frame's hand list, which both hands read, in failed-input reports.
constexpr char kHandListInput = 0;

}  // namespace

void HandSourceState::reportFailure(std::exception_ptr error) const {
  if (const auto reactive = context.lock()) {
    reactive->reportFailedInput(&kHandListInput, std::move(error));
  }
}

void HandSourceState::push(std::shared_future<std::vector<tracking::HandRecord>> list) {
  frames.push(std::move(list), [this](std::exception_ptr error) { reportFailure(error); });
}

std::array<float, 5> HandSourceState::run() {
  const auto failed = [this](std::exception_ptr error) { reportFailure(error); };
  std::array<float, 5> values{};
  if (const std::vector<tracking::HandRecord>* list = frames.latest(failed)) {
    const auto& record = (*list)[index].values;
    values = {0.0f, record[kX], record[kY], record[kZ], record[kRotation]};
  }
  values[0] = frames.present(failed) ? 1.0f : 0.0f;
  return values;
}

HandTrackingModule::HandTrackingModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                                       versioning::Version version)
    : reactiveContext_(std::move(reactiveContext)), version_(std::move(version)) {
  PLIMO_CHECK_NOT_NULL(reactiveContext_);
  for (size_t i = 0; i < kHandCount; ++i) {
    auto state = std::make_shared<HandSourceState>(i);
    state->context = reactiveContext_;
    handSources_.push_back(state);
    handComponents_.push_back(
        modules::NativeComponent<Inputs<>, Outputs<Scalar, Scalar, Scalar, Scalar, Scalar>>::add(
            *reactiveContext_,
            [state] {
              const std::array<float, 5> v = state->run();
              return std::make_tuple<double, double, double, double, double>(v[0], v[1], v[2], v[3],
                                                                             v[4]);
            },
            "HandSource"));
  }
}

void HandTrackingModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  {
    reflection::ClassBuilder c(builder, "Hand", ids::kHand, 0, nullptr);
    for (unsigned output = 0; output < std::size(kOutputs); ++output) {
      reflection::PropertyDef(kOutputs[output], [output](const TypeSystemPtr& ts, void* o) {
        return reflection::wrapScalarSignal(
            ts, reactive::details::makeScalarSignal(*static_cast<HandHolder*>(o), output));
      }).addTo(c);
    }
  }
  reflection::ClassBuilder c(builder, "HandTrackingModule", ids::kHandTrackingModule, 0, nullptr);
  reflection::method("getHand", [](const TypeSystemPtr& ts, void* r,
                                   const std::vector<Value>& args) {
    reflection::checkNativeCall(r, args, 1);
    const long long index = reflection::toInt64(args[0]);
    return modules::wrapRecord(ts, ids::kHand, static_cast<HandTrackingModule*>(r)->hand(index));
  })(c);
}

std::shared_ptr<IScriptingObject> HandTrackingModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory>,
    const reflection::TypeSystem& typeSystem) {
  return modules::exposeModule(creator, typeSystem, ids::kHandTrackingModule, this);
}

void HandTrackingModule::update(IScriptObjectCreator&, const UpdateInput&,
                                const services::EffectDataSnapshot& snapshot) {
  if (!snapshot.hands) return;
  for (const auto& source : handSources_) source->push(*snapshot.hands);
}

std::shared_ptr<reactive::details::ComponentHolder> HandTrackingModule::hand(
    long long index) const {
  if (index < 0 || index >= static_cast<long long>(handComponents_.size())) {
    throw std::runtime_error("Invalid hand index");
  }
  return handComponents_[static_cast<size_t>(index)];
}

std::shared_ptr<IModuleFactory> createHandTrackingModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version) {
  return std::make_shared<HandTrackingModuleFactory>(std::move(reactiveContext),
                                                     std::move(version));
}

}  // namespace plimo::fx::scripting::api::hand_tracking_module
