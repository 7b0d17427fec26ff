/*
 * Builds the script module factories for one effect by running a fixed table of entries against
 * that effect's inputs. The table is shared by the whole process and holds nothing about a
 * particular effect: manifest, services, document and contexts reach the entries through the
 * inputs passed on each call. Selection and creation are separate steps, so an entry's creator
 * runs after its condition has passed, or at once when it has none. An entry that needs a service
 * asks the provider for it again in its creator, since the condition hands back nothing but a yes
 * or no. The position of an entry in the table fixes the position of its factory in the result.
 */
#include "effects-framework/fx/scripting/ModuleList.h"

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/scripting/modules/AnimationModule.h"
#include "effects-framework/fx/scripting/modules/ReactiveMaterialsModule.h"
#include "effects-framework/fx/scripting/modules/ReactiveModule.h"
#include "effects-framework/fx/scripting/modules/ReactiveSceneModule.h"
#include "effects-framework/fx/scripting/modules/ReactiveTexturesModule.h"
#include "effects-framework/fx/scripting/modules/audio/AudioModule.h"
#include "effects-framework/fx/scripting/modules/camerainfo/CameraInfoModule.h"
#include "effects-framework/fx/scripting/modules/camerashare/CameraShareModule.h"
#include "effects-framework/fx/scripting/modules/currentsong/CurrentSongModule.h"
#include "effects-framework/fx/scripting/modules/devicemotion/DeviceMotionModule.h"
#include "effects-framework/fx/scripting/modules/diagnostics/DiagnosticsModule.h"
#include "effects-framework/fx/scripting/modules/effectlinking/EffectLinkingModule.h"
#include "effects-framework/fx/scripting/modules/facegestures/FaceGesturesModule.h"
#include "effects-framework/fx/scripting/modules/facetracking/FaceTrackingModule.h"
#include "effects-framework/fx/scripting/modules/handtracking/HandTrackingModule.h"
#include "effects-framework/fx/scripting/modules/identity/IdentityModule.h"
#include "effects-framework/fx/scripting/modules/instruction/InstructionModule.h"
#include "effects-framework/fx/scripting/modules/livestreaming/LiveStreamingModule.h"
#include "effects-framework/fx/scripting/modules/locale/LocaleModule.h"
#include "effects-framework/fx/scripting/modules/networking/NetworkingModule.h"
#include "effects-framework/fx/scripting/modules/pagescopedidentity/PageScopedIdentityModule.h"
#include "effects-framework/fx/scripting/modules/random/RandomModule.h"
#include "effects-framework/fx/scripting/modules/realtimedatachannel/RealTimeDataChannelModule.h"
#include "effects-framework/fx/scripting/modules/time/TimeModule.h"
#include "effects-framework/fx/scripting/modules/touchgestures/TouchGesturesModule.h"
#include "effects-framework/fx/scripting/modules/weather/WeatherModule.h"
#include "effects-framework/fx/scripting/modules/worldtracking/WorldTrackingModule.h"

