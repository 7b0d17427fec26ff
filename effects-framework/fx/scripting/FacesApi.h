// The global "faces" of classic-interface scripts: a live, read-only list of the tracked faces of
// the frame being processed, whose face objects give landmark points, eye centres, mouth
// openness, point distances and the face transform. Values handed out are copies.
#pragma once

#include <future>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/TypeSystem.h"
#include "effects-framework/common/scripting/IScriptingContext.h"
#include "effects-framework/common/tracking/FaceVO.h"

namespace plimo::fx::scripting::legacy {

using FaceList = std::shared_future<std::vector<tracking::FaceVO>>;

// A 4x4 matrix, column by column (position 4 * column + row).
struct Matrix {
  std::array<double, 16> values{};
};

FXENGINE_EXPORT reflection::TypeSystemPtr buildFacesTypeSystem();

// Sets the global "faces" over `faces`, which must outlive the context; every read goes to the
// list `faces` holds at that moment and waits until it is ready.
FXENGINE_EXPORT void installFaces(IScriptingContext& context, const FaceList* faces);

}  // namespace plimo::fx::scripting::legacy
