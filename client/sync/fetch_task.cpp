/*
 * Brings the local store up to date with the cloud, either for a given list of item ids or for the
 * main corpus and the team spaces. RunInternal waits out the throttle, makes sure a root id is
 * stored, lets SyncCorpusSteps compare local and cloud change ids, and passes the collected
 * changes to the fetch delegate. A corpus that is new or too far behind is listed or reset, while
 * one that is a little behind is caught up from its change log. The steps share one RunState and
 * depend on their order, since each reads change ids that earlier ones settled.
 */
#include "client/sync/fetch_task.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

#include "client/base/logging.h"
#include "client/base/timer.h"
#include "client/base/trace.h"
#include "client/common/async_local_store/async_local_store.h"
#include "client/common/item_util.h"
#include "client/common/queryhelper.h"
#include "client/common/store_delegates.h"
#include "client/sync/activity_reporter.h"
#include "client/sync/cloud_store.h"
#include "client/sync/engine_delegates.h"
#include "client/sync/merge_task.h"
#include "client/sync/synchronous_store_calls.h"
#include "client/sync/transaction_helper.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/fetch_task";
// Asks for the whole log in one request, as FetchChangeLogs reads a single response per corpus and
// does not page.
constexpr int32_t kAllChanges = std::numeric_limits<int32_t>::max();
constexpr int kTeamListAttempts = 10;
// Tries of a start-up step (the root folder's id, the listing) before the fetch gives up.
constexpr int kStartUpAttempts = 4;
// The span of a fetch that ran no backfill; the field-event table has no name for it.
constexpr int32_t kNoBackfillSpan = 33;
constexpr char kMyFenwel[] = "My Fenwel";

// Set until the first fetch of the process has described itself.
std::atomic<bool> first_fetch{true};

bool Succeeded(Status status) { return status == SUCCESS || status == PARTIAL_RESULTS; }
bool Transient(Status status) {
  return status == UNAVAILABLE_WHILE_OFFLINE || status == TEMPORARILY_UNAVAILABLE;
}
// Searching backwards from position 0 can match only at the start: "local-7" is a local id,
// "my-local-7" is not.
bool IsLocalId(const std::string& id) { return id.rfind("local-", 0) == 0; }

// A missing response counts as GENERIC_ERROR, so callers may dereference the response once this
// status is a success.
Status AnswerStatus(const fenwel::ds::ItemQueryResponse* response) {
  return response ? static_cast<Status>(response->status()) : GENERIC_ERROR;
}

Status WaitStatus(ExecutionContext* context, const std::function<void(StatusCallback)>& start) {
  return CallAndWait<>(context, [&](auto answer) { start(std::move(answer)); });
}

using OwnedResponse = std::unique_ptr<fenwel::ds::ItemQueryResponse>;

// Waits for a call answered by a query response; the wait's status is the response's.
Status WaitResponse(ExecutionContext* context,
                    const std::function<void(std::function<void(OwnedResponse)>)>& start,
                    OwnedResponse* out) {
  return CallAndWait<OwnedResponse>(
      context,
      [&](auto answer) {
        start([answer](OwnedResponse response) {
          // The status is read before the response is moved into the answer; inside one call
          // expression the move could come first.
          const Status status = AnswerStatus(response.get());
          answer(status, std::move(response));
        });
      },
      out);
}

// The local and the cloud change id of one corpus.
struct ChangeIds {
  // -1 stands for an id that was not found or not read yet. Zero is different: SyncCorpusSteps
  // takes a team at 0 as one to backfill, and only ids above 0 can continue from a change log.
  int64_t local = -1;
  int64_t cloud = -1;
};

// One request per backfill part; completes when every started part has reported.
struct BackfillCollector {
  // Has to be set before the first part starts. If it were raised part by part, a part that
  // reports at once would complete the collection while the other had not begun.
  size_t expected = 0;
  std::vector<BackfillResult> results;
  std::function<void(Status, std::vector<BackfillResult>)> completion;
  void Add(BackfillResult result) {
    results.push_back(std::move(result));
    if (results.size() != expected || !completion) return;
    // The completion is moved out and cleared before it runs, so a further result cannot run it a
    // second time. It is given SUCCESS even when parts failed; their own statuses travel inside
    // the results.
    auto run = std::move(completion);
    completion = nullptr;
    run(SUCCESS, std::move(results));
  }
};

}  // namespace

// What the steps of one run hand to each other. It lives on RunInternal's stack, so whatever is to
// outlast the run has to be moved into result.
struct FetchTaskImpl::RunState {
  SyncTaskResult result;
  std::string root_id;
  // These two ids drive the choice for the main corpus. A successful listing raises my_local to
  // my_cloud, the change log raises it further, and FillResult reports the final value.
  int64_t my_local = -1;
  int64_t my_cloud = -1;
  std::map<std::string, ChangeIds> team_ids;
  // Team spaces to sync, in id order so that requests and answers pair up the same every run.
  std::set<std::string> sync_set;
  std::vector<std::pair<std::string, bool>> recent;
  bool my_fenwel_needs_fetch = true;
  bool my_fenwel_reset = false;
  // Teams too far behind for their change log. They are only named in the result; this run fetches
  // no log for them.
  std::set<std::string> reset_set;
  std::set<std::string> backfill_set;
  bool backfill_ran = false;
  bool my_backfill_started = false;
  // Set for a full SUCCESS only. PARTIAL_RESULTS also moves my_local forward but leaves this
  // false, so no extra change log request follows when the ids are equal.
  bool my_backfill_succeeded = false;
  BackfillResult backfill;
  bool team_list_complete = false;
  // Set once the corpus decisions are made: from then on every outcome fills the result.
  bool decided = false;
};

