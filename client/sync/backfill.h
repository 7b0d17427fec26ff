// Backfill results: what one backfill of My Fenwel or of team spaces hands on, how the two join,
// and the cache type the user's statistics choose.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/proto/change_listing.pb.h"
#include "client/proto/status.pb.h"
#include "client/sync/sync_task.h"

namespace brannic {

struct FILESYNC_EXPORT BackfillResult {
  BackfillResult() = default;
  BackfillResult(BackfillResult&&) = default;
  BackfillResult& operator=(BackfillResult&&) = default;
  BackfillResult(const BackfillResult&) = delete;
  BackfillResult& operator=(const BackfillResult&) = delete;

  // 0 My Fenwel, 1 team spaces, 2 both joined.
  int32_t kind = 0;
  Status my_fenwel_status = GENERIC_ERROR;
  Status team_fenwels_status = GENERIC_ERROR;
  NullableCachedCorpusType cache_type;
  std::map<std::string, int32_t> team_cache_types;
  ItemChangeQueue changes;
  std::set<std::string> fetched_ids;
  std::deque<BackfillQuery> queries;
};

// FULL, LINKED_ITEMS or LINKED_FOLDERS for the first count under `limit` (an absent count is
// over it), else FENCE_ONLY; FENCE_ONLY, logged, when the statistics could not be read.
FILESYNC_EXPORT CachedCorpusType ChooseCacheType(Status status, const fenwel::ds::VorskStats& stats,
                                                 int32_t limit);

// One result or two (one of each kind). A part that failed beside one that succeeded is
// dropped, its status kept; otherwise both are joined.
FILESYNC_EXPORT BackfillResult CombineBackfillResults(std::vector<BackfillResult> results);

}  // namespace brannic
