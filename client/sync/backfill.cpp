/*
 * Fills the local copy by running item queries one at a time and page by page, turning each
 * accepted item into a change and handing the whole collection to one callback. Both entry points
 * build a shared BackfillState, queue its queries and start NextQuery; OnQueryPage then retries,
 * asks for the next page, moves to the next query or reports a failure, until Complete delivers
 * the result. The state has no lock, so calls and callbacks must stay on one thread.
 * CombineBackfillResults later joins the My Fenwel and team results.
 */
#include "client/sync/backfill.h"

#include <limits>
#include <memory>
#include <utility>

#include "client/base/logging.h"
#include "client/base/timer.h"
#include "client/common/item_util.h"
#include "client/common/queryutil.h"
#include "client/common/sqlite_query_page.h"
#include "client/sync/cloud_store.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/backfill";
constexpr int32_t kNoLimit = std::numeric_limits<int32_t>::max();

// PARTIAL_RESULTS counts as success, so the items of such a page are kept.
bool Succeeded(Status status) { return status == SUCCESS || status == PARTIAL_RESULTS; }

// Matches the root alias literally, as the queried id or as one of the parents; a root folder
// given by another id is not recognised.
bool NamesRoot(const fenwel::ds::ItemQueryRequest& query) {
  if (query.id() == kRootFolderAlias) return true;
  for (const fenwel::ds::ParentSpec& parent : query.parent()) {
    if (parent.id() == kRootFolderAlias) return true;
  }
  return false;
}

BackfillQuery MakeBackfillQuery(fenwel::ds::ItemQueryRequest request, bool linked_items,
                                bool record) {
  BackfillQuery query;
  query.request = std::move(request);
  query.linked_items = linked_items;
  query.record = record;
  return query;
}

// One started backfill: its queries run one after another, the pages of each one after another.
// Every pending cloud callback holds the state.
class BackfillState : public std::enable_shared_from_this<BackfillState> {
 public:
  BackfillState(int32_t kind, const options::InitializeOptions& options, CloudStore* cloud_store,
                TaskRunner* task_runner, const fenwel::ds::DataserviceRequestDescriptor& descriptor,
                BackfillDone done)
      : kind_(kind),
        cloud_store_(cloud_store),
        task_runner_(task_runner),
        descriptor_(descriptor),
        done_(std::move(done)),
        backoff_(options.backoff_options()),
        include_flag_(options.include_glimra_space()) {}

  std::deque<BackfillQuery>& pending() { return pending_; }
  bool include_flag() const { return include_flag_; }
  void set_cache_type(CachedCorpusType type) { cache_type_ = type; }
  std::map<std::string, int32_t>& team_cache_types() { return team_cache_types_; }

  // Requires cache_type_ to be set and the configured queries to be queued already, because it
  // drops or extends them.
  void StartWithCacheType() {
    switch (cache_type_) {
      case LINKED_ITEMS:
        // Erasing from a deque invalidates its iterators, so the loop goes on from the one erase
        // returns.
        for (auto it = pending_.begin(); it != pending_.end();) {
          it = NamesRoot(it->request) ? pending_.erase(it) : it + 1;
        }
        pending_.push_back(MakeBackfillQuery(MakeLinkedItemQuery(include_flag_), true, false));
        break;
      case FULL:
        // Configured queries are discarded here, so they do not appear in the result's queries
        // either.
        pending_.clear();
        pending_.push_back(MakeBackfillQuery(MakeFullCorpusQuery(include_flag_), false, false));
        break;
      case LINKED_FOLDERS:
        pending_.push_back(MakeBackfillQuery(MakeLinkedFoldersQuery(), true, false));
        break;
      case FENCE_ONLY:
        break;
    }
    // Pushed last but to the front, so the root's children are fetched first whatever the cache
    // type.
    pending_.push_front(MakeBackfillQuery(MakeRootChildrenQuery(), false, true));
    NextQuery();
  }

  void OnStatsRetrieved(Status status, const fenwel::ds::VorskStats& stats, int32_t limit) {
    cache_type_ = ChooseCacheType(status, stats, limit);
    StartWithCacheType();
  }

