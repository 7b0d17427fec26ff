// Layout over scene tree nodes: marking a node's element dirty (and telling its parent), its
// frame computed on demand (parents first), and the placement matrix that turns the y-down frame
// into a y-up translation in front of the parent.
#pragma once

#include <memory>
#include <optional>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/math/Box.h"
#include "effects-framework/scene/Node.h"
#include "effects-framework/scene/ui/LayoutElement.h"

namespace plimo::scene {

FXENGINE_EXPORT void invalidateLayout(tree::Node& node);
// Absent without a layout element; a clean element's frame is returned as stored.
FXENGINE_EXPORT std::optional<math::Box2> layoutFrame(tree::Node& node);
// Absent when the parent is gone.
FXENGINE_EXPORT std::optional<math::Box2> parentLayoutFrame(tree::Node& node);
// Lays the parent out first (which may lay this element out); then, if still dirty, the subtree
// at `node` within the parent's frame (the zero box without one).
FXENGINE_EXPORT void updateLayout(LayoutElement& element, tree::Node& node);
// The parent's element when it is a flex element; otherwise null.
FXENGINE_EXPORT std::shared_ptr<LayoutElement> parentFlexElement(tree::Node& node);
// The identity without a layout element; else a translation by (minX, parent height − maxY, 0.01)
// (minY when the parent has no frame).
FXENGINE_EXPORT glm::mat4 layoutTransform(tree::Node& node);

}  // namespace plimo::scene
