// The "Audio" script module: "play" and "stopAll" start and stop the sound of one of the scene's
// audio sources. The source's sound is looked up in the document's sound table; "play" goes
// through the scene's audio-source state, so it follows the same rules as the scene's own sources.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/scene/AudioService.h"

namespace plimo::fx::scripting::api::audio_module {

// Made for every effect; without an audio service both methods check their argument and do
// nothing else.
class FXENGINE_EXPORT AudioModule : public IModule {
 public:
  AudioModule(versioning::Version version, std::shared_ptr<model::Document> document,
              std::shared_ptr<services::IAudioService> service);

  std::string getName() override { return "Audio"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

  // A source whose sound identifier names no sound is ignored.
  void play(const model::AudioSource& source);
  void stopAll(const model::AudioSource& source);

 private:
  const model::Sound* findSound(const std::string& identifier) const;

  std::shared_ptr<model::Document> document_;
  std::shared_ptr<services::IAudioService> service_;
  versioning::Version version_;
};

using AudioModuleFactory =
    modules::ModuleFactory<AudioModule, versioning::Version, std::shared_ptr<model::Document>,
                           std::shared_ptr<services::IAudioService>>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createAudioModuleFactory(
    versioning::Version version, std::shared_ptr<model::Document> document,
    std::shared_ptr<services::IAudioService> service);

}  // namespace plimo::fx::scripting::api::audio_module
