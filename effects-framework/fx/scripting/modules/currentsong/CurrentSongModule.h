// The "CurrentSong" script module: the title, artist, genre and playback position of the song
// the device plays, as signals. Each component asks the music service anew whenever the graph
// evaluates it and takes the answer only when it is already there: a tick never waits, and an
// answer not ready gives "" (or 0).
#pragma once

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/services/IMusicService.h"

namespace plimo::fx::scripting::api::current_song_module {

// The answer when it is stored already, else `fallback`; a deferred future counts as not ready
// and is not run. A stored exception is thrown. Throws std::future_error (no_state) for a
// future without state.
template <typename T>
T readyValueOrDefault(std::future<T> future, T fallback) {
  if (!future.valid()) throw std::future_error(std::future_errc::no_state);
  if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return fallback;
  return future.get();
}

// Requires: used on the rendering thread only.
class FXENGINE_EXPORT CurrentSongModule : public IModule {
 public:
  // Makes the "Title", "Artist", "Genre" and "PlaybackTime" components. Throws
  // InvariantException "Precondition violation: null reactiveContext_" (or "...service_").
  CurrentSongModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                    std::shared_ptr<services::IMusicService> service, versioning::Version version);

  std::string getName() override { return "CurrentSong"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

 private:
  using SignalPtr = unique_ref<reactive::details::ISignalImpl>;

  versioning::Version version_;
  std::shared_ptr<services::IMusicService> service_;
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  SignalPtr title_;
  SignalPtr artist_;
  SignalPtr genre_;
  SignalPtr playbackTime_;
};

using CurrentSongModuleFactory =
    modules::ModuleFactory<CurrentSongModule, std::shared_ptr<reactive::ReactiveContext>,
                           std::shared_ptr<services::IMusicService>, versioning::Version>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createCurrentSongModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext,
    std::shared_ptr<services::IMusicService> service, versioning::Version version);

}  // namespace plimo::fx::scripting::api::current_song_module
