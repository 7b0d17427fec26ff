/*
 * Gives scripts access to tracked faces through a fixed set of slots, one for each face index. On
 * every update that carries face data, the same list is pushed into the frame cell of each slot,
 * and the signals read those cells when they are evaluated. Scripts go from the module to a face
 * and on to its features, all of which carry a FaceRecord naming the slot, so registration only
 * has to bind property names to signal builders. The slots must exist before any update or face
 * lookup.
 */
#include "effects-framework/fx/scripting/modules/facetracking/FaceTrackingModule.h"

#include <exception>
#include <utility>
#include <vector>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/common/scripting/ScriptingException.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"

namespace plimo::fx::scripting::api::face_tracking_module {
namespace {

namespace ids = modules::ids;
namespace bind = reflection::binding;
using reflection::ClassBuilder;
using reflection::TypeSystemPtr;
using reflection::Value;

// A named point on the face, given in texture coordinates; it becomes a point property of its
// feature's class.
struct Landmark {
  const char* name;
  double u;
  double v;
};
// One script class and the landmarks it offers. The name is a string literal, so the pointer stays
// valid for the whole run.
struct Feature {
  const char* className;
  reflection::ClassId id;
  std::vector<Landmark> landmarks;
};

// The face mesh's texture layout: v grows from the forehead to the chin, Left... at u > 0.5.
const std::vector<Feature>& features() {
  static const std::vector<Feature> table = {
      {"Mouth",
       ids::kMouth,
       {{"center", 0.495, 0.7018},
        {"upperLipCenter", 0.495, 0.694},
        {"lowerLipCenter", 0.495, 0.71},
        {"leftCorner", 0.6, 0.712},
        {"rightCorner", 0.39, 0.71}}},
      {"Nose",
       ids::kNose,
       {{"tip", 0.495, 0.56},
        {"bridge", 0.498, 0.387},
        {"leftNostril", 0.542, 0.602},
        {"rightNostril", 0.448, 0.6}}},
      {"Chin", ids::kChin, {{"tip", 0.4945, 0.845}}},
      {"Forehead", ids::kForehead, {{"center", 0.498, 0.231}, {"top", 0.498, 0.141}}},
      {"LeftEye",
       ids::kLeftEye,
       {{"center", 0.647, 0.418},
        {"upperEyelidCenter", 0.641, 0.398},
        {"lowerEyelidCenter", 0.653, 0.438},
        {"insideCorner", 0.573, 0.416},
        {"outsideCorner", 0.712, 0.419}}},
      {"RightEye",
       ids::kRightEye,
       {{"center", 0.348, 0.414},
        {"upperEyelidCenter", 0.354, 0.394},
        {"lowerEyelidCenter", 0.342, 0.434},
        {"insideCorner", 0.424, 0.413},
        {"outsideCorner", 0.282, 0.413}}},
      {"LeftEyebrow",
       ids::kLeftEyebrow,
       {{"top", 0.652, 0.327}, {"insideEnd", 0.549, 0.343}, {"outsideEnd", 0.761, 0.373}}},
      {"RightEyebrow",
       ids::kRightEyebrow,
       {{"top", 0.341, 0.322}, {"insideEnd", 0.449, 0.342}, {"outsideEnd", 0.231, 0.368}}},
      {"LeftCheek", ids::kLeftCheek, {{"center", 0.71, 0.66}, {"cheekbone", 0.78, 0.553}}},
      {"RightCheek", ids::kRightCheek, {{"center", 0.28, 0.66}, {"cheekbone", 0.212, 0.547}}},
  };
  return table;
}

// Face properties that give a feature object, in registration order.
struct FeatureProperty {
  const char* name;
  reflection::ClassId id;
};
// Each id here also has an entry in features(), which registers the class that the property
// returns. A feature added to only one of the two tables is either unreachable from a face or a
// property whose class this module does not register.
constexpr FeatureProperty kFeatureProperties[] = {
    {"mouth", ids::kMouth},
    {"nose", ids::kNose},
    {"chin", ids::kChin},
    {"forehead", ids::kForehead},
    {"rightEye", ids::kRightEye},
    {"leftEye", ids::kLeftEye},
    {"rightEyebrow", ids::kRightEyebrow},
    {"leftEyebrow", ids::kLeftEyebrow},
    {"rightCheek", ids::kRightCheek},
    {"leftCheek", ids::kLeftCheek},
};

// The cast is unchecked: use it only in accessors of the face and feature classes, whose objects
// are wrapped around a FaceRecord. The module's own accessors receive a FaceTrackingModule
// instead.
const FaceRecord& recordOf(void* payload) { return *static_cast<const FaceRecord*>(payload); }

// The number of faces in the newest frame the slots could read. The slots take every frame
// whether or not anything reads them, and a list that failed counts as no frame, so this is the
// last count seen however late the count is first read. A frame holds a slot's face only if it
// holds every lower one; the last slot's list has the count when all are held.
size_t faceCount(const std::vector<std::shared_ptr<FaceFrames>>& frames,
                 reactive::ReactiveContext& context) {
  const auto failed = [&context](std::exception_ptr error) {
    reportFaceListFailure(context, std::move(error));
  };
  // Count the unbroken run of slots that hold a face. With three slots and one face, slot 0 is
  // present and slot 1 is not, so the count is 1.
  size_t held = 0;
  while (held < frames.size() && frames[held]->present(failed)) ++held;
  // A gap in the run already gives the exact count. The empty check also protects the back() call
  // below.
  if (held < frames.size() || frames.empty()) return held;
  const std::vector<tracking::FaceVO>* list = frames.back()->latest(failed);
  // With all slots filled there may be more faces than slots: three slots and a list of five give
  // 5. Without a list, the number of filled slots is the best count known.
  return list != nullptr ? list->size() : held;
}

}  // namespace

FaceTrackingModule::FaceTrackingModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                                       versioning::Version version)
    : reactiveContext_(std::move(reactiveContext)), version_(std::move(version)) {
  PLIMO_CHECK_NOT_NULL(reactiveContext_);
  // Sized once, before any record is made. face() hands out pointers to the elements, so resizing
  // later would leave existing records dangling.
  slots_.resize(kFaceSlotCount);
  // Each cell is told which face index it follows. It is shared because signal closures keep their
  // own reference to it, separate from the slot's.
  for (size_t i = 0; i < slots_.size(); ++i) slots_[i].face = std::make_shared<FaceFrames>(i);
}

void FaceTrackingModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  for (const Feature& feature : features()) {
    ClassBuilder c(builder, feature.className, feature.id, 0, nullptr);
    // Openness is a scalar measured between landmarks, not a point on the mesh, so it cannot come
    // from the table and is added to the mouth class alone.
    if (feature.id == ids::kMouth) {
      reflection::PropertyDef("openness", [](const TypeSystemPtr& ts, void* o) {
        return reflection::wrapScalarSignal(ts, mouthOpennessSignal(recordOf(o)));
      }).addTo(c);
    }
    for (const Landmark& landmark : feature.landmarks) {
      // Copied so that the accessor owns its coordinates. Each read of a landmark property builds
      // a new component, unlike the transform, id and openness, which are cached in the slot.
      const double u = landmark.u, v = landmark.v;
      reflection::PropertyDef(landmark.name, [u, v](const TypeSystemPtr& ts, void* o) {
        return reflection::wrapPointSignal(ts, makeFaceFixedPoint(recordOf(o), u, v));
      }).addTo(c);
    }
  }
  {
    ClassBuilder c(builder, "Face", ids::kFaceObject, 0, nullptr);
    reflection::PropertyDef("transform", [](const TypeSystemPtr& ts, void* o) {
      return reflection::wrapTransformSignal(ts, faceTransformSignal(recordOf(o)));
    }).addTo(c);
    // The coordinates arrive as signals, so a script can move the point over the face without
    // calling the method again.
    bind::addMethod(
        c, "point",
        [](void* o, reactive::Signal<reactive::Scalar> u, reactive::Signal<reactive::Scalar> v) {
          return makeFaceVariablePoint(recordOf(o), u.impl(), v.impl());
        });
    reflection::PropertyDef("id", [](const TypeSystemPtr& ts, void* o) {
      return reflection::wrapStringSignal(ts, faceIdSignal(recordOf(o)));
    }).addTo(c);
    for (const FeatureProperty& property : kFeatureProperties) {
      const reflection::ClassId id = property.id;
      reflection::PropertyDef(property.name, [id](const TypeSystemPtr& ts, void* o) {
        // The feature receives the face's own record, so its points and openness read the same
        // slot as the face it came from.
        return modules::wrapRecord(ts, id, recordOf(o));
      }).addTo(c);
    }
  }
  ClassBuilder c(builder, "FaceTrackingModule", ids::kFaceTrackingModule, 0, nullptr);
  reflection::method("face", [](const TypeSystemPtr& ts, void* r, const std::vector<Value>& args) {
    // Must come before args[0] is read, since it checks the call for the one expected argument.
    reflection::checkNativeCall(r, args, 1);
    const long long index = reflection::toInt64(args[0]);
    return modules::wrapRecord(ts, ids::kFaceObject,
                               static_cast<FaceTrackingModule*>(r)->face(index));
  })(c);
  reflection::PropertyDef("count", [](const TypeSystemPtr& ts, void* r) {
    return reflection::wrapScalarSignal(ts, static_cast<FaceTrackingModule*>(r)->countSignal());
  }).addTo(c);
}