// The poll options start as a list of one, which Merge extends with those of other fetches.
FetchTaskImpl::FetchTaskImpl(SyncTaskName name,
                             const fenwel::ds::PollForChangesOptions& poll_options,
                             const options::InitializeOptions& options, bool startup,
                             std::vector<std::string> item_ids,
                             const SyncTaskEnvironment& environment,
                             ElapsedTimer* time_since_last_completion, TokenBucket* token_bucket,
                             FetchDelegate* fetch_delegate)
    : config_{std::move(name),
              options,
              options.opaque_flag_1() && startup,
              std::move(item_ids),
              {poll_options},
              {},
              environment,
              time_since_last_completion,
              token_bucket,
              fetch_delegate} {
  static const Location site("FetchTaskImpl", kLogPath, __LINE__);
  if (environment.metrics != nullptr) environment.metrics->Attach(site);
}

// Used by Clone. The configuration is copied with its raw pointers, so a clone shares the
// completion timer, token bucket and delegate with its source, and also takes over the poll
// options merged so far. The done callback is not carried over.
FetchTaskImpl::FetchTaskImpl(Config config) : config_(std::move(config)) {}

FetchTaskImpl::~FetchTaskImpl() = default;

std::unique_ptr<SyncTask> FetchTaskImpl::Clone() const {
  return std::unique_ptr<SyncTask>(new FetchTaskImpl(config_));
}

bool FetchTaskImpl::Merge(const SyncTask& other) {
  const auto* fetch = dynamic_cast<const FetchTaskImpl*>(&other);
  if (fetch == nullptr || fetch->name() != name()) return false;
  // A fetch by ids answers for exactly its own ids and ignores poll options, so neither side of a
  // merge may be one.
  if (!config_.item_ids.empty() || !fetch->config_.item_ids.empty()) return false;
  config_.poll_options.insert(config_.poll_options.end(), fetch->config_.poll_options.begin(),
                              fetch->config_.poll_options.end());
  return true;
}

void FetchTaskImpl::ResetFirstFetchForTesting() { first_fetch = true; }

void FetchTaskImpl::Run(Done done) {
  done_ = std::move(done);
  // The pool's closure holds a bare pointer, so the task has to stay alive until RunInternal has
  // returned.
  config_.environment.pool->Run([this](ExecutionContext* context) { RunInternal(context); });
}

Status FetchTaskImpl::WaitMs(int64_t delay_ms, ExecutionContext* context) {
  TaskRunner* runner = config_.environment.task_runner.get();
  // Clamped before the cast because the runner takes 32 bits: -5 becomes 0, and 4294967306 would
  // otherwise wrap round to a delay of 10. A delay of 0 still goes through the runner.
  const uint32_t delay = static_cast<uint32_t>(
      std::min<int64_t>(std::max<int64_t>(delay_ms, 0), std::numeric_limits<uint32_t>::max()));
  return WaitStatus(context, [&](StatusCallback answer) {
    runner->PostDelayedTask(delay, runner->WrapTask(Location("WaitMs", kLogPath, __LINE__),
                                                    [answer] { answer(SUCCESS); }));
  });
}

Status FetchTaskImpl::RetryRefusedToken(ExecutionContext* context,
                                        const std::function<Status()>& send) {
  ExponentialBackoff backoff(config_.options.fetch_backoff_options(), config_.environment.clock);
  // Four sends at most, with three pauses between them. Only AUTH_ERROR leads to another send;
  // other statuses return at once, and the fourth AUTH_ERROR goes to the caller. The send function
  // has to be repeatable, since it may run several times.
  for (int attempt = 1;; ++attempt) {
    const Status status = send();
    if (status != AUTH_ERROR || attempt == kStartUpAttempts) return status;
    BRANNIC_LOG(INFO, "A fetch request was refused for its token; it goes again.");
    backoff.Increase();
    const Status waited = WaitMs(backoff.current_delay(), context);
    if (waited != SUCCESS) return waited;
  }
}

Status FetchTaskImpl::ListChangesRetryingRefusedTokens(
    const std::vector<fenwel::ds::ListChangesRequest>& requests,
    std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>>* responses,
    ExecutionContext* context) {
  using Responses = std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>>;
  CloudStoreImpl* cloud = config_.environment.cloud_store;
  responses->clear();
  bool first = true;
  // Holds the positions of the requests still without an accepted answer. With three requests
  // where the second is refused, it shrinks from {0, 1, 2} to {1}; the next batch has one request,
  // and its answer 0 is stored at responses[1].
  std::vector<size_t> pending(requests.size());
  for (size_t i = 0; i < pending.size(); ++i) pending[i] = i;
  return RetryRefusedToken(context, [&]() -> Status {
    // The batch is built anew for each send, because the call below moves it away.
    std::vector<fenwel::ds::ListChangesRequest> batch;
    for (size_t index : pending) batch.push_back(requests[index]);
    Responses answered;
    const Status status = CallAndWait<Responses>(
        context, [&](auto answer) { cloud->ListChanges(std::move(batch), std::move(answer)); },
        &answered);
    // A failed call leaves pending untouched, so if the call as a whole was refused the same batch
    // goes again.
    if (!Succeeded(status)) return status;
    if (first) {
      first = false;
      // Sized by what the cloud answered and not by what was asked, so callers can notice a count
      // that does not match their corpora.
      responses->resize(answered.size());
    }
    std::vector<size_t> refused;
    for (size_t j = 0; j < answered.size() && j < pending.size(); ++j) {
      const size_t index = pending[j];
      if (index >= responses->size()) continue;
      // A refused answer is stored as well. When the tries run out, its slot still holds the
      // AUTH_ERROR response, and the caller can judge that corpus apart from the others.
      if (answered[j] && answered[j]->status() == fenwel::ds::AUTH_ERROR) refused.push_back(index);
      (*responses)[index] = std::move(answered[j]);
    }
    pending = std::move(refused);
    return pending.empty() ? status : AUTH_ERROR;
  });
}

