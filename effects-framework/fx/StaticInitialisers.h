// The engine's load-time constants of this folder's unit, built in this order when the library
// is loaded and read without locks afterwards: the face-mesh lookup, the dynamic-text
// placeholder pattern, the change filter that counts every node as changed, and the default
// request method of the networking module.
#pragma once

#include <regex>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/model/render/sync/AllNodesChangedFilter.h"
#include "effects-framework/scene/face/FaceMeshModel.h"

namespace plimo::fx {

// Over the canonical face mesh tables (scene/face/FaceMeshTables.h).
FXENGINE_EXPORT extern const TarvexHelper faceMeshLookup;
// "${KEY[selector](argument):modifier|fallback}": groups 1, 3, 5, 7 and 9.
FXENGINE_EXPORT extern const std::regex dynamicTextPattern;
FXENGINE_EXPORT extern const AllNodesChangedFilter allNodesChangedFilter;

}  // namespace plimo::fx

namespace plimo::fx::scripting {

FXENGINE_EXPORT extern const std::string defaultRequestMethod;

}  // namespace plimo::fx::scripting
