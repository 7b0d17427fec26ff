// Which components of the reactive graph run in every tick whether or not anything reads them:
// those that keep state from one tick to the next or act on the world (a smoothing, a monitor,
// a driver's clock, a request per event, a source taking events from outside). Everything else is
// a function of what feeds it and runs only when read, with the same result. Only the tick steps
// the listed ones: a read, even in the frame one is made, leaves it as the last tick did.
#pragma once

#include <string_view>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/composer/Component.h"

namespace plimo::fx::reactive {

// The names of the component kinds that run every tick, the one list of them. A name matches a
// component's name up to its first ':' (a stream names its address after it).
FXENGINE_EXPORT const std::vector<std::string_view>& everyTickComponentNames();

// Sinks (components without outputs) and the listed kinds.
FXENGINE_EXPORT bool runsEveryTick(const composer::Component& component);

}  // namespace plimo::fx::reactive
