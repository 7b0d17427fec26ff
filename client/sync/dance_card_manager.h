// Short-term memory of the file dance: for an item just trashed, retitled or moved, a card with
// its old title and parents kept for 15 seconds, so that an item created or retitled into that
// place soon afterwards can be recognised as its replacement. Stale cards are swept by a delayed
// pass that runs only while cards exist.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "client/FileSyncExport.h"
#include "client/base/task_runner.h"
#include "client/proto/status.pb.h"
#include "syncbase/clock.h"

namespace brannic {

// The answer about a card that is absent, or already there and fresh.
constexpr Status kNoFreshDanceCard = static_cast<Status>(52);

using StableIdOrderedSet = std::set<int64_t>;

// Requires: every call on the engine's thread, which is `runner`'s.
class FILESYNC_EXPORT DanceCardManager {
 public:
  static constexpr int64_t kCardLifetimeMs = 15000;
  static constexpr int64_t kSweepSpacingMs = 2000;

  virtual ~DanceCardManager() = default;
  // Adds a card unless a fresh one exists for `stable_id` (then 52, and the card stays).
  virtual Status AddDanceCard(int64_t stable_id, std::string title,
                              StableIdOrderedSet parent_stable_ids) = 0;
  virtual void RemoveDanceCard(int64_t stable_id) = 0;
  // Removes the card: SUCCESS when it was fresh, 52 when stale or absent.
  virtual Status TakeDanceCard(int64_t stable_id) = 0;
  // Whether a fresh card exists; a stale one is removed.
  virtual bool HasDanceCard(int64_t stable_id) = 0;
  // The first card, fresh or stale, with `title` and a parent among `parent_stable_ids`.
  virtual bool FindDanceCard(const std::string& title, const StableIdOrderedSet& parent_stable_ids,
                             int64_t* stable_id, StableIdOrderedSet* card_parent_stable_ids) = 0;
};

// Queued sweeps hold the manager weakly, so one that runs after it is gone does nothing.
FILESYNC_EXPORT std::shared_ptr<DanceCardManager> MakeDanceCardManager(
    TaskRunner* runner, Clock* clock = Clock::System());

}  // namespace brannic