void FetchTaskImpl::RunInternal(ExecutionContext* context) {
  const SyncTaskEnvironment& env = config_.environment;
  const options::InitializeOptions& options = config_.options;
  static const Location site("RunInternal", kLogPath, __LINE__);
  TraceSpanRef total = BeginTraceWithType(0, env.tracer, site, TOTAL_SYNC_TIME);
  // Both spans begin marked as failed and are cleared only near the end of a successful run, so an
  // early return needs no marking of its own.
  SetTraceSpanError(total, true);
  TraceSpanRef no_backfill = BeginTraceWithType(0, env.tracer, site, kNoBackfillSpan);
  SetTraceSpanError(no_backfill, true);

  // Throttle: the time left of the minimum interval since the last fetch ended.
  const int64_t throttle = options.fetch_task_throttle_time_ms();
  // Without a timer the elapsed time counts as endless, which turns the throttle off. The timer
  // counts microseconds, the option milliseconds.
  auto elapsed_ms = [this] {
    return config_.time_since_last_completion == nullptr
               ? std::numeric_limits<int64_t>::max()
               : config_.time_since_last_completion->GetElapsedUsecTimeSinceReset() / 1000;
  };
  const int64_t elapsed = elapsed_ms();
  // With a throttle of 5000 and 1200 ms elapsed, the wait is 3800 ms. If the interval has already
  // passed, a wait of 0 is still made.
  Status status = WaitMs(elapsed < throttle ? throttle - elapsed : 0, context);
  if (status == SUCCESS && config_.token_bucket != nullptr) {
    TokenBucket* bucket = config_.token_bucket;
    status = WaitStatus(
        context, [&](StatusCallback answer) { bucket->GetToken([answer] { answer(SUCCESS); }); });
  }
  if (status != SUCCESS) {
    // Nothing has been fetched at this point, so the completion timer is not reset and the
    // delegate gets nothing to merge.
    FinishTask(context, SyncTaskResult(status), std::move(done_));
    return;
  }
  // Measured again after the waits. An interval that is still short is only reported, and the
  // fetch goes on.
  if (elapsed_ms() < throttle) {
    static const Location check_site("RunInternal", kLogPath, __LINE__);
    ReportFailedCheck(env.metrics, check_site,
                      "time_since_last_completion_->GetElapsedMsecTimeSinceReset() >= "
                      "options_.fetch_task_throttle_time_ms()");
  }

  RunState run;
  Status outcome = SUCCESS;
  if (context->cancelled()) outcome = INTERRUPTED;
  if (outcome == SUCCESS) {
    outcome = CallAndWait<int64_t>(
        context, [&](auto answer) { env.async_store->GetLargestChangeId(std::move(answer)); },
        &run.my_local);
  }
  if (outcome == SUCCESS) {
    fenwel::ds::DataserviceRequestDescriptor& descriptor = config_.request_descriptor;
    descriptor.set_reason(static_cast<fenwel::ds::DataserviceRequestDescriptor::Reason>(
        run.my_local == 0 ? 301 : 302));
    descriptor.set_sync_type(fenwel::ds::DataserviceRequestDescriptor::SYNC_TYPE_2);
    // The exchange reads and clears the flag in one step, so just one fetch of the process can
    // describe itself as the first, even if two get here together.
    descriptor.set_open_fenwel(first_fetch.exchange(false));
    if (!config_.item_ids.empty()) {
      fenwel::ds::FindByIdsRequest request;
      *request.mutable_request_descriptor() = descriptor;
      for (const std::string& id : config_.item_ids) request.add_id(id);
      OwnedResponse response;
      outcome = WaitResponse(
          context, [&](auto answer) { env.cloud_store->QueryByIds(request, std::move(answer)); },
          &response);
      if (outcome == SUCCESS) {
        AppendItems(response.get(), &run.result);
        // Counted as a poll counts its changes: the push that asked for them goes again.
        run.result.fetched_change_count = static_cast<int32_t>(run.result.changes.size());
      }
    } else {
      // Comes before the two checks below, so a run that skips the change sync or has background
      // syncing turned off still leaves a root id in the store.
      outcome = EnsureRootIdSet(&run, context);
      if (outcome == SUCCESS) {
        if (config_.skip_change_sync) {
          outcome = SUCCESS;
        } else if (env.platform != nullptr &&
                   !env.platform->IsBackgroundSyncingEnabled(env.local_store)) {
          outcome = CANCELLED;
        } else {
          outcome = SyncCorpus(&run, context);
        }
      }
    }
  }

  // The interval starts when fetching ends, whether it succeeded or failed, and before the merge.
  // The time spent merging therefore counts towards the next throttle.
  if (config_.time_since_last_completion != nullptr) config_.time_since_last_completion->Reset();
  if (outcome == INTERRUPTED) return;  // only a cancelled context comes here; nobody waits
  if (outcome == SUCCESS) {
    if (config_.item_ids.empty()) SetTraceSpanError(total, false);
    if (!run.backfill_ran) SetTraceSpanError(no_backfill, false);
  }

  // The outcome goes in before the merge parameters are built from the result. A failed outcome
  // does not stop the merge, so changes collected before the failure still reach the delegate.
  run.result.status = outcome;
  MergeTaskParams params = MergeTaskParams::FromResult(&run.result);
  // Stands when the context was cancelled before the merge. Without a delegate there is nothing to
  // merge and it becomes SUCCESS.
  Status merged = INTERRUPTED;
  if (!context->cancelled() && config_.fetch_delegate != nullptr) {
    FetchDelegate* delegate = config_.fetch_delegate;
    merged = WaitStatus(context, [&](StatusCallback answer) {
      delegate->MergeFetchedItems(std::move(params), std::move(answer));
    });
  } else if (config_.fetch_delegate == nullptr && !context->cancelled()) {
    merged = SUCCESS;
  }
  // A merge failure hides the fetch's status: fetched with SUCCESS but merged with GENERIC_ERROR
  // gives GENERIC_ERROR. After a good merge the fetch's own status remains.
  run.result.status = merged == SUCCESS ? outcome : merged;
  FinishTask(context, std::move(run.result), std::move(done_));
}

