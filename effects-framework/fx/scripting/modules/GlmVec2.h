// The integer 2-D vector scripts pass to and get from the touch and world-tracking modules
// (script class GlmVec2): registered by whichever of them comes first, with a default instance
// (0, 0) that scripts can construct, and read-write integer "x" and "y".
#pragma once

#include <cstdint>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/TypeSystem.h"

namespace plimo::fx::scripting::modules {

struct GlmVec2 {
  int32_t x = 0;
  int32_t y = 0;
};

// Does nothing when the class is registered already. Writing "x" or "y" truncates a number
// toward zero, keeps the low 32 bits of an integer and refuses anything else with "Type
// mismatch. Expected: int".
FXENGINE_EXPORT void registerGlmVec2(reflection::TypeSystemBuilder& builder);
// A new script-owned GlmVec2.
FXENGINE_EXPORT reflection::Value wrapGlmVec2(const reflection::TypeSystemPtr& typeSystem,
                                              GlmVec2 value);

}  // namespace plimo::fx::scripting::modules
