/*
 * Each key has its own future slot, which receives the fresh request, is polled with a zero
 * timeout and is emptied by get() when ready. An answer that arrives after the poll is not read,
 * because the next query overwrites the slot.
 */
#include "effects-framework/AREngineServices/MusicServiceBase.h"

#include <chrono>

#include "wemble/Format.h"

namespace plimo::services {
namespace {

constexpr int32_t kMillisecondsPerSecond = 1000;
constexpr int32_t kSecondsPerMinute = 60;

template <class T>
bool isReady(const std::future<T>& future) {
  // A deferred future reports deferred, not ready, so it counts as unanswered.
  return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The new request replaces the slot's earlier one; a throwing request leaves it.
std::optional<std::string> textOf(std::future<std::string>& slot,
                                  std::future<std::string> request) {
  slot = std::move(request);
  if (!isReady(slot)) return std::string();
  return slot.get();
}

}  // namespace

std::optional<std::string> MusicServiceBase::getText(const std::string& key) {
  if (key == "currentsongtitle") return textOf(title_, getCurrentSongTitle());
  if (key == "currentsongartist") return textOf(artist_, getCurrentSongArtist());
  if (key == "currentsonggenre") return textOf(genre_, getCurrentSongGenre());
  if (key != "currentsongplaybacktime") return std::nullopt;
  playbackTime_ = getCurrentSongPlaybackTimeMs();
  if (!isReady(playbackTime_)) return std::string();
  // Integer division drops the fraction: 185900 ms gives 185 s, which prints as "3:05".
  const int32_t seconds = playbackTime_.get() / kMillisecondsPerSecond;
  return wemble::format("{0}:{1:02d}", seconds / kSecondsPerMinute, seconds % kSecondsPerMinute);
}

}  // namespace plimo::services
