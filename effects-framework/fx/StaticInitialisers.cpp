// The engine's load-time constants, in one unit so that their order of construction is the
// order written here: each is built before any other unit's code can run. The reactive graph's
// composer context, the promise scripts and the vertex-attribute names are built in their own
// units (fx/reactive, fx/scripting, renderer); the zero box, the empty glyph and the ellipsis
// are compile-time constants of the layers that use them (common/math, scene/ui/text).
#include "effects-framework/fx/StaticInitialisers.h"

#include <iterator>

#include "effects-framework/scene/face/FaceMeshTables.h"

namespace plimo::fx {

namespace {

template <typename T, size_t N>
std::pair<const T*, const T*> range(const T (&table)[N]) {
  return {std::begin(table), std::end(table)};
}

}  // namespace

const TarvexHelper faceMeshLookup(range(facemesh::kFaceMeshPositions),
                                  range(facemesh::kFaceMeshTexCoords),
                                  range(facemesh::kFaceMeshNormals),
                                  range(facemesh::kFaceMeshIndices0),
                                  range(facemesh::kFaceMeshIndices1),
                                  range(facemesh::kFaceMeshIndices2),
                                  range(facemesh::kFaceMeshIndices3));

const std::regex dynamicTextPattern(
    R"(\$\{([A-Z]+)(\[([a-z]+)\])?(\(([^\)]+)\))?(:([a-z]+))?(\|(.*))?\})", std::regex::ECMAScript);

const AllNodesChangedFilter allNodesChangedFilter;

}  // namespace plimo::fx

namespace plimo::fx::scripting {

const std::string defaultRequestMethod = "GET";

}  // namespace plimo::fx::scripting
