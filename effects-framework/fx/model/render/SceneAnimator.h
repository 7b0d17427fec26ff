// The scene animator: what changes with time alone, once per frame after the scene synchroniser
// and the processors: the frame of sequence textures, the pixels of brush textures, the texture
// region of planes, the sprites and emitters of particle systems; then its frame signal.
#pragma once

#include <map>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/Signal.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/render/ISceneSynchroniser.h"
#include "effects-framework/fx/model/render/sync/SyncController.h"
#include "effects-framework/platform/ILogger.h"
#include "effects-framework/renderer/RenderContext.h"

namespace plimo::fx::model {

// Requires: the rendering thread.
class FXENGINE_EXPORT SceneAnimator : public platform::WithLogger, public ITextureEvents {
 public:
  explicit SceneAnimator(platform::ILogger& logger) : WithLogger(logger) {}

  void animate(renderer::RenderContext& context, const renderer::Config& config,
               const scene::ViewParams& viewParams, ISceneSynchroniser& synchroniser,
               float deltaSeconds);

  // The frame's time step, after textures advanced.
  Signal<float>& animated() override { return animated_; }

 private:
  Signal<float> animated_;
};

// The position of a sequence of `frames` frames after `position`: wrapped into [0, frames) when
// looping, else clamped to [0, frames - 1]; 0 for an empty sequence.
FXENGINE_EXPORT float sequencePosition(float position, size_t frames, bool loop);

}  // namespace plimo::fx::model