  // The running query stays at the front of pending_ until its last page or its failure;
  // OnQueryPage relies on that when it pops.
  void NextQuery() {
    if (pending_.empty()) return Complete(SUCCESS);
    BackfillQuery& front = pending_.front();
    *front.request.mutable_request_descriptor() = descriptor_;
    const int32_t budget = front.request.has_max_results() ? front.request.max_results() : kNoLimit;
    ItemQuery query(front.request);
    query.set_root_descendants_only(front.linked_items);
    // The entry points let go of their pointer when they return, so this capture is what keeps the
    // state alive while the query is pending.
    auto self = shared_from_this();
    cloud_store_->Query(budget, std::move(query),
                        [self, budget](std::shared_ptr<LocalQueryPage> page) {
                          self->OnQueryPage(budget, std::move(page));
                        });
  }

  // `budget` is the number of items the running query may still receive, this page included.
  void OnQueryPage(int32_t budget, std::shared_ptr<LocalQueryPage> page) {
    const fenwel::ds::ItemQueryResponse* response = page ? page->QueryResponse() : nullptr;
    // A page without an answer is the data source's fault, never an empty success.
    const Status status = response ? static_cast<Status>(response->status()) : GENERIC_ERROR;
    // Read before the response is released from the page below, since `response` must not be used
    // after that.
    const bool more = response != nullptr && response->has_more();
    // A transient status is retried only if the page says there is more; without that it is
    // handled as a failure of the query.
    if ((status == UNAVAILABLE_WHILE_OFFLINE || status == TEMPORARILY_UNAVAILABLE) && more) {
      BRANNIC_LOG(INFO, "Retrying a page with status %s:\n%s", Status_Name(status).c_str(),
                  "<DebugString unimplemented>");
      // Raised before the delay is read, so the first retry already waits the increased time. The
      // budget is passed on unchanged, as nothing from this page was counted.
      backoff_.Increase();
      auto self = shared_from_this();
      task_runner_->PostDelayedTask(
          static_cast<uint32_t>(backoff_.current_delay()), [self, page, budget] {
            // The page keeps itself only while someone holds it: the callback does.
            page->GetNextQueryPage([self, page, budget](std::shared_ptr<LocalQueryPage> again) {
              self->OnQueryPage(budget, std::move(again));
            });
          });
      return;
    }
    if (Succeeded(status)) {
      // A later transient error starts again from the initial delay rather than from the one this
      // query had reached.
      backoff_.Reset();
      // Ownership is taken so that items can be moved out instead of copied. A missing response is
      // replaced by an empty one and counts as zero items.
      std::unique_ptr<fenwel::ds::ItemQueryResponse> owned = page->ReleaseResponsePtr();
      if (!owned) owned = std::make_unique<fenwel::ds::ItemQueryResponse>();
      int64_t received = 0;
      for (int i = 0; i < owned->item_size(); ++i) {
        fenwel::ds::Item* item = owned->mutable_item(i);
        // Counted before the checks, so dropped items use up budget too: with a budget of 10 and a
        // page of 4 of which 1 is dropped, 6 are left, not 7.
        ++received;
        if (item->id().empty()) {
          BRANNIC_LOG(ERROR, "Dropping a backfilled item without an id.");
          continue;
        }
        // An id of the client's own shape would pass for an item not created yet.
        if (item->id().rfind(kLocalIdPrefix, 0) == 0) {
          BRANNIC_LOG(ERROR, "Dropping a backfilled item with a local id: %s", item->id().c_str());
          continue;
        }
        if (HasParentWithoutId(*item)) {
          BRANNIC_LOG(ERROR, "Dropping a backfilled item with a parent without an id: %s",
                      item->id().c_str());
          continue;
        }
        // The id is stored before the next line moves the item's contents away. An item found by
        // two queries gives one id here but two entries in changes_.
        fetched_ids_.insert(item->id());
        changes_.push_back(MakeItemChangeMovingItem(item));
      }
      // In 64 bits: a page larger than asked for must not wrap the budget.
      const int64_t left = static_cast<int64_t>(budget) - received;
      // With a budget of 100 and a page of 40, 60 are left and another page is requested; once
      // those 60 arrive the query ends, even if the server has more.
      if (left > 0 && more) {
        auto self = shared_from_this();
        page->SetPageSize(static_cast<int32_t>(left));
        page->GetNextQueryPage([self, page, left](std::shared_ptr<LocalQueryPage> next) {
          self->OnQueryPage(static_cast<int32_t>(left), std::move(next));
        });
        return;
      }
      BackfillQuery done = std::move(pending_.front());
      pending_.pop_front();
      if (done.record) {
        // The flag stays true only if the query was read to its end. One stopped by its budget
        // while more remained is still listed, with the flag false.
        done.record = !more;
        done.max_results = done.request.max_results();
        finished_.push_back(std::move(done));
      }
      return NextQuery();
    }
    // Moved out and popped first, because OnQueryError may start the next query, which must find
    // itself at the front.
    BackfillQuery failed = std::move(pending_.front());
    pending_.pop_front();
    BRANNIC_LOG(ERROR, "Error %s(%s) encountered prefetching query %s.",
                Status_Name(status).c_str(), response ? response->error_message().c_str() : "",
                "<DebugString unimplemented>");
    OnQueryError(failed, status);
  }