// Turns the items of a query response into changes, taking them out of the response. Items that
// fail a check are logged and skipped one at a time, so a bad item does not cost the rest. A null
// response adds nothing.
void FetchTaskImpl::AppendItems(fenwel::ds::ItemQueryResponse* response, SyncTaskResult* result) {
  if (response == nullptr) return;
  for (int i = 0; i < response->item_size(); ++i) {
    fenwel::ds::Item* item = response->mutable_item(i);
    if (item->id().empty()) {
      BRANNIC_LOG(ERROR, "Dropping a fetched item without an id.");
      continue;
    }
    if (IsLocalId(item->id())) {
      BRANNIC_LOG(ERROR, "Dropping a fetched item with a local id: %s", item->id().c_str());
      continue;
    }
    if (HasParentWithoutId(*item)) {
      BRANNIC_LOG(ERROR, "Dropping a fetched item with a parent without an id: %s",
                  item->id().c_str());
      continue;
    }
    result->changes.push_back(MakeItemChangeMovingItem(item));
  }
}

// Looks in the store first and asks the cloud only when the store has no answer. The run's root_id
// is filled only once the id is known to be stored, and FetchChangeLogs later hands it to the
// query matcher.
Status FetchTaskImpl::EnsureRootIdSet(RunState* run, ExecutionContext* context) {
  const SyncTaskEnvironment& env = config_.environment;
  std::string root_id;
  Status status = CallAndWait<std::string>(
      context,
      [&](auto answer) {
        env.async_store->GetRootId(
            [answer](Status status, const std::string& id) { answer(status, id); });
      },
      &root_id);
  // An interruption ends the step; other failures of the store's lookup lead on to the cloud.
  if (status == INTERRUPTED) return status;
  if (status == SUCCESS) {
    BRANNIC_SYNC_CHECK(env.metrics, "EnsureRootIdSet", !root_id.empty());
    run->root_id = root_id;
    return SUCCESS;
  }
  // The cloud names no root only when its answer failed, and nothing can be stored without it:
  // a failure is tried again after a pause instead of leaving the store empty until a poll.
  ExponentialBackoff backoff(config_.options.fetch_backoff_options(), env.clock);
  for (int attempt = 1;; ++attempt) {
    status = CallAndWait<std::string>(
        context,
        [&](auto answer) {
          // The cloud's callback carries no status, so an empty id is turned into kNoRootId, the
          // one status the loop below tries again.
          env.cloud_store->GetRootId(
              [answer](const std::string& id) { answer(id.empty() ? kNoRootId : SUCCESS, id); });
        },
        &root_id);
    if (status != kNoRootId || attempt == kStartUpAttempts) break;
    backoff.Increase();
    Status waited = WaitMs(backoff.current_delay(), context);
    if (waited != SUCCESS) return waited;
  }
  if (status != SUCCESS) return status;
  // Checked before the write, so a run cancelled during the cloud call stores nothing.
  if (context->cancelled()) return INTERRUPTED;
  status = WaitStatus(context, [&](StatusCallback answer) {
    env.async_store->SetRootId(root_id, std::move(answer));
  });
  if (status == SUCCESS) run->root_id = root_id;
  return status;
}

Status FetchTaskImpl::SyncCorpus(RunState* run, ExecutionContext* context) {
  // The steps return from many places. Filling the result here covers each of them, so a failure
  // halfway still reports the change ids and resets reached by then.
  Status status = SyncCorpusSteps(run, context);
  if (status != INTERRUPTED && run->decided) FillResult(run);
  return status;
}

