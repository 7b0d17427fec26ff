#include "client/sync/backfill.h"

#include <utility>

#include "client/base/logging.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/backfill";

bool Succeeded(Status status) { return status == SUCCESS || status == PARTIAL_RESULTS; }

}  // namespace

CachedCorpusType ChooseCacheType(Status status, const fenwel::ds::VorskStats& stats,
                                 int32_t limit) {
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR,
                "Couldn't retrieve user stats (%s). Falling back on caching only "
                "'backfill_queries.'",
                Status_Name(status).c_str());
    return FENCE_ONLY;
  }
  // Compared in 64 bits: an absent count stands for limit + 1 even at the top of the range.
  auto under = [limit](bool present, int32_t count) {
    const int64_t value = present ? count : static_cast<int64_t>(limit) + 1;
    return value < limit;
  };
  CachedCorpusType type = FENCE_ONLY;
  if (under(stats.has_corpus_size(), stats.corpus_size())) {
    type = FULL;
  } else if (under(stats.has_linked_items(), stats.linked_items())) {
    type = LINKED_ITEMS;
  } else if (under(stats.has_linked_folders(), stats.linked_folders())) {
    type = LINKED_FOLDERS;
  }
  BRANNIC_LOG(INFO, "Using cache type: %s", CachedCorpusType_Name(type).c_str());
  return type;
}

BackfillResult CombineBackfillResults(std::vector<BackfillResult> results) {
  if (results.size() == 1) return std::move(results[0]);
  if (results.empty()) return BackfillResult();
  const size_t my = results[0].kind == 0 ? 0 : 1;
  BackfillResult m = std::move(results[my]);
  BackfillResult t = std::move(results[1 - my]);
  m.team_fenwels_status = t.team_fenwels_status;
  t.my_fenwel_status = m.my_fenwel_status;
  if (Succeeded(m.my_fenwel_status) && !Succeeded(t.team_fenwels_status)) {
    BRANNIC_LOG(ERROR, "Error backfilling Team Fenwels: %s",
                Status_Name(t.team_fenwels_status).c_str());
    return m;
  }
  if (Succeeded(t.team_fenwels_status) && !Succeeded(m.my_fenwel_status)) {
    BRANNIC_LOG(ERROR, "Error backfilling My Fenwel: %s", Status_Name(m.my_fenwel_status).c_str());
    return t;
  }
  m.kind = 2;
  for (auto& change : t.changes) m.changes.push_back(std::move(change));
  m.fetched_ids.insert(t.fetched_ids.begin(), t.fetched_ids.end());
  for (auto& query : t.queries) m.queries.push_back(std::move(query));
  m.team_cache_types = std::move(t.team_cache_types);
  return m;
}

}  // namespace brannic