std::shared_ptr<IScriptingObject> FaceTrackingModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory>,
    const reflection::TypeSystem& typeSystem) {
  // The object exposes this module itself, and the accessors registered under this class id cast
  // their receiver back to FaceTrackingModule, so the id and the pointer must stay paired.
  return modules::exposeModule(creator, typeSystem, ids::kFaceTrackingModule, this);
}

void FaceTrackingModule::update(IScriptObjectCreator&, const UpdateInput&,
                                const services::EffectDataSnapshot& snapshot) {
  // A snapshot without face tracking is not an empty face list: nothing is pushed, and the cells
  // keep what they had.
  if (snapshot.faceTracking == nullptr) return;
  const std::shared_future<std::vector<tracking::FaceVO>> faces = snapshot.faceTracking->faces;
  reactive::ReactiveContext& context = *reactiveContext_;
  const auto failed = [&context](std::exception_ptr error) {
    reportFaceListFailure(context, std::move(error));
  };
  // All slots must receive the same list, including those no script has asked for, because
  // faceCount() derives the number of faces from which slots hold one.
  for (FaceSlot& slot : slots_) slot.face->push(faces, failed);
}

FaceRecord FaceTrackingModule::face(long long index) {
  // Compared as signed values before the cast below, which would turn -1 into a huge index. Only
  // the slot range is checked: a valid index succeeds even when no such face is being tracked, and
  // its signals then give their initial or last values.
  if (index < 0 || index >= static_cast<long long>(slots_.size())) {
    throw ScriptingException("Invalid face index: " + std::to_string(index));
  }
  // The record borrows the context and the slot as plain pointers, so it must not be used after
  // this module is gone.
  return FaceRecord{reactiveContext_.get(), version_, &slots_[static_cast<size_t>(index)]};
}

// Built on the first request and cloned for each caller, so all readers share one counter
// component.
SignalPtr FaceTrackingModule::countSignal() {
  if (!count_) {
    std::vector<std::shared_ptr<FaceFrames>> frames;
    // The counter copies the shared cell pointers instead of capturing the module, so its closure
    // does not refer back to this object. Slot order must be kept, as the count relies on lower
    // indices coming first.
    for (const FaceSlot& slot : slots_) frames.push_back(slot.face);
    count_.emplace(reactive::createScalarSignal(
                       *reactiveContext_,
                       [frames = std::move(frames), context = reactiveContext_.get()] {
                         return static_cast<double>(faceCount(frames, *context));
                       },
                       "FaceCounter")
                       .release());
  }
  return (*count_)->clone();
}

std::shared_ptr<IModuleFactory> createFaceTrackingModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version) {
  return std::make_shared<FaceTrackingModuleFactory>(std::move(reactiveContext),
                                                     std::move(version));
}

}  // namespace plimo::fx::scripting::api::face_tracking_module
