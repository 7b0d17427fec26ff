// The music text source over four abstract song requests: every query of a MUSIC key issues a
// new request and takes only an answer that is already there.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>

#include "effects-framework/fx/services/IMusicService.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::services {

class FXBRIDGE_EXPORT MusicServiceBase : public IMusicService {
 public:
  // "currentsongtitle", "currentsongartist", "currentsonggenre", "currentsongplaybacktime";
  // the empty string while the new request is unanswered, no value for another key. The
  // playback time reads "minutes:seconds" of the milliseconds Java gives. Requires: the
  // engine's thread; never waits.
  std::optional<std::string> getText(const std::string& key) override;

 private:
  std::future<std::string> title_;
  std::future<std::string> artist_;
  std::future<std::string> genre_;
  std::future<int32_t> playbackTime_;
};

}  // namespace plimo::services
