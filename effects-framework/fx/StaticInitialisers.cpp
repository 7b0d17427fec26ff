// The engine's load-time constants, in one unit so that their order of construction is the
// order written here: each is built before any other unit's code can run.
#include "effects-framework/common/math/Box.h"
#include "effects-framework/scene/ui/text/Glyph.h"

namespace plimo::math {
const Box2 zeroBox{0.0f, 0.0f, 0.0f, 0.0f};
}  // namespace plimo::math

namespace plimo::scene::text {
const Glyph emptyGlyph{};
const std::string ellipsis = "\xE2\x80\xA6";
}  // namespace plimo::scene::text
