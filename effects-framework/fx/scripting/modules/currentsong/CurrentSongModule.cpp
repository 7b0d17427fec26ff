/*
 * Exposes the current song's title, artist, genre and playback time to scripts as signals. The
 * constructor builds the four source components up front, and their functions put a question to
 * the music service whenever they run. The property getters only hand out clones of those signals,
 * so reading a property repeatedly adds no further sources.
 */
#include "effects-framework/fx/scripting/modules/currentsong/CurrentSongModule.h"

#include <utility>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/reactive/ScriptSignals.h"

namespace plimo::fx::scripting::api::current_song_module {
namespace {

namespace ids = modules::ids;
using reflection::TypeSystemPtr;
using services::IMusicService;

using TextQuestion = std::future<std::string> (IMusicService::*)();

// The service is checked by the constructor before any component exists.
reactive::ReactiveContext& contextOf(const std::shared_ptr<reactive::ReactiveContext>& context) {
  // Lets the constructor test the pointer inside its initializer list, before the first
  // dereference.
  PLIMO_CHECK_NOT_NULL(context);
  return *context;
}

unique_ref<reactive::details::ISignalImpl> textSignal(reactive::ReactiveContext& context,
                                                      const std::shared_ptr<IMusicService>& service,
                                                      TextQuestion question, const char* name) {
  // Checked here, before the function is made, because the function dereferences the service
  // without a test.
  PLIMO_CHECK_NOT_NULL(service);
  return reactive::createStringSignal(
             context,
             [service, question] {
               // The service answers with a future, and an empty string is passed along as the
               // value to fall back on. The captured shared_ptr keeps the service alive as long as
               // this function exists.
               return readyValueOrDefault(((*service).*question)(), std::string());
             },
             name)
      .release();
}

}  // namespace

// Only title_ goes through contextOf; the later signals dereference reactiveContext_ directly, and
// playbackTime_ also relies on the service check made in textSignal. Members are initialised in
// the order the class declares them, not in the order of this list, so the context and service
// must be declared before title_, and title_ before the other signals. With both pointers null,
// the context check fails first, as it runs while the arguments are evaluated.
CurrentSongModule::CurrentSongModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                                     std::shared_ptr<IMusicService> service,
                                     versioning::Version version)
    : version_(std::move(version)),
      service_(std::move(service)),
      reactiveContext_(std::move(reactiveContext)),
      title_(textSignal(contextOf(reactiveContext_), service_, &IMusicService::getCurrentSongTitle,
                        "Title")),
      artist_(
          textSignal(*reactiveContext_, service_, &IMusicService::getCurrentSongArtist, "Artist")),
      genre_(textSignal(*reactiveContext_, service_, &IMusicService::getCurrentSongGenre, "Genre")),
      playbackTime_(reactive::createScalarSignal(
                        *reactiveContext_,
                        [service = service_] {
                          // The fallback is 0, so a script cannot tell it from a song at its very
                          // start.
                          return static_cast<double>(
                              readyValueOrDefault(service->getCurrentSongPlaybackTimeMs(), 0));
                        },
                        "PlaybackTime")
                        .release()) {}

void CurrentSongModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  // Captures nothing and is copied into the getters, which run after registerTypes has returned; a
  // reference capture would dangle.
  auto module = [](void* receiver) -> CurrentSongModule& {
    return *static_cast<CurrentSongModule*>(receiver);
  };
  reflection::ClassBuilder c(builder, "CurrentSong", ids::kCurrentSong, 0, nullptr);
  reflection::PropertyDef("title", [module](const TypeSystemPtr& ts, void* r) {
    // The module keeps its own signal and gives away a clone, so the property can be read again.
    return reflection::wrapStringSignal(ts, module(r).title_->clone());
  }).addTo(c);
  reflection::PropertyDef("artist", [module](const TypeSystemPtr& ts, void* r) {
    return reflection::wrapStringSignal(ts, module(r).artist_->clone());
  }).addTo(c);
  reflection::PropertyDef("genre", [module](const TypeSystemPtr& ts, void* r) {
    return reflection::wrapStringSignal(ts, module(r).genre_->clone());
  }).addTo(c);
  reflection::PropertyDef("playbackTimeMs", [module](const TypeSystemPtr& ts, void* r) {
    return reflection::wrapScalarSignal(ts, module(r).playbackTime_->clone());
  }).addTo(c);
}

std::shared_ptr<IScriptingObject> CurrentSongModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory>,
    const reflection::TypeSystem& typeSystem) {
  // Passes `this` as the receiver that the getters cast back, so the module must outlive the
  // script object's use of it.
  return modules::exposeModule(creator, typeSystem, ids::kCurrentSong, this);
}

std::shared_ptr<IModuleFactory> createCurrentSongModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext,
    std::shared_ptr<IMusicService> service, versioning::Version version) {
  // The arguments follow the constructor's order, with the service before the version.
  return std::make_shared<CurrentSongModuleFactory>(std::move(reactiveContext), std::move(service),
                                                    std::move(version));
}

}  // namespace plimo::fx::scripting::api::current_song_module
