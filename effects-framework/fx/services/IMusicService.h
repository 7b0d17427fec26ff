// The platform's music service; also the CurrentSong script module's source. Every request is
// a new platform request answered later through a future; as a text source it answers the four
// MUSIC keys.
#pragma once

#include <cstdint>
#include <future>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/IDynamicTextSource.h"

namespace plimo::services {

class FXENGINE_EXPORT IMusicService : public IDynamicTextSource {
 public:
  ~IMusicService() override;
  virtual std::future<std::string> getCurrentSongTitle() = 0;
  virtual std::future<std::string> getCurrentSongArtist() = 0;
  virtual std::future<std::string> getCurrentSongGenre() = 0;
  virtual std::future<int32_t> getCurrentSongPlaybackTimeMs() = 0;
};

}  // namespace plimo::services
