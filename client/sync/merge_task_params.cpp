/*
 * Carries a finished task's result into the state that the merge steps share. FromResult fills a
 * MergeTaskParams from the result, and the MergeState constructor then consumes those params by
 * value. Two of the id lists become sets on the way, so repeated ids collapse. The service
 * pointers, the local change id and the id remap are not touched here and keep their header
 * defaults.
 */
#include <utility>

#include "client/sync/merge_task.h"

namespace brannic {

MergeTaskParams MergeTaskParams::FromResult(SyncTaskResult* result) {
  MergeTaskParams params;
  params.largest_change_id = result->largest_change_id;
  // Copied, not moved, so the result still holds its team change ids after this call.
  params.team_fenwel_change_ids = result->team_fenwel_change_ids;
  params.changes = std::move(result->changes);
  // A moved-from queue need not be empty; clearing it makes sure the result holds no changes that
  // are also being merged.
  result->changes.clear();
  params.processed_metadata_operation_ids = std::move(result->processed_metadata_operation_ids);
  params.processed_content_operation_ids = std::move(result->processed_content_operation_ids);
  params.unread_upload_stable_ids = std::move(result->unread_upload_stable_ids);
  params.queries = std::move(result->queries);
  params.my_fenwel_reset = result->my_fenwel_reset;
  params.reset_team_fenwel_ids = std::move(result->reset_team_fenwel_ids);
  // Move assignment can bring the source set's load factor along, so the constructor's 1.0 is set
  // again.
  params.reset_team_fenwel_ids.max_load_factor(1.0f);
  params.team_fenwel_list_complete = result->team_fenwel_list_complete;
  params.cached_corpus_type = result->cached_corpus_type;
  params.cached_team_fenwel_ids = std::move(result->cached_team_fenwel_ids);
  return params;
}

MergeState::MergeState(MergeTaskParams params)
    : changes(std::move(params.changes)),
      largest_change_id(params.largest_change_id),
      team_fenwel_change_ids(std::move(params.team_fenwel_change_ids)),
      processed_metadata_operation_ids(std::move(params.processed_metadata_operation_ids)),
      unread_upload_stable_ids(params.unread_upload_stable_ids.begin(),
                               params.unread_upload_stable_ids.end()),
      queries(std::move(params.queries)),
      my_fenwel_reset(params.my_fenwel_reset),
      reset_team_fenwel_ids(std::move(params.reset_team_fenwel_ids)),
      team_fenwel_list_complete(params.team_fenwel_list_complete),
      cached_corpus_type(params.cached_corpus_type),
      cached_team_fenwel_ids(std::move(params.cached_team_fenwel_ids)) {
  // The load factor comes before reserve, which sizes the buckets from it: 100 ids get at least
  // 100 buckets, and the insert does not rehash.
  processed_content_operation_ids.max_load_factor(1.0f);
  processed_content_operation_ids.reserve(params.processed_content_operation_ids.size());
  processed_content_operation_ids.insert(params.processed_content_operation_ids.begin(),
                                         params.processed_content_operation_ids.end());
}

}  // namespace brannic
