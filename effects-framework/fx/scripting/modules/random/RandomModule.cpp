/*
 * Gives scripts a random method whose numbers come from a generator owned by each module instance.
 * The factory reads its wall clock at every create and derives the seed from it, so a clock that
 * returns a fixed value makes the sequence repeatable.
 */
#include "effects-framework/fx/scripting/modules/random/RandomModule.h"

#include <chrono>
#include <utility>

#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"

namespace plimo::fx::scripting::api::random_module {

namespace ids = modules::ids;

int64_t systemWallClock() {
  // The cast fixes the unit to nanoseconds whatever the tick of the platform's system clock; the
  // seed calculation relies on it.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

RandomModule::RandomModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                           versioning::Version version, uint32_t seed)
    : reactiveContext_(std::move(reactiveContext)),
      version_(std::move(version)),
      generator_(seed) {}

void RandomModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  reflection::ClassBuilder c(builder, "RandomModule", ids::kRandomModule, 0, nullptr);
  reflection::binding::addMethod(c, "random", [](void* receiver) {
    return reflection::Value(static_cast<RandomModule*>(receiver)->random());
  });
}

std::shared_ptr<IScriptingObject> RandomModule::initialize(IScriptObjectCreator& creator,
                                                           std::shared_ptr<IPromiseFactory>,
                                                           const reflection::TypeSystem& types) {
  return modules::exposeModule(creator, types, ids::kRandomModule, this);
}

double RandomModule::random() {
  constexpr double kWordRange = 4294967296.0;
  // Each call consumes two generator values. Separate statements fix their order, which operands
  // within one expression would not, so the same seed keeps giving the same numbers.
  const double low = static_cast<double>(generator_());
  const double high = static_cast<double>(generator_());
  // Joins the words into one 64-bit quantity and scales it by 2^64: low 0 and high 2147483648 give
  // 0.5.
  return (low + high * kWordRange) / (kWordRange * kWordRange);
}

RandomModuleFactory::RandomModuleFactory(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                                         versioning::Version version, WallClock wallClock)
    : reactiveContext_(std::move(reactiveContext)),
      version_(std::move(version)),
      wallClock_(std::move(wallClock)) {}

unique_ref<IModule> RandomModuleFactory::create() {
  // Nanoseconds become milliseconds, of which the cast keeps the low 32 bits: 5000000000 ms gives
  // seed 705032704. Modules created within the same millisecond therefore produce the same
  // sequence.
  const auto seed = static_cast<uint32_t>(wallClock_() / 1000000);
  return unique_ref<IModule>(std::make_unique<RandomModule>(reactiveContext_, version_, seed));
}

std::shared_ptr<IModuleFactory> createRandomModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    WallClock wallClock) {
  return std::make_shared<RandomModuleFactory>(std::move(reactiveContext), std::move(version),
                                               std::move(wallClock));
}

}  // namespace plimo::fx::scripting::api::random_module
