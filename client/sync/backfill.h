// Backfills: filling the local copy of My Fenwel or of team spaces from item queries instead of
// a change log. What one backfill hands on, how the two join, the cache type the user's
// statistics choose, and the corpus queries each cache type runs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/task_runner.h"
#include "client/proto/change_listing.pb.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/item_query.pb.h"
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

using BackfillDone = std::function<void(BackfillResult)>;

// The corpus queries. `include_photo_space` is InitializeOptions field 28. The linked forms are
// run with `linked_items` set, which keeps the answer to what lies below the root folder.
FILESYNC_EXPORT fenwel::ds::ItemQueryRequest MakeRootChildrenQuery();
FILESYNC_EXPORT fenwel::ds::ItemQueryRequest MakeFullCorpusQuery(bool include_photo_space);
FILESYNC_EXPORT fenwel::ds::ItemQueryRequest MakeLinkedItemQuery(bool include_photo_space);
FILESYNC_EXPORT fenwel::ds::ItemQueryRequest MakeLinkedFoldersQuery();
FILESYNC_EXPORT fenwel::ds::ItemQueryRequest MakeTeamFenwelLinkedItemQuery(
    const std::string& team_fenwel_id);
FILESYNC_EXPORT fenwel::ds::ItemQueryRequest MakeTeamFenwelLinkedFoldersQuery(
    const std::string& team_fenwel_id);

class CloudStore;

// Both return at once; `done` is called once, on the engine's thread, after the last query or
// the failure that ends the backfill. `replace`: My Fenwel was reset and is filled anew.
// Requires: `cloud_store` and `task_runner` (the engine's, which runs the page retries) outlive
// the backfill, and every call is on the engine's thread.
FILESYNC_EXPORT void BackfillMyFenwel(const options::InitializeOptions& options, bool replace,
                                      CloudStore* cloud_store, TaskRunner* task_runner,
                                      const fenwel::ds::DataserviceRequestDescriptor& descriptor,
                                      BackfillDone done);
FILESYNC_EXPORT void BackfillTeamFenwels(const std::set<std::string>& team_fenwel_ids,
                                         const options::InitializeOptions& options,
                                         CloudStore* cloud_store, TaskRunner* task_runner,
                                         const fenwel::ds::DataserviceRequestDescriptor& descriptor,
                                         BackfillDone done);

}  // namespace brannic