Status FetchTaskImpl::SyncCorpusSteps(RunState* run, ExecutionContext* context) {
  const SyncTaskEnvironment& env = config_.environment;
  const options::InitializeOptions& options = config_.options;
  OwnedResponse teams;
  Status status = WaitResponse(
      context,
      [&](auto answer) {
        env.async_store->ListTeamFenwels(fenwel::ds::TeamFenwelQueryRequest(), std::move(answer));
      },
      &teams);
  if (!Succeeded(status)) return status;
  status = CallAndWait<std::vector<std::pair<std::string, bool>>>(
      context,
      [&](auto answer) {
        env.async_store->ListTeamFenwelIdsByMostRecentlyUsed(
            static_cast<int>(options.opaque_value_37()), std::move(answer));
      },
      &run->recent);
  if (!Succeeded(status)) return status;

  for (const fenwel::ds::Item& team : teams->item()) {
    if (team.id().empty() || IsLocalId(team.id())) continue;
    // Teams from the store's list get an entry in team_ids; ids added from the recent list below
    // may have none. Later steps therefore look a team up before using its change ids.
    run->sync_set.insert(team.id());
    const std::pair<bool, int64_t> local =
        ReadInt64LocalProperty(FindLocalProperty(kTfChangeIdKey, team));
    run->team_ids[team.id()] = ChangeIds{local.first ? local.second : -1, -1};
  }
  // Only entries whose flag is false are added here. The set removes duplicates of teams already
  // listed.
  for (const auto& [id, active] : run->recent) {
    if (!IsLocalId(id) && !active) run->sync_set.insert(id);
  }

  // Poll filter: what the poll already has needs no fetch.
  auto local_of = [run](const std::string& id) {
    auto it = run->team_ids.find(id);
    return it == run->team_ids.end() ? int64_t{-1} : it->second.local;
  };
  if (!config_.poll_options.empty()) {
    std::set<std::string> requested;
    bool all_have_change_ids = true;
    for (const fenwel::ds::PollForChangesOptions& poll : config_.poll_options) {
      // One poll without a change id says nothing about what is new, so the teams no poll named
      // must stay in the set.
      if (!poll.has_opaque_value_1()) {
        all_have_change_ids = false;
        break;
      }
      const int64_t change_id = poll.opaque_value_1();
      if (poll.has_opaque_text_2()) {
        const std::string& team = poll.opaque_text_2();
        requested.insert(team);
        const int64_t local = local_of(team);
        // A poll at change 80 drops the team when the store is at 80 or beyond and keeps it at 79.
        // The test for above 0 keeps a team that has not been filled yet, whatever the poll says.
        if (local >= change_id && local > 0) run->sync_set.erase(team);
      } else if (run->my_local >= change_id && run->my_local > 0) {
        run->my_fenwel_needs_fetch = false;
      }
    }
    if (all_have_change_ids) {
      for (auto it = run->sync_set.begin(); it != run->sync_set.end();) {
        // When every poll named its change id, a team that none of them mentioned has no news. It
        // is dropped if the store already has it; one at 0 or -1 stays. erase returns the next
        // iterator, which keeps the loop valid.
        it = requested.count(*it) == 0 && local_of(*it) > 0 ? run->sync_set.erase(it) : ++it;
      }
    }
  }
  // Returns before decided is set, so FillResult is not run and the result keeps its default
  // change ids.
  if (!run->my_fenwel_needs_fetch && run->sync_set.empty()) return SUCCESS;

  status = FetchCloudChangeIds(run, context);
  if (status != SUCCESS) return status;
  run->decided = true;

  const int64_t gap = options.backfill_change_gap();
  const int64_t team_gap = options.team_fenwel_backfill_change_gap();
  const int64_t local = run->my_local;
  const int64_t cloud = run->my_cloud;
  // With a gap of 1000, local 100 and cloud 1100 still continue from the change log; cloud 1101
  // leads to a reset and a new listing. FetchChangeLogs tests the exact opposite, so both must
  // change together.
  const bool behind_gap = local > 0 && cloud - local > gap;
  BRANNIC_LOG(local != cloud ? INFO : FINE,
              "%serforming backfill. Local change %lld. Cloud change %lld",
              local <= 0 || cloud - local > gap ? "P" : "Not p", static_cast<long long>(local),
              static_cast<long long>(cloud));
  // A local id of -2 asks for the reset regardless of the gap.
  if (local == -2 || behind_gap) {
    status = ResetMyFenwel(context);
    if (status != SUCCESS) return status;
    run->my_fenwel_reset = true;
  }

  for (const auto& [id, ids] : run->team_ids) {
    // A team that is too far behind is marked for reset, and one at exactly 0 is listed by the
    // backfill. A team at -1 enters neither set here.
    if (ids.local > 0 && ids.cloud - ids.local > team_gap) run->reset_set.insert(id);
    if (ids.local == 0) run->backfill_set.insert(id);
  }
  if (!run->my_fenwel_reset) {
    for (const auto& [id, active] : run->recent) {
      if (!active || run->reset_set.count(id) > 0) continue;
      auto it = run->team_ids.find(id);
      if (it != run->team_ids.end() && it->second.local == 0) run->backfill_set.insert(id);
    }
  }

  // The backfill has to come before the other three steps: pinned items skip what it fetched, the
  // team list depends on whether the reset still stands, and the change logs start from the ids it
  // moved forward.
  status = PerformBackfill(run, context);
  if (status != SUCCESS) return status;
  status = GetPinnedItems(run, context);
  if (status != SUCCESS) return status;
  status = BackfillTeamFenwelRoots(run, context);
  if (status != SUCCESS) return status;
  return FetchChangeLogs(run, context);
}

Status FetchTaskImpl::FetchCloudChangeIds(RunState* run, ExecutionContext* context) {
  const SyncTaskEnvironment& env = config_.environment;
  std::vector<fenwel::ds::ListChangesRequest> requests;
  // The empty id stands for the main corpus and is first. Requests and responses keep this order,
  // so one index names the same corpus in all three lists.
  std::vector<std::string> corpora{""};
  for (const std::string& id : run->sync_set) corpora.push_back(id);
  for (const std::string& id : corpora) {
    fenwel::ds::ListChangesRequest request;
    request.set_start_change_id(1);
    // Only the largest change id of the answer is used, so one change is enough.
    request.set_max_results(1);
    *request.mutable_request_descriptor() = config_.request_descriptor;
    if (!id.empty()) request.set_team_fenwel_id(id);
    requests.push_back(std::move(request));
  }
  static const Location site("FetchCloudChangeIds", kLogPath, __LINE__);
  TraceSpanRef span = BeginTrace(0, env.tracer, site, "Get cloud store change IDs");
  std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>> responses;
  Status status = ListChangesRetryingRefusedTokens(requests, &responses, context);
  // AUTH_ERROR passes because it may concern only some of the corpora; the loop below looks at
  // each answer's own status.
  if (!Succeeded(status) && status != AUTH_ERROR) return status;
  BRANNIC_SYNC_CHECK(env.metrics, "FetchCloudChangeIds", responses.size() == corpora.size());
  const size_t count = std::min(responses.size(), corpora.size());
  for (size_t i = 0; i < count; ++i) {
    const std::string& id = corpora[i];
    const fenwel::ds::ListChangesResponse* response = responses[i].get();
    const Status answered = response ? static_cast<Status>(response->status()) : GENERIC_ERROR;
    if (answered == SUCCESS) {
      auto team = run->team_ids.find(id);
      if (!id.empty() && team == run->team_ids.end()) continue;
      int64_t& local = id.empty() ? run->my_local : team->second.local;
      int64_t& cloud = id.empty() ? run->my_cloud : team->second.cloud;
      const int64_t largest = response->largest_change_id();
      if (largest < local) {
        BRANNIC_LOG(ERROR,
                    "Largest cloud change id is less than the local change id - LocalID: %lld, "
                    "CloudID: %lld",
                    static_cast<long long>(local), static_cast<long long>(largest));
      }
      // Keeps cloud from falling below local, so the later subtraction cannot go negative. Local
      // 120 against a reported 100 gives cloud 120 and a distance of 0.
      cloud = std::max(largest, local);
      continue;
    }
    BRANNIC_LOG(ERROR, "Can't get largest change id: %s", Status_Name(answered).c_str());
    // The main corpus is required, and a transient error may pass by the next fetch, so both end
    // the step. A lasting error of one team costs only that team.
    if (id.empty() || Transient(answered)) return answered;
    // The team leaves all three collections, so later steps neither request nor report it. The id
    // stays valid meanwhile because corpora holds its own copy.
    run->sync_set.erase(id);
    run->team_ids.erase(id);
    run->recent.erase(std::remove_if(run->recent.begin(), run->recent.end(),
                                     [&id](const auto& entry) { return entry.first == id; }),
                      run->recent.end());
    if (answered == UNAVAILABLE_RESOURCE) {
      BRANNIC_LOG(INFO, "Ignoring changelog 404 for team fenwel %s", id.c_str());
    } else {
      BRANNIC_LOG(ERROR, "Can't get changelog for team fenwel %s. Skipping sync!", id.c_str());
    }
  }
  return SUCCESS;
}

