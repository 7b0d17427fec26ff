// The "FaceTracking" script module: the number of faces of each frame and, for ten face slots,
// the face transform, the tracker's id, the mouth openness, 32 named landmarks in ten features
// and any face-mesh point by texture coordinates, all as reactive signals. The update binds
// every slot to a deferred pick of that slot's face out of the frame's face list; the reactive
// tick runs the picks, on the rendering thread, for the slots that something reads.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/common/tracking/FaceVO.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/EntryFrames.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/scene/face/FaceMeshModel.h"

namespace plimo::fx::scripting::api::face_tracking_module {

using SignalPtr = unique_ref<reactive::details::ISignalImpl>;
// The frames of one face slot: values a slot keeps while its face is away come from the last
// frame that had it.
using FaceFrames = modules::EntryFrames<std::vector<tracking::FaceVO>>;

inline constexpr size_t kFaceSlotCount = 10;

// One face index. The frames sit in a cell shared with the slot's components, so that they read
// whatever the latest update bound and never a freed slot.
struct FaceSlot {
  std::optional<SignalPtr> transform;
  std::optional<SignalPtr> openness;
  std::optional<SignalPtr> id;
  std::shared_ptr<FaceFrames> face;
};

// Finds the face-mesh triangle whose texture triangle holds (u, v), else the nearest one.
using TriangleLocator = TarvexHelper::Triangle (*)(float u, float v);
// The locator of the engine's face mesh, the one the module's records use.
FXENGINE_EXPORT TarvexHelper::Triangle locateOnFaceMesh(float u, float v);

// The native record of Face and of the feature classes; valid while the module lives.
struct FaceRecord {
  reactive::ReactiveContext* context;
  versioning::Version version;
  FaceSlot* slot;
  TriangleLocator locate = locateOnFaceMesh;
};

// An error of the frame's face list, which every slot and the count read: reported once per
// error object, whichever of them meets it.
void reportFaceListFailure(reactive::ReactiveContext& context, std::exception_ptr error);

// The slot's cached signals, made on first use; each call gives a clone. The transform is the
// face's with rows y and z negated; the openness follows the SensitiveMouthOpenness change.
FXENGINE_EXPORT SignalPtr faceTransformSignal(const FaceRecord& face);
FXENGINE_EXPORT SignalPtr mouthOpennessSignal(const FaceRecord& face);
FXENGINE_EXPORT SignalPtr faceIdSignal(const FaceRecord& face);
// A new "FaceFixedPoint" component at (u, v), located once now.
FXENGINE_EXPORT reactive::details::SignalTriple makeFaceFixedPoint(const FaceRecord& face, double u,
                                                                   double v);
// A new "FaceVariablePoint" component over the two signals (which stay with the caller).
FXENGINE_EXPORT reactive::details::SignalTriple makeFaceVariablePoint(const FaceRecord& face,
                                                                      const SignalPtr& u,
                                                                      const SignalPtr& v);

// Requires: used on the rendering thread; the waits on the frame's face list happen there.
class FXENGINE_EXPORT FaceTrackingModule : public IModule {
 public:
  // Throws InvariantException "Precondition violation: null reactiveContext_".
  FaceTrackingModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                     versioning::Version version);

  std::string getName() override { return "FaceTracking"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  // A frame without face data changes nothing.
  void update(IScriptObjectCreator& creator, const UpdateInput& input,
              const services::EffectDataSnapshot& snapshot) override;

  // Throws ScriptingException "Invalid face index: <index>" outside 0..9.
  FaceRecord face(long long index);
  // A clone of the one "FaceCounter" signal, a function of the slots' frames: made where it is
  // first read, it reads the count of the frame.
  SignalPtr countSignal();

 private:
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  versioning::Version version_;
  std::vector<FaceSlot> slots_;
  std::optional<SignalPtr> count_;
};

using FaceTrackingModuleFactory =
    modules::ModuleFactory<FaceTrackingModule, std::shared_ptr<reactive::ReactiveContext>,
                           versioning::Version>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createFaceTrackingModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version);

}  // namespace plimo::fx::scripting::api::face_tracking_module