namespace plimo::fx::scripting::api {

// Returns the same table on every call. The caller gets a reference to a static object, so it must
// not be used during or after static destruction at program exit.
const std::vector<ModuleListEntry>& engineModuleList() {
  // Built on the first call, and C++ guarantees that this happens once even when several threads
  // arrive together. The lambdas capture nothing, which is what lets one table serve effects with
  // different inputs. A nullptr in the second place becomes an empty std::function, which tests as
  // false and so marks the entry as unconditional.
  static const std::vector<ModuleListEntry> entries = {
      {"Diagnostics", nullptr,
       [](const ModuleListInputs& inputs) {
         return diagnostics_module::createDiagnosticsModuleFactory(inputs.scriptLogger,
                                                                   inputs.version);
       }},
      {"Reactive", nullptr,
       [](const ModuleListInputs& inputs) {
         // The script features come from the manifest and go to the factory as a setting. They do
         // not decide whether the module is made, as this entry has no condition.
         return reactive_module::createReactiveModuleFactory(inputs.reactiveContext, inputs.version,
                                                             inputs.manifest.scriptFeatures,
                                                             inputs.timeProvider);
       }},
      {"Time", nullptr,
       [](const ModuleListInputs& inputs) {
         return time_module::createReactiveTimeModuleFactory(inputs.reactiveContext, inputs.version,
                                                             inputs.timeProvider);
       }},
      {"FaceTracking", nullptr,
       [](const ModuleListInputs& inputs) {
         return face_tracking_module::createFaceTrackingModuleFactory(inputs.reactiveContext,
                                                                      inputs.version);
       }},
      {"HandTracking", nullptr,
       [](const ModuleListInputs& inputs) {
         return hand_tracking_module::createHandTrackingModuleFactory(inputs.reactiveContext,
                                                                      inputs.version);
       }},
      {"Animation", nullptr,
       [](const ModuleListInputs& inputs) {
         return animation_module::createAnimationModuleFactory(
             inputs.reactiveContext, inputs.version, inputs.manifest.scriptFeatures,
             inputs.timeProvider);
       }},
      {"Materials", nullptr,
       [](const ModuleListInputs& inputs) {
         // The creators do not share one parameter order: here the version comes first and the
         // reactive context last, the reverse of several entries above. Check the order against
         // the creator's declaration when copying an entry.
         return reactive_materials_module::createReactiveMaterialsModuleFactory(
             inputs.version, inputs.document, inputs.documentEvents, inputs.reactiveContext);
       }},
      {"Textures", nullptr,
       [](const ModuleListInputs& inputs) {
         return reactive_textures_module::createReactiveTexturesModuleFactory(
             inputs.version, inputs.document, inputs.documentEvents, inputs.reactiveContext);
       }},
      {"Scene", nullptr,
       [](const ModuleListInputs& inputs) {
         // The viewport is handed on as it is and may be null, because the entry is made with or
         // without one.
         return reactive_scene_module::createReactiveSceneModuleFactory(
             inputs.document, inputs.documentEvents, inputs.reactiveContext, inputs.version,
             inputs.viewport, inputs.manifest.scriptFeatures);
       }},
      {"Random", nullptr,
       [](const ModuleListInputs& inputs) {
         return random_module::createRandomModuleFactory(inputs.reactiveContext, inputs.version);
       }},
      {"TouchGestures",
       [](const ModuleListInputs& inputs) { return inputs.manifest.hasTouchCapability(); },
       [](const ModuleListInputs& inputs) {
         // The condition looks at the touch flag alone, so a null viewport does not keep this
         // entry out and is passed on to the creator.
         return touch_gestures_module::createTouchGesturesModuleFactory(
             inputs.reactiveContext, inputs.version, inputs.viewport, inputs.scriptLogger);
       }},
      // Made on the flag alone: without a service the module keeps its start values.
      {"LiveStreaming",
       [](const ModuleListInputs& inputs) { return inputs.manifest.hasLiveStreamingCapability(); },
       [](const ModuleListInputs& inputs) {
         return live_streaming_module::createLiveStreamingModuleFactory(
             inputs.version, inputs.serviceProvider->getLiveStreamingService(),
             inputs.reactiveContext);
       }},
      {"RealTimeDataChannel",
       [](const ModuleListInputs& inputs) {
         return inputs.manifest.hasRealTimeDataChannelCapability();
       },
       [](const ModuleListInputs& inputs) {
         // The service is not part of the condition. With the flag set and no service present, the
         // creator still runs and receives null.
         return real_time_data_channel_module::createRealTimeDataChannelModuleFactory(
             inputs.version, inputs.serviceProvider->getRealTimeDataChannelService(),
             inputs.reactiveContext);
       }},
      {"Instruction",
       [](const ModuleListInputs& inputs) { return inputs.manifest.hasInstructionCapability(); },
       [](const ModuleListInputs& inputs) {
         // As with the data channel above, the manifest flag alone decides, and the service
         // pointer passed here can be null.
         return instruction_module::createInstructionModuleFactory(
             inputs.version, inputs.serviceProvider->getInstructionService(),
             inputs.reactiveContext);
       }},
      // Made under the flag alone: without a service their promises reject.
      {"Identity",
       [](const ModuleListInputs& inputs) { return inputs.manifest.hasIdentityCapability(); },
       [](const ModuleListInputs& inputs) {
         return identity_module::createIdentityModuleFactory(
             inputs.version, inputs.serviceProvider->getIdentityService());
       }},
      {"PageScopedIdentity",
       [](const ModuleListInputs& inputs) {
         return inputs.manifest.hasPageScopedIdentityCapability();
       },
       [](const ModuleListInputs& inputs) {
         // Draws on the same identity service as the Identity entry but has a manifest flag of its
         // own, so an effect can get either module without the other.
         return page_scoped_identity_module::createPageScopedIdentityModuleFactory(
             inputs.version, inputs.serviceProvider->getIdentityService());
       }},
      {"Networking",
       [](const ModuleListInputs& inputs) { return inputs.manifest.hasNetworkingCapability(); },
       [](const ModuleListInputs& inputs) {
         // The flag alone leads here, so the HTTP client service may be null when it is passed on.
         return networking_module::createNetworkingModuleFactory(
             inputs.serviceProvider->getHttpClientService(), inputs.reactiveContext, inputs.version,
             inputs.manifest.scriptFeatures);
       }},
      {"DeviceMotion",
       [](const ModuleListInputs& inputs) { return inputs.manifest.hasDeviceMotionCapability(); },
       [](const ModuleListInputs& inputs) {
         return device_motion_module::createDeviceMotionModuleFactory(inputs.reactiveContext,
                                                                      inputs.version);
       }},
      {"Locale",
       [](const ModuleListInputs& inputs) {
         // Both parts must hold. The flag is tested first, so the provider is not asked when the
         // flag is off. With the flag on and a null service the result is false and the effect has
         // no such module at all, unlike the entries above that are made on the flag alone.
         return inputs.manifest.hasLocaleCapability() &&
                inputs.serviceProvider->getLocaleService() != nullptr;
       },
       [](const ModuleListInputs& inputs) {
         return locale_module::createLocaleModuleFactory(
             inputs.version, inputs.serviceProvider->getLocaleService());
       }},
      {"CameraShare",
       [](const ModuleListInputs& inputs) {
         return inputs.manifest.hasCameraShareCapability() &&
                inputs.serviceProvider->getCameraShareService() != nullptr;
       },
       [](const ModuleListInputs& inputs) {
         // The condition has already found this service non-null in the same pass. The second call
         // relies on the provider giving the same answer again.
         return camera_share_module::createCameraShareModuleFactory(
             inputs.version, inputs.serviceProvider->getCameraShareService());
       }},
      {"WorldTracking",
       [](const ModuleListInputs& inputs) {
         return inputs.manifest.hasWorldTrackingCapability() &&
                inputs.serviceProvider->getWorldTrackingService() != nullptr;
       },
       [](const ModuleListInputs& inputs) {
         return world_tracking_module::createWorldTrackingModuleFactory(
             inputs.version, inputs.reactiveContext,
             inputs.serviceProvider->getWorldTrackingService());
       }},
      {"Weather",
       [](const ModuleListInputs& inputs) {
         return inputs.manifest.hasWeatherCapability() &&
                inputs.serviceProvider->getWeatherService() != nullptr;
       },
       [](const ModuleListInputs& inputs) {
         return weather_module::createWeatherModuleFactory(
             inputs.version, inputs.serviceProvider->getWeatherService());
       }},
      {"CurrentSong",
       [](const ModuleListInputs& inputs) {
         // The module is named for the current song, but both its flag and its service are the
         // music ones.
         return inputs.manifest.hasMusicCapability() &&
                inputs.serviceProvider->getMusicService() != nullptr;
       },
       [](const ModuleListInputs& inputs) {
         return current_song_module::createCurrentSongModuleFactory(
             inputs.reactiveContext, inputs.serviceProvider->getMusicService(), inputs.version);
       }},
      {"CameraInfo",
       [](const ModuleListInputs& inputs) {
         // No manifest flag is consulted: the presence of the service is enough. An effect whose
         // manifest sets no capability still gets this module when the provider has the service.
         return inputs.serviceProvider->getCameraInfoService() != nullptr;
       },
       [](const ModuleListInputs& inputs) {
         return camera_info_module::createCameraInfoModuleFactory(
             inputs.reactiveContext, inputs.version,
             inputs.serviceProvider->getCameraInfoService());
       }},
      {"EffectLinking",
       [](const ModuleListInputs& inputs) { return inputs.manifest.hasEffectLinkingCapability(); },
       [](const ModuleListInputs& inputs) {
         // Made on the flag alone, so the service passed here may be null.
         return effect_linking_module::createInterEffectLinkingModuleFactory(
             inputs.version, inputs.serviceProvider->getEffectLinkingService(),
             inputs.reactiveContext);
       }},
      {"Audio", nullptr,
       [](const ModuleListInputs& inputs) {
         // This entry has no condition, so the provider is asked for the audio service for every
         // effect, and a null result goes to the creator.
         return audio_module::createAudioModuleFactory(inputs.version, inputs.document,
                                                       inputs.serviceProvider->getAudioService());
       }},
      {"FaceGestures", nullptr,
       [](const ModuleListInputs& inputs) {
         return face_gestures_module::createFaceGesturesModuleFactory(
             inputs.reactiveContext, inputs.version, inputs.timeProvider);
       }},
  };
  return entries;
}

// Works on whatever table it is given, not just the engine's own. For entries A without a
// condition, B whose condition is false and C whose condition is true, the result is A's factory
// at index 0 and C's at index 1. Result indexes therefore don't match table indexes, and the entry
// names are not carried over. Two entries with the same name both yield a factory, as names are
// not compared.
std::vector<std::shared_ptr<IModuleFactory>> buildModuleFactories(
    const std::vector<ModuleListEntry>& entries, const ModuleListInputs& inputs) {
  std::vector<std::shared_ptr<IModuleFactory>> factories;
  for (const ModuleListEntry& entry : entries) {
    // The emptiness test has to come first, because calling an empty std::function throws
    // std::bad_function_call. Skipping here also keeps the creator from running for an entry whose
    // needs are not met.
    if (entry.condition && !entry.condition(inputs)) continue;
    // There is no such test for the creator, so every entry that can be reached must have one.
    std::shared_ptr<IModuleFactory> factory = entry.createFactory(inputs);
    PLIMO_SOFT_ASSERT(factory != nullptr);
    // A null factory is reported by the assertion and then left out here, so callers can use the
    // elements of the result without a null check. The test comes before the move, which empties
    // the local pointer and hands its reference to the vector.
    if (factory != nullptr) factories.push_back(std::move(factory));
  }
  return factories;
}

}  // namespace plimo::fx::scripting::api