Status FetchTaskImpl::ResetMyFenwel(ExecutionContext* context) {
  const SyncTaskEnvironment& env = config_.environment;
  TransactionHelper helper(env.local_store);
  // Both store writes run inside one transaction, and a failure of the first returns before the
  // second is tried.
  return helper.RunInTransaction(nullptr, context, [&](ExecutionContext* inner) {
    Status status = WaitStatus(
        inner, [&](StatusCallback answer) { env.async_store->ResetFence(std::move(answer)); });
    if (status != SUCCESS) return status;
    status = WaitStatus(inner, [&](StatusCallback answer) {
      env.async_store->SetCacheType(FENCE_ONLY, std::move(answer));
    });
    if (status != SUCCESS) return status;
    // Observers hear of the reset only once it is stored.
    SyncEngineDelegate* notifier = env.delegate;
    if (notifier != nullptr) {
      // Captures only the notifier pointer, so the callback does not refer to this method's locals
      // when it runs.
      helper.AddCommitCallback([notifier] {
        fenwel::ds::ListChangesResponse page;
        page.set_status(fenwel::ds::SUCCESS);
        page.set_kind(fenwel::ds::ListChangesResponse::LOCAL_NOTICE);
        notifier->NotifyChangeObservers(page);
      });
    }
    return SUCCESS;
  });
}

Status FetchTaskImpl::PerformBackfill(RunState* run, ExecutionContext* context) {
  const SyncTaskEnvironment& env = config_.environment;
  static const Location site("PerformBackfill", kLogPath, __LINE__);
  TraceSpanRef span = BeginTraceWithType(0, env.tracer, site, BACKFILL_DOWNLOAD_TIME);
  SetTraceSpanError(span, true);
  // Also true after a reset, although my_local may still be above 0 then.
  run->my_backfill_started = run->my_local <= 0 || run->my_fenwel_reset;
  const bool team_started = !run->backfill_set.empty();
  if (!run->my_backfill_started && !team_started) return SUCCESS;

  if (env.activity_reporter != nullptr) env.activity_reporter->SetBackfillRunning(true);
  // A listing that failed stored nothing the change log could continue from: it is tried again
  // after a pause, and when it keeps failing the local change id and the cache type stay as they
  // were, so the next fetch lists again. Taking the cloud's change id after a failed listing
  // would leave the unlisted corpus out of the store for good.
  ExponentialBackoff backoff(config_.options.fetch_backoff_options(), env.clock);
  Status status = SUCCESS;
  Status mine = SUCCESS;
  for (int attempt = 1;; ++attempt) {
    std::vector<BackfillResult> parts;
    status = CallAndWait<std::vector<BackfillResult>>(
        context,
        [&](auto answer) {
          auto collector = std::make_shared<BackfillCollector>();
          collector->expected = (run->my_backfill_started ? 1 : 0) + (team_started ? 1 : 0);
          collector->completion = answer;
          auto add = [collector](BackfillResult result) { collector->Add(std::move(result)); };
          if (run->my_backfill_started) {
            BackfillMyFenwel(config_.options, run->my_local == -2, env.cloud_store,
                             env.task_runner.get(), config_.request_descriptor, add);
          }
          if (team_started) {
            BackfillTeamFenwels(run->backfill_set, config_.options, env.cloud_store,
                                env.task_runner.get(), config_.request_descriptor, add);
          }
        },
        &parts);
    if (status != SUCCESS) break;
    // Replaces the result of the previous try, so items listed twice are not collected twice.
    // Another try lists the teams again too, if there are any.
    run->backfill = CombineBackfillResults(std::move(parts));
    // Only the main corpus decides about another try. A team whose listing failed is recognised
    // below by its absence from team_cache_types.
    mine = run->my_backfill_started ? run->backfill.my_fenwel_status : SUCCESS;
    if (Succeeded(mine) || attempt == kStartUpAttempts) break;
    BRANNIC_LOG(ERROR, "My Fenwel backfill failed: %s; listing again", Status_Name(mine).c_str());
    backoff.Increase();
    status = WaitMs(backoff.current_delay(), context);
    if (status != SUCCESS) break;
  }
  // The loop is left with break and not with return, so the reporter is told that the backfill
  // ended on failures too.
  if (env.activity_reporter != nullptr) env.activity_reporter->SetBackfillRunning(false);
  if (status != SUCCESS) return status;

  run->backfill_ran = true;
  Status my_failure = SUCCESS;
  if (run->my_backfill_started) {
    if (!Succeeded(mine)) {
      // With the flag withdrawn, the result no longer announces a reset that has no new listing
      // behind it.
      run->my_fenwel_reset = false;
      // Transient failures leave the fetch to the next poll, as before; others fail it.
      if (!Transient(mine)) my_failure = mine;
    } else {
      // my_cloud was read before the listing began. If it was 500, changes made during the listing
      // have ids from 501, and the change log step asks for just those.
      run->my_local = run->my_cloud;
      if (mine == SUCCESS) {
        run->my_backfill_succeeded = true;
        SetTraceSpanError(span, false);
      }
    }
  }
  for (const std::string& id : run->backfill_set) {
    auto team = run->team_ids.find(id);
    if (team == run->team_ids.end()) continue;
    if (run->backfill.team_cache_types.count(id) > 0) {
      team->second.local = team->second.cloud;
    } else {
      // Without an entry the team's change id is not reported, so a listing that failed cannot be
      // taken for a completed one.
      run->team_ids.erase(team);
    }
  }
  BRANNIC_LOG(INFO, "Backfill complete for My Fenwel; type=%s; Team fenwel count: %u",
              run->backfill.cache_type.has_value()
                  ? CachedCorpusType_Name(run->backfill.cache_type.value()).c_str()
                  : "N/A",
              static_cast<unsigned>(run->backfill.team_cache_types.size()));
  for (auto& change : run->backfill.changes) run->result.changes.push_back(std::move(change));
  run->backfill.changes.clear();
  return my_failure;
}

