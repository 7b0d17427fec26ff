#include "effects-framework/scene/ui/text/Glyph.h"

namespace plimo::scene::text {

// Constant initialisation: no unit's load-time code can see it unbuilt.
__constinit const Glyph emptyGlyph{};

}  // namespace plimo::scene::text
