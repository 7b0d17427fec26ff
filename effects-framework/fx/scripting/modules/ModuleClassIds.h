// Class ids that the script-side type systems use for classes of their own. They share the one
// number space of the engine with the model's ids (fx/model/ClassIds.h), which script type
// systems use as they are for the model classes they register again; none of these is a model
// number.
#pragma once

#include "effects-framework/common/reflection/TypeSystem.h"

namespace plimo::fx::scripting::modules::ids {

using ClassId = ::plimo::fx::scripting::reflection::ClassId;

// The legacy faces API.
inline constexpr ClassId kMatrix = 7;
inline constexpr ClassId kFaceList = 216;
inline constexpr ClassId kFace = 217;

// Every id above, for the check against the model's numbers.
inline constexpr ClassId kAll[] = {kMatrix, kFaceList, kFace};

}  // namespace plimo::fx::scripting::modules::ids