// Fetches pinned items the store lacks. This is an extra: apart from an interruption, failures are
// swallowed and the sync continues without them.
Status FetchTaskImpl::GetPinnedItems(RunState* run, ExecutionContext* context) {
  const SyncTaskEnvironment& env = config_.environment;
  std::set<std::string> missing;
  Status status = CallAndWait<std::set<std::string>>(
      context, [&](auto answer) { env.async_store->GetMissingPinnedItemIds(std::move(answer)); },
      &missing);
  if (status == INTERRUPTED) return status;
  if (status != SUCCESS) return SUCCESS;
  fenwel::ds::FindByIdsRequest request;
  *request.mutable_request_descriptor() = config_.request_descriptor;
  for (const std::string& id : missing) {
    // Items the backfill just listed are already in the result. With five missing and three of
    // them listed, two are requested.
    if (run->backfill.fetched_ids.count(id) == 0) request.add_id(id);
  }
  if (request.id_size() == 0) return SUCCESS;
  BRANNIC_LOG(INFO, "Got %zu total (%d after backfill) orphan local properties.", missing.size(),
              request.id_size());
  OwnedResponse response;
  status = RetryRefusedToken(context, [&] {
    return WaitResponse(
        context, [&](auto answer) { env.cloud_store->QueryByIds(request, std::move(answer)); },
        &response);
  });
  if (status == INTERRUPTED) return status;
  if (Succeeded(status)) AppendItems(response.get(), &run->result);
  return SUCCESS;
}

Status FetchTaskImpl::BackfillTeamFenwelRoots(RunState* run, ExecutionContext* context) {
  const SyncTaskEnvironment& env = config_.environment;
  int cache_state = 0;
  Status status = CallAndWait<int>(
      context, [&](auto answer) { env.async_store->GetTeamFenwelCacheState(std::move(answer)); },
      &cache_state);
  if (status != SUCCESS) return status;
  // A reset makes the list necessary again even when the cache state is 1.
  if (!run->my_fenwel_reset && cache_state == 1) return SUCCESS;
  ExponentialBackoff backoff(config_.options.backoff_options(), env.clock);
  for (int attempt = 1;; ++attempt) {
    OwnedResponse response;
    status = WaitResponse(
        context,
        [&](auto answer) {
          env.cloud_store->ListTeamFenwels(fenwel::ds::TeamFenwelQueryRequest(), std::move(answer));
        },
        &response);
    if (Succeeded(status)) {
      AppendItems(response.get(), &run->result);
      // Set only after an answered listing, so the result calls the team list complete only when
      // this run received it.
      run->team_list_complete = true;
      return SUCCESS;
    }
    // A refused token is refreshed meanwhile, as a network failure passes.
    if (!Transient(status) && status != AUTH_ERROR) return status;
    if (attempt == kTeamListAttempts) {
      BRANNIC_LOG(INFO, "Exeeding max retries. Status is: %s", Status_Name(status).c_str());
      return status;
    }
    backoff.Increase();
    Status waited = WaitMs(backoff.current_delay(), context);
    if (waited != SUCCESS) return waited;
  }
}

