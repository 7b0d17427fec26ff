/*
 * Keeps a node's audio-source state in step with its document object.
 * createAudioSourceSynchronizer gives the node a fresh state and hands it to a synchroniser with a
 * camera-visibility component and an AudioSourceComponent. On each synchronisation that component
 * copies only the properties reported as changed. A sound identifier is resolved first through the
 * controller's document index and then through the sound provider, so the state receives a file
 * name and not a document object.
 */
#include "effects-framework/fx/model/render/SoundNode.h"

#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/scene/AudioSourceState.h"

namespace plimo::fx {
namespace {

// Each identifier is looked up by name when the struct is constructed, so a synchronisation only
// compares integers.
struct AudioIds {
  int32_t identifier = model::propertyIdOf(model::ids::kAudioSource, "identifier");
  int32_t soundIdentifier = model::propertyIdOf(model::ids::kAudioSource, "soundIdentifier");
  int32_t ambient = model::propertyIdOf(model::ids::kAudioSource, "ambient");
  int32_t volume = model::propertyIdOf(model::ids::kAudioSource, "volume");
  int32_t usesMicAudio = model::propertyIdOf(model::ids::kAudioSource, "usesMicAudio");
  int32_t audioTransforms = model::propertyIdOf(model::ids::kAudioSource, "audioTransforms");
  int32_t hidden = model::propertyIdOf(model::ids::kAudioSource, "hidden");
};

// The function-local static delays the lookups until the first call, outside static
// initialisation, and reuses the result afterwards.
const AudioIds& ids() {
  static const AudioIds value;
  return value;
}

// Finds the concrete type by double dispatch: only the audio-source overload stores a pointer, so
// another kind of object yields null. The result borrows the object.
const model::AudioSource* asAudioSource(const model::SceneObjectBase& object) {
  struct Finder : model::SceneObjectVisitorDefault {
    void visit(const model::AudioSource& s) override { source = &s; }
    const model::AudioSource* source = nullptr;
  } finder;
  object.accept(finder);
  return finder.source;
}

}  // namespace

std::shared_ptr<std::string> SoundProvider::getSound(const model::Sound& sound) {
  return std::make_shared<std::string>(sound.fileName);
}

void AudioSourceComponent::synchronize(const IChanges& changes, ISyncController& controller,
                                       const model::SceneObjectBase& object, scene::Node& node) {
  const model::AudioSource* source = asAudioSource(object);
  auto state = std::dynamic_pointer_cast<scene::AudioSourceState>(node.audioSource);
  // The cast also yields null for a node without audio-source state, so such nodes are left
  // untouched.
  if (source == nullptr || !state) return;
  const AudioIds& id = ids();
  if (changes.hasChange(id.identifier)) state->setName(source->identifier);
  // A missing index, an unknown identifier, a null entry and an absent provider all end in an
  // empty name, which replaces the previous sound instead of leaving it in place.
  if (changes.hasChange(id.soundIdentifier)) {
    std::shared_ptr<std::string> sound;
    const auto* sounds = controller.getDocumentIndexes().sounds;
    if (sounds != nullptr) {
      auto found = sounds->find(source->soundIdentifier);
      if (found != sounds->end() && found->second != nullptr) {
        const auto& provider = controller.getProviders().sound;
        if (provider.get()) sound = provider->getSound(*found->second);
      }
    }
    state->setSound(sound ? *sound : std::string());
  }
  if (changes.hasChange(id.ambient)) state->setAmbient(source->ambient);
  if (changes.hasChange(id.volume)) state->setVolume(source->volume);
  if (changes.hasChange(id.usesMicAudio)) state->setUsesMicAudio(source->usesMicAudio);
  // The list is rebuilt whole, so a change to one parameter resends each transform in document
  // order.
  if (changes.hasChange(id.audioTransforms)) {
    std::vector<scene::AudioTransform> transforms;
    for (const auto& transform : source->audioTransforms) {
      scene::AudioTransform copy;
      copy.effectName = transform.effectName;
      for (const auto& parameter : transform.parameters) {
        copy.parameters.push_back({parameter.parameterName, parameter.value});
      }
      transforms.push_back(std::move(copy));
    }
    state->setAudioTransforms(std::move(transforms));
  }
  if (changes.hasChange(id.hidden)) state->setHidden(source->hidden);
}

shared_ref<SceneObjectSynchronizer> createAudioSourceSynchronizer(ISyncController& controller,
                                                                  const model::AudioSource& source,
                                                                  shared_ref<scene::Node> node) {
  // Must come before `node` is moved below, and before the component runs, since
  // AudioSourceComponent skips a node without this state.
  node->audioSource = std::make_shared<scene::AudioSourceState>();
  const SceneObjectSynchronizer::Components components = {
      shared_ref<INodeSynchronizerComponent>(std::make_shared<CameraVisibilityComponent>()),
      shared_ref<INodeSynchronizerComponent>(std::make_shared<AudioSourceComponent>())};
  return createSceneObjectSynchronizer(controller, source, std::move(node), components);
}

}  // namespace plimo::fx
