// The audio-source object's node: its audio-source state follows the document object, and the
// sound provider turns a document sound into the file the player loads.
#pragma once

#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/render/sync/SceneObjectSynchronizer.h"
#include "effects-framework/platform/ILogger.h"
#include "effects-framework/renderer/RenderContext.h"

namespace plimo::fx {

class FXENGINE_EXPORT ISoundProvider {
 public:
  virtual std::shared_ptr<std::string> getSound(const model::Sound& sound) = 0;

 protected:
  virtual ~ISoundProvider() = default;
};

class FXENGINE_EXPORT SoundProvider : public ISoundProvider, public renderer::WithRenderContext {
 public:
  explicit SoundProvider(renderer::RenderContext& context) : WithRenderContext(context) {}
  // The sound's file name; never null.
  std::shared_ptr<std::string> getSound(const model::Sound& sound) override;
};

// Copies each changed property of an audio-source object into the node's audio-source state.
class FXENGINE_EXPORT AudioSourceComponent : public INodeSynchronizerComponent {
 public:
  AudioSourceComponent() : INodeSynchronizerComponent({}) {}
  void synchronize(const IChanges& changes, ISyncController& controller,
                   const model::SceneObjectBase& object, scene::Node& node) override;
};

// Gives the node a new audio-source state.
FXENGINE_EXPORT shared_ref<SceneObjectSynchronizer> createAudioSourceSynchronizer(
    ISyncController& controller, const model::AudioSource& source, shared_ref<scene::Node> node);

}  // namespace plimo::fx
