// The merge task's input and the state its steps share. A merge applies what a fetch or a push
// brought back to the local store.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/sync/sync_task.h"

namespace brannic {

class AsyncLocalStore;
class DivergenceDelegate;
class LocalStore;
class MetricsDelegate;

// The one input of a merge; every field means what the same-named result field means.
struct FILESYNC_EXPORT MergeTaskParams {
  MergeTaskParams() { reset_team_fenwel_ids.max_load_factor(1.0f); }
  MergeTaskParams(MergeTaskParams&&) = default;
  MergeTaskParams& operator=(MergeTaskParams&&) = default;
  // Moves the eleven merge fields out of a task's result.
  static MergeTaskParams FromResult(SyncTaskResult* result);

  int64_t largest_change_id = -1;
  std::map<std::string, int64_t> team_fenwel_change_ids;
  ItemChangeQueue changes;
  std::vector<int64_t> processed_metadata_operation_ids;
  std::vector<int64_t> processed_content_operation_ids;
  std::deque<BackfillQuery> queries;
  bool my_fenwel_reset = false;
  std::unordered_set<std::string> reset_team_fenwel_ids;
  bool team_fenwel_list_complete = false;
  NullableCachedCorpusType cached_corpus_type;
  std::map<std::string, int32_t> cached_team_fenwel_ids;
};

// What the merge steps read and change: the params, the change id read from the store, the
// cloud-to-local ids of team spaces made on the device, and the services.
struct FILESYNC_EXPORT MergeState {
  explicit MergeState(MergeTaskParams params);

  ItemChangeQueue changes;
  int64_t largest_change_id;
  std::map<std::string, int64_t> team_fenwel_change_ids;
  std::vector<int64_t> processed_metadata_operation_ids;
  std::unordered_set<int64_t> processed_content_operation_ids;
  std::deque<BackfillQuery> queries;
  bool my_fenwel_reset;
  std::unordered_set<std::string> reset_team_fenwel_ids;
  bool team_fenwel_list_complete;
  NullableCachedCorpusType cached_corpus_type;
  std::map<std::string, int32_t> cached_team_fenwel_ids;
  int64_t local_change_id = -1;
  std::unordered_map<std::string, std::string> team_fenwel_id_remap;

  LocalStore* local_store = nullptr;
  AsyncLocalStore* async_store = nullptr;
  MetricsDelegate* metrics = nullptr;
  DivergenceDelegate* divergence = nullptr;
};

}  // namespace brannic
