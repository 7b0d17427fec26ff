/*
 * Script calls to "play" and "stopAll" arrive as callbacks that cast the receiver back to the
 * module and copy the audio source they were given. Both methods then resolve the source's sound
 * identifier to a file name through the document's sound list, and return quietly if there is no
 * document, sound or service. From there the paths differ: playing fills a temporary scene state
 * and applies it to the service, while stopping sends the service a request directly.
 */
#include "effects-framework/fx/scripting/modules/audio/AudioModule.h"

#include <utility>

#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"
#include "effects-framework/scene/AudioSourceState.h"

namespace plimo::fx::scripting::api::audio_module {
namespace {

namespace bind = reflection::binding;
// Scene objects reach natives as their base; an AudioSource sits at the same address.
using AudioSourceRef = bind::NativeRef<model::SceneObjectBase, model::ids::kAudioSource>;

// The cast is unchecked, so the receiver has to be the address of an AudioModule.
AudioModule& moduleOf(void* receiver) { return *static_cast<AudioModule*>(receiver); }

// A copy: the script may change the source while the request is built.
model::AudioSource sourceOf(const AudioSourceRef& reference) {
  return static_cast<const model::AudioSource&>(*reference);
}

// Rebuilds the model's transforms as scene values, keeping the order of transforms and parameters;
// a source without transforms gives an empty vector.
std::vector<scene::AudioTransform> transformsOf(const model::AudioSource& source) {
  std::vector<scene::AudioTransform> transforms;
  transforms.reserve(source.audioTransforms.size());
  for (const model::AudioTransform& transform : source.audioTransforms) {
    scene::AudioTransform copy;
    copy.effectName = transform.effectName;
    for (const model::AudioTransformParameter& parameter : transform.parameters) {
      copy.parameters.push_back({parameter.parameterName, parameter.value});
    }
    transforms.push_back(std::move(copy));
  }
  return transforms;
}

}  // namespace

AudioModule::AudioModule(versioning::Version version, std::shared_ptr<model::Document> document,
                         std::shared_ptr<services::IAudioService> service)
    : document_(std::move(document)), service_(std::move(service)), version_(std::move(version)) {}

// A linear scan that skips null entries. The returned pointer is borrowed from the document's
// list, so use it at once and don't store it.
const model::Sound* AudioModule::findSound(const std::string& identifier) const {
  if (document_ == nullptr) return nullptr;
  // The first sound of that identifier, as the scene's sound nodes find it.
  for (const std::shared_ptr<model::Sound>& sound : document_->sounds) {
    if (sound != nullptr && sound->identifier == identifier) return sound.get();
  }
  return nullptr;
}

void AudioModule::play(const model::AudioSource& source) {
  const model::Sound* sound = findSound(source.soundIdentifier);
  if (sound == nullptr || service_ == nullptr) return;
  scene::AudioSourceState state;
  state.setHidden(false);
  state.setVolume(source.volume);
  state.setSound(sound->fileName);
  state.setAmbient(source.ambient);
  // The source's identifier names the playback, not the sound's; stopAll sends the same name and
  // file name.
  state.setName(source.identifier);
  state.setPlayRequested(true);
  state.setAudioTransforms(transformsOf(source));
  // A fresh state has nothing to restart: this plays when the sound has a file name.
  state.apply(*service_);
}

void AudioModule::stopAll(const model::AudioSource& source) {
  const model::Sound* sound = findSound(source.soundIdentifier);
  if (sound == nullptr || service_ == nullptr) return;
  services::AudioPlaybackParams request;
  request.name = source.identifier;
  request.sound = sound->fileName;
  // Ambient and volume are fixed here, not read from the source: one with volume 0.8 and ambient
  // set still sends 0 and false.
  request.ambient = false;
  request.playRequested = true;
  request.volume = 0.0f;
  service_->stop(request);
}

void AudioModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  // initialize exposes the module under this same class id, so change both together.
  reflection::ClassBuilder c(builder, "AudioModule", modules::ids::kAudioModule, 0, nullptr);
  // The lambdas capture nothing and reach their module through the receiver; script gets null
  // back, even when the call was ignored.
  bind::addMethod(c, "play", [](void* receiver, AudioSourceRef source) {
    moduleOf(receiver).play(sourceOf(source));
    return reflection::Value(nullptr);
  });
  bind::addMethod(c, "stopAll", [](void* receiver, AudioSourceRef source) {
    moduleOf(receiver).stopAll(sourceOf(source));
    return reflection::Value(nullptr);
  });
}

std::shared_ptr<IScriptingObject> AudioModule::initialize(IScriptObjectCreator& creator,
                                                          std::shared_ptr<IPromiseFactory>,
                                                          const reflection::TypeSystem& typeSystem) {
  return modules::exposeModule(creator, typeSystem, modules::ids::kAudioModule, this);
}

std::shared_ptr<IModuleFactory> createAudioModuleFactory(
    versioning::Version version, std::shared_ptr<model::Document> document,
    std::shared_ptr<services::IAudioService> service) {
  return std::make_shared<AudioModuleFactory>(std::move(version), std::move(document),
                                              std::move(service));
}

}  // namespace plimo::fx::scripting::api::audio_module