Status FetchTaskImpl::FetchChangeLogs(RunState* run, ExecutionContext* context) {
  const SyncTaskEnvironment& env = config_.environment;
  const options::InitializeOptions& options = config_.options;
  const int64_t gap = options.backfill_change_gap();
  const int64_t team_gap = options.team_fenwel_backfill_change_gap();
  std::vector<fenwel::ds::ListChangesRequest> requests;
  // Adds a request for what follows the stored state: at local 41 the log starts at 42. An empty
  // team id leaves the field unset, which stands for the main corpus.
  auto add = [&](const std::string& team, int64_t local) {
    fenwel::ds::ListChangesRequest request;
    request.set_start_change_id(local + 1);
    request.set_max_results(kAllChanges);
    for (int field : options.default_fields()) {
      request.add_fields(static_cast<fenwel::ds::ItemFieldSelector>(field));
    }
    *request.mutable_request_descriptor() = config_.request_descriptor;
    if (!team.empty()) request.set_team_fenwel_id(team);
    requests.push_back(std::move(request));
  };
  const int64_t local = run->my_local;
  const int64_t cloud = run->my_cloud;
  // After a successful listing the log is fetched even if local equals cloud, because changes may
  // have arrived while the listing ran. Otherwise equal ids mean there is nothing to ask for.
  if (local > 0 && cloud - local <= gap && (local < cloud || run->my_backfill_succeeded)) {
    add("", local);
  }
  for (const std::string& id : run->sync_set) {
    auto team = run->team_ids.find(id);
    BRANNIC_SYNC_CHECK(env.metrics, "MaybeFetchChangeLog", team != run->team_ids.end());
    if (team == run->team_ids.end()) continue;
    const ChangeIds& ids = team->second;
    const bool cached = run->backfill.team_cache_types.count(id) > 0;
    // Teams follow the same rule with their own gap; a team listed in this run is asked for even
    // when its ids are equal.
    if (ids.local > 0 && ids.cloud - ids.local <= team_gap && (ids.local != ids.cloud || cached)) {
      add(id, ids.local);
    }
  }
  if (requests.empty()) return SUCCESS;

  static const Location site("ProcessChangeLog", kLogPath, __LINE__);
  TraceSpanRef span = BeginTrace(0, env.tracer, site, "Download & Process Changelog",
                                 {{"my_fenwel_change_id", std::to_string(local + 1)}});
  std::vector<std::string> corpora;
  // Reading the unset team field gives an empty string, so the main corpus is again the empty id
  // here.
  for (const auto& request : requests) corpora.push_back(request.team_fenwel_id());
  std::vector<std::unique_ptr<fenwel::ds::ListChangesResponse>> responses;
  Status status = ListChangesRetryingRefusedTokens(requests, &responses, context);
  if (!Succeeded(status) && status != AUTH_ERROR) return status;
  BRANNIC_SYNC_CHECK(env.metrics, "ProcessChangeLog", responses.size() == corpora.size());

  std::unique_ptr<ItemQueryMatcher> matcher;
  if (options.has_default_query()) {
    matcher = CreateItemQueryMatcher(options.default_query(), &run->root_id);
  }
  // A failed corpus does not stop the loop, so the changes of the others are still collected.
  // Transient and lasting errors are kept apart, and the last of each kind remains.
  Status transient = SUCCESS;
  Status failure = SUCCESS;
  const size_t count = std::min(responses.size(), corpora.size());
  for (size_t i = 0; i < count; ++i) {
    const std::string& team = corpora[i];
    const char* corpus = team.empty() ? kMyFenwel : team.c_str();
    fenwel::ds::ListChangesResponse* response = responses[i].get();
    const Status answered = response ? static_cast<Status>(response->status()) : GENERIC_ERROR;
    if (answered != SUCCESS) {
      BRANNIC_LOG(INFO, "Error getting change log for [%s]: %s", corpus,
                  Status_Name(answered).c_str());
      (Transient(answered) ? transient : failure) = answered;
      continue;
    }
    int64_t* value = nullptr;
    if (team.empty()) {
      value = &run->my_local;
    } else {
      auto found = run->team_ids.find(team);
      if (found != run->team_ids.end()) value = &found->second.local;
    }
    // Taken once before the loop, so the order of changes inside the response does not matter.
    // With stored at 50, changes 49 and 50 are counted as replayed and 51 is applied. A corpus
    // without an entry compares against 0.
    const int64_t stored = value != nullptr ? *value : 0;
    int64_t replayed = 0;
    for (int c = 0; c < response->item_change_size(); ++c) {
      fenwel::ds::ItemChange& change = *response->mutable_item_change(c);
      // The store already holds what a change up to its change id brought: a log that goes
      // backwards would put older states over newer ones.
      if (change.change_id() <= stored) {
        ++replayed;
        continue;
      }
      // Deletions carry no item to test; dropping them would keep deleted items forever.
      const bool names_team_only = !change.team_fenwel_id().empty() && change.item_id().empty();
      // The filter applies only to changes that carry an item and are not solely about a team; the
      // rest pass without being tested.
      if (matcher && change.has_item() && !names_team_only && !matcher->Matches(change.item())) {
        continue;
      }
      // The change is moved out of the response, so it must not be read after this line.
      run->result.changes.push_back(std::make_unique<fenwel::ds::ItemChange>(std::move(change)));
    }
    if (replayed > 0) {
      BRANNIC_LOG(ERROR,
                  "Change log for %s sent %lld changes at or below the stored change id %lld; "
                  "they are not applied again",
                  corpus, static_cast<long long>(replayed), static_cast<long long>(stored));
    }
    if (value == nullptr) continue;
    // The stored id follows the response's largest id and not the last change taken, so changes
    // the matcher left out are not asked for again. It never moves backwards.
    const int64_t largest = response->largest_change_id();
    if (largest < *value) {
      BRANNIC_LOG(ERROR,
                  "Change log for %s has wrong changeID - Latest processed local change ID: "
                  "%lld - ChangeLogID: %lld",
                  corpus, static_cast<long long>(*value), static_cast<long long>(largest));
    }
    *value = std::max(*value, largest);
  }
  // A transient error wins over a lasting one when both occurred.
  return transient != SUCCESS ? transient : failure;
}

void FetchTaskImpl::FillResult(RunState* run) {
  SyncTaskResult& result = run->result;
  BackfillResult& backfill = run->backfill;
  // Without a cache type from the backfill, the corpus type, cached teams and queries of the
  // result stay untouched.
  if (backfill.cache_type.has_value() || !backfill.team_cache_types.empty()) {
    result.cached_corpus_type = backfill.cache_type;
    result.cached_team_fenwel_ids = backfill.team_cache_types;
    for (auto& query : backfill.queries) result.queries.push_back(std::move(query));
    backfill.queries.clear();
  }
  // A reset of the main corpus replaces the separate team resets.
  if (run->my_fenwel_reset) run->reset_set.clear();
  result.my_fenwel_reset = run->my_fenwel_reset;
  result.team_fenwel_list_complete = run->team_list_complete;
  result.reset_team_fenwel_ids.insert(run->reset_set.begin(), run->reset_set.end());
  result.largest_change_id = run->my_local;
  result.team_fenwel_change_ids.clear();
  for (const auto& [id, ids] : run->team_ids) result.team_fenwel_change_ids[id] = ids.local;
  // Counts the changes of every step together: backfill, pinned items, team list and change logs.
  result.fetched_change_count = static_cast<int32_t>(result.changes.size());
}

}  // namespace brannic
