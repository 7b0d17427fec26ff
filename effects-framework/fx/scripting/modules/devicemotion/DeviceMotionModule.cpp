/*
 * Turns the frame's device rotation into a signal that scripts read as the "transform" property.
 * update writes the rotation into a shared matrix, and the component behind the signal copies that
 * matrix out when it is evaluated, so the two meet in that memory. transformSignal makes the
 * component lazily and hands out clones.
 */
#include "effects-framework/fx/scripting/modules/devicemotion/DeviceMotionModule.h"

#include <cstring>
#include <utility>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/scripting/modules/reactive/ScriptSignals.h"

namespace plimo::fx::scripting::api::device_motion_module {

namespace ids = modules::ids;

DeviceMotionModule::DeviceMotionModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                                       versioning::Version version)
    : reactiveContext_(std::move(reactiveContext)), version_(std::move(version)) {
  // Tests the member, since the parameter has been moved from by now.
  PLIMO_CHECK_NOT_NULL(reactiveContext_);
}

void DeviceMotionModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  reflection::ClassBuilder c(builder, "DeviceMotionModule", ids::kDeviceMotionModule, 0, nullptr);
  reflection::PropertyDef("transform", [](const reflection::TypeSystemPtr& ts, void* receiver) {
    return reflection::wrapTransformSignal(
        ts, static_cast<DeviceMotionModule*>(receiver)->transformSignal());
  }).addTo(c);
}

std::shared_ptr<IScriptingObject> DeviceMotionModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory>,
    const reflection::TypeSystem& typeSystem) {
  return modules::exposeModule(creator, typeSystem, ids::kDeviceMotionModule, this);
}

void DeviceMotionModule::update(IScriptObjectCreator&, const UpdateInput&,
                                const services::EffectDataSnapshot& snapshot) {
  // A frame without a rotation leaves the last matrix in place, so the signal holds its value.
  if (!snapshot.deviceRotation) return;
  // Written in place, 16 floats in the order given: the component holds this same matrix, and
  // pointing transform_ at a new one would cut it off. The source must hold at least 16 floats.
  std::memcpy(&(*transform_)[0][0], snapshot.deviceRotation->data(), sizeof(float) * 16);
}

unique_ref<reactive::details::ISignalImpl> DeviceMotionModule::transformSignal() {
  if (!signal_) {
    // The function copies the pointer and not this, so it stays valid after the module is gone.
    signal_.emplace(
        reactive::createTransformSignal(
            *reactiveContext_, [transform = transform_] { return *transform; }, "DeviceTransform")
            .release());
  }
  return (*signal_)->clone();
}

std::shared_ptr<IModuleFactory> createDeviceMotionModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version) {
  return std::make_shared<DeviceMotionModuleFactory>(std::move(reactiveContext),
                                                     std::move(version));
}

}  // namespace plimo::fx::scripting::api::device_motion_module
