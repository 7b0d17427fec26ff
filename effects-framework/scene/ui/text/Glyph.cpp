#include "effects-framework/scene/ui/text/Glyph.h"

namespace plimo::scene::text {

// Constant initialisation: no unit's load-time code can see it unbuilt. C++17 has no constinit;
// each compiler has its own spelling.
#if defined(__clang__)
[[clang::require_constant_initialization]]
#else
__constinit
#endif
const Glyph emptyGlyph{};

}  // namespace plimo::scene::text