  // For My Fenwel, a failure ends the backfill unless the cache type is FENCE_ONLY, where the
  // query is skipped and the rest go on. For team spaces the rest always go on.
  void OnQueryError(const BackfillQuery& query, Status status) {
    if (kind_ == 0) {
      if (cache_type_ != FENCE_ONLY) return Complete(status);
      return NextQuery();
    }
    if (query.request.team_fenwel_id_size() > 0) {
      // The space loses its entry, so the result reports no cache type for it; changes from its
      // earlier pages stay in the result.
      team_cache_types_.erase(query.request.team_fenwel_id(0));
    }
    NextQuery();
  }

 private:
  // Hands over everything collected, on failure too. The status of the other kind keeps its
  // default, GENERIC_ERROR, until CombineBackfillResults fills it in.
  void Complete(Status status) {
    BackfillResult result;
    result.kind = kind_;
    if (kind_ == 0) {
      result.my_fenwel_status = status;
      // Left unset on failure, so a type whose queries did not finish is not reported.
      if (Succeeded(status)) result.cache_type.set_value(cache_type_);
    } else {
      result.team_fenwels_status = status;
      result.team_cache_types = team_cache_types_;
    }
    result.changes = std::move(changes_);
    result.fetched_ids = std::move(fetched_ids_);
    result.queries = std::move(finished_);
    // The callback is moved out and the member cleared before the call, so it cannot run twice and
    // whatever it captured is released once it returns.
    BackfillDone done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(result));
  }

  int32_t kind_;
  CloudStore* cloud_store_;
  TaskRunner* task_runner_;
  fenwel::ds::DataserviceRequestDescriptor descriptor_;
  BackfillDone done_;
  ExponentialBackoff backoff_;
  std::deque<BackfillQuery> pending_;
  ItemChangeQueue changes_;
  std::set<std::string> fetched_ids_;
  std::deque<BackfillQuery> finished_;
  CachedCorpusType cache_type_ = FENCE_ONLY;
  bool include_flag_;
  std::map<std::string, int32_t> team_cache_types_;
};

}  // namespace

fenwel::ds::ItemQueryRequest MakeRootChildrenQuery() { return MakeRootItemQuery(); }

fenwel::ds::ItemQueryRequest MakeFullCorpusQuery(bool include_photo_space) {
  return MakeSpacesQuery(include_photo_space);
}

// Same request as the full corpus query; the difference is the linked_items flag set in
// StartWithCacheType, which NextQuery passes on as root descendants only.
fenwel::ds::ItemQueryRequest MakeLinkedItemQuery(bool include_photo_space) {
  return MakeSpacesQuery(include_photo_space);
}

fenwel::ds::ItemQueryRequest MakeLinkedFoldersQuery() { return MakeFoldersUnderRootQuery(); }

fenwel::ds::ItemQueryRequest MakeTeamFenwelLinkedItemQuery(const std::string& team_fenwel_id) {
  return MakeTeamFenwelQuery(team_fenwel_id);
}

fenwel::ds::ItemQueryRequest MakeTeamFenwelLinkedFoldersQuery(const std::string& team_fenwel_id) {
  return MakeTeamFenwelFoldersQuery(team_fenwel_id);
}

