/*
 * Allocates the scene node up front, so sceneRoot starts non-null.
 */
#include "effects-framework/fx/effect/EffectRenderRoots.h"

namespace plimo::fx {

EffectRenderRoots::EffectRenderRoots() : sceneRoot(std::make_shared<tree::Node>()) {}

}  // namespace plimo::fx