void BackfillMyFenwel(const options::InitializeOptions& options, bool replace,
                      CloudStore* cloud_store, TaskRunner* task_runner,
                      const fenwel::ds::DataserviceRequestDescriptor& descriptor,
                      BackfillDone done) {
  auto state = std::make_shared<BackfillState>(0, options, cloud_store, task_runner, descriptor,
                                               std::move(done));
  const options::BackfillOptions& backfill = options.backfill_options();
  for (const fenwel::ds::ItemQueryRequest& query : backfill.backfill_queries()) {
    state->pending().push_back(MakeBackfillQuery(query, false, true));
  }
  // Goes ahead of the configured queries but behind the root's children, which are pushed to the
  // front later: root children, initial query, then the configured ones in order.
  if (replace && backfill.has_initial_query()) {
    state->pending().push_front(MakeBackfillQuery(backfill.initial_query(), false, true));
  }
  // Asking for statistics takes precedence over a configured cache type. Without either setting,
  // they are asked for only if there are backfill queries and no default query.
  const bool ask_stats = backfill.query_user_stats() ||
                         (!backfill.has_cache_type() && backfill.backfill_queries_size() > 0 &&
                          !options.has_default_query());
  if (ask_stats) {
    // Copied out because the callback may run after `options` is gone.
    const int32_t limit = backfill.item_count_threshold();
    cloud_store->GetDumpStats([state, limit](Status status, const fenwel::ds::VorskStats& stats) {
      state->OnStatsRetrieved(status, stats, limit);
    });
    return;
  }
  if (backfill.has_cache_type()) {
    state->set_cache_type(backfill.cache_type());
    state->StartWithCacheType();
    return;
  }
  state->set_cache_type(FENCE_ONLY);
  state->pending().push_front(MakeBackfillQuery(MakeRootChildrenQuery(), false, true));
  state->NextQuery();
}

void BackfillTeamFenwels(const std::set<std::string>& team_fenwel_ids,
                         const options::InitializeOptions& options, CloudStore* cloud_store,
                         TaskRunner* task_runner,
                         const fenwel::ds::DataserviceRequestDescriptor& descriptor,
                         BackfillDone done) {
  auto state = std::make_shared<BackfillState>(1, options, cloud_store, task_runner, descriptor,
                                               std::move(done));
  const options::BackfillOptions& backfill = options.backfill_options();
  int32_t type = LINKED_ITEMS;
  if (backfill.has_cache_type()) {
    // FULL is narrowed to LINKED_ITEMS for team spaces; other configured types are used as they
    // are.
    type = backfill.cache_type() == FULL ? LINKED_ITEMS : backfill.cache_type();
  } else if (options.has_default_query()) {
    type = FENCE_ONLY;
  }
  for (const std::string& id : team_fenwel_ids) {
    // Every space gets an entry, even under FENCE_ONLY, which queues no query for it.
    state->team_cache_types()[id] = type;
    if (type == LINKED_FOLDERS) {
      state->pending().push_back(
          MakeBackfillQuery(MakeTeamFenwelLinkedFoldersQuery(id), false, false));
    } else if (type == LINKED_ITEMS) {
      state->pending().push_back(
          MakeBackfillQuery(MakeTeamFenwelLinkedItemQuery(id), false, false));
    }
  }
  // With nothing queued, for FENCE_ONLY or an empty set of ids, `done` runs inside this call,
  // before the function returns.
  state->NextQuery();
}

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
    // Strictly below: with a limit of 1000, a corpus of 1000 is too large, and 999 linked items
    // then give LINKED_ITEMS.
    return value < limit;
  };
  CachedCorpusType type = FENCE_ONLY;
  // Tested from the widest cache to the narrowest, so the first count that fits picks the largest
  // type allowed.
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

// Two results must be of different kinds, in either order; no results give a default one with both
// statuses GENERIC_ERROR.
BackfillResult CombineBackfillResults(std::vector<BackfillResult> results) {
  if (results.size() == 1) return std::move(results[0]);
  if (results.empty()) return BackfillResult();
  // For kinds 1 and 0 in that order, `my` is 1 and the team result is at 1 - 1 = 0.
  const size_t my = results[0].kind == 0 ? 0 : 1;
  BackfillResult m = std::move(results[my]);
  BackfillResult t = std::move(results[1 - my]);
  // Statuses are exchanged before the early returns, so whichever result survives carries both.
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
  // Reached when both succeeded or both failed; in the second case the changes are joined as well,
  // and the two statuses tell the caller.
  m.kind = 2;
  // Team changes follow all My Fenwel changes, each part keeping its own fetch order.
  for (auto& change : t.changes) m.changes.push_back(std::move(change));
  m.fetched_ids.insert(t.fetched_ids.begin(), t.fetched_ids.end());
  for (auto& query : t.queries) m.queries.push_back(std::move(query));
  m.team_cache_types = std::move(t.team_cache_types);
  return m;
}

}  // namespace brannic
