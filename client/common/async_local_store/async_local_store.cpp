/*
 * Puts a blocking or callback-style item store behind threads: an operation is posted to the store
 * thread, and its result is posted back to the reply runner before the caller's callback sees it.
 * Initialize has to come first, since it creates the threads and the optional clones of the store,
 * and Shutdown takes them down again. Queries look in a result cache first, then go to a clone on
 * the calling thread or to a store thread, and return pages that go back to that thread for more.
 * Writes that change query results clear the cache, and a generation number keeps answers from
 * before a clear out of it. The synchronous accessors at the end bypass the posting and refuse the
 * construction thread.
 */
#include "client/common/async_local_store/async_local_store.h"

#include <tuple>
#include <type_traits>

#include "client/proto/query_requests.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/async_local_store";
// The largest signed 32-bit value. Query reads a page size equal to it as a request for the whole
// result, and only such results may enter the cache.
constexpr int kFullPage = 2147483647;

// Compares the numeric status, so an answer with another status, 0 included, is not a success.
// Both places that fill the cache test this first, which keeps failed answers from being repeated
// to later queries.
bool IsSuccess(const fenwel::ds::ItemQueryResponse& response) {
  return static_cast<int>(response.status()) == 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// QueryResultCache

bool QueryResultCache::IsFirstClass(const fenwel::ds::ItemQueryRequest& query) {
  // True for a lookup by id, or for exactly one title condition whose match type is 2; two title
  // conditions, or one of another type, give false. The result picks the LRU list in Get and
  // Store, which therefore agree for the same request, and in AsyncLocalStore::Query it also
  // decides whether the second connection may answer.
  return query.has_id() ||
         (query.title_size() == 1 && static_cast<int>(query.title(0).match_type()) == 2);
}

// A hit counts as a use and moves the entry to the front; a miss leaves *result untouched.
bool QueryResultCache::Lru::Get(const std::string& key, SharedResponse* result) {
  auto found = map_.find(key);
  if (found == map_.end()) return false;
  *result = found->second->second;
  // splice relinks the node without copying it or invalidating iterators, so the iterator held in
  // map_ stays correct.
  list_.splice(list_.begin(), list_, found->second);
  return true;
}

// Keeps the most recently used entry at the front and evicts from the back. With capacity 2,
// storing A then B gives B, A; a Get of A gives A, B; storing C then drops B and leaves C, A.
void QueryResultCache::Lru::Store(const std::string& key, SharedResponse result) {
  auto found = map_.find(key);
  // A known key is overwritten in place. The size does not change, so nothing is evicted.
  if (found != map_.end()) {
    found->second->second = std::move(result);
    list_.splice(list_.begin(), list_, found->second);
    return;
  }
  // With capacity 0 the size test below would hold for an empty list, and back() on an empty list
  // is undefined, so this return must stay ahead of it.
  if (capacity_ == 0) return;
  if (list_.size() >= capacity_) {
    // The key is read out of the last list node, so the map entry has to go before the node does.
    map_.erase(list_.back().first);
    list_.pop_back();
  }
  // The node must exist before the map entry, which stores an iterator to it.
  list_.emplace_front(key, std::move(result));
  map_.emplace(key, list_.begin());
}

// The key is the serialized request, so a hit needs a request that serializes to the same bytes. A
// disabled cache reports a miss, and callers need no separate test for it.
bool QueryResultCache::Get(const fenwel::ds::ItemQueryRequest& query, SharedResponse* result) {
  thread_checker_.AssertCalledOnConstructionThread(Location("Get", kLogPath, __LINE__));
  if (!enabled_) return false;
  std::string key = query.SerializeAsString();
  return (IsFirstClass(query) ? first_ : second_).Get(key, result);
}

void QueryResultCache::Store(const fenwel::ds::ItemQueryRequest& query, SharedResponse result,
                             uint64_t generation) {
  thread_checker_.AssertCalledOnConstructionThread(Location("Store", kLogPath, __LINE__));
  // The caller passes the generation it read before its query started. If that was 4 and a Clear
  // has since made it 5, the result may predate a write and is dropped. An empty result is not
  // stored either.
  if (!enabled_ || !result || generation != generation_) return;
  std::string key = query.SerializeAsString();
  (IsFirstClass(query) ? first_ : second_).Store(key, std::move(result));
}

void QueryResultCache::Clear() {
  thread_checker_.AssertCalledOnConstructionThread(Location("Clear", kLogPath, __LINE__));
  // Emptying the lists covers only results already stored; the new generation also shuts out the
  // results of queries still running.
  ++generation_;
  first_.Clear();
  second_.Clear();
}

// ---------------------------------------------------------------------------------------------
// AsyncLocalStore: creation, initialization, dispatch, shutdown

struct AsyncLocalStore::InitArgs {
  // Copied once and then shared by the initialization tasks of the main store and its clones.
  std::set<fenwel::ds::ItemFieldSelector> default_fields;
  // Not owned: the pointer is handed to each store's Initialize on another thread, so the delegate
  // must live until those calls are done with it.
  const PlatformDelegateHolder* platform_delegate;
  int64_t minimum_counter;
};

// Only takes its parameters and makes the cache; threads and clones appear in RunInitialize. The
// pool and the trace recorder are raw pointers that are used later and must still be valid then.
// The cache is held by shared reference because reply callbacks keep it without keeping the store.
AsyncLocalStore::AsyncLocalStore(std::shared_ptr<TaskRunner> reply_runner,
                                 std::shared_ptr<LocalStoreInterface> store,
                                 ExecutionContextPool* pool, TraceRecorder* trace_recorder)
    : reply_runner_(std::move(reply_runner)),
      store_(std::move(store)),
      query_cache_(std::make_shared<QueryResultCache>()),
      execution_context_pool_(pool),
      trace_recorder_(trace_recorder) {}

AsyncLocalStore::~AsyncLocalStore() {
  // The registry goes first (it is the last member), so late replies find the flag set; the
  // clones and then the threads follow in reverse declaration order.
}

// Carries one operation through two hops: op runs on `thread` with `store` and a reply function,
// and calling that function posts the results to the reply runner, where the wrapped callback gets
// them. The result types are deduced from the callback, so an operation states them only in its
// signature.
template <typename... Results, typename Op>
void AsyncLocalStore::Dispatch(const char* name, std::function<void(Results...)> callback, Op op,
                               const std::shared_ptr<LocalStoreInterface>& store, Thread* thread) {
  // The line number is the same for each operation that comes through here, so it is the name that
  // tells them apart in traces and logs.
  const Location where(name, kLogPath, __LINE__);
  std::function<void(Results...)> wrapped =
      callback_factory_.Wrap(where, std::move(callback), true);
  if (thread == nullptr) {
    // Logged under the operation's name. Nothing is posted, so op does not run.
    BRANNIC_LOG_SITE(ERROR, kLogPath, name, __LINE__, "No store thread: not initialized.");
    return;
  }
  std::shared_ptr<TaskRunner> reply_runner = reply_runner_;
  std::function<void(Results...)> done = [reply_runner, wrapped, where](Results... results) {
    // The results are decayed into a tuple because a store may pass references, such as a const
    // Account&, that end with its call. The tuple is shared so that move-only results can travel
    // in a copyable task.
    auto held =
        std::make_shared<std::tuple<std::decay_t<Results>...>>(std::forward<Results>(results)...);
    reply_runner->PostTask(where, [wrapped, held]() {
      // Moves the values out of the tuple, so this task may run only once for each reply.
      std::apply([&](auto&... values) { wrapped(std::move(values)...); }, *held);
    });
  };
  // Some operations are mutable lambdas that move from their captures. Calling op through a
  // pointer allows that from a task lambda that is itself const.
  auto bound = std::make_shared<Op>(std::move(op));
  // The task owns a reference of its own, which keeps the store alive even if Shutdown resets the
  // member before the task runs.
  std::shared_ptr<LocalStoreInterface> target = store;
  thread->PostTask(where, [target, bound, done]() { (*bound)(target.get(), done); });
}

void AsyncLocalStore::Initialize(const options::InitializeOptions& options,
                                 const std::set<fenwel::ds::ItemFieldSelector>& default_fields,
                                 const PlatformDelegateHolder* platform_delegate,
                                 int64_t minimum_counter, StatusCallback done) {
  // Saved before the pool starts the run, because RunInitialize and InitializeAsync read options_
  // and not the parameter.
  options_ = options;
  auto args =
      std::make_shared<InitArgs>(InitArgs{default_fields, platform_delegate, minimum_counter});
  // Needs an object already owned by a shared_ptr; otherwise shared_from_this throws. The
  // reference goes into the pool's closure and keeps the store alive across the waits in
  // RunInitialize.
  auto self = std::static_pointer_cast<AsyncLocalStore>(
      std::static_pointer_cast<AsyncLocalStoreBase>(shared_from_this()));
  execution_context_pool_->Run(
      [self, args, done](ExecutionContext* context) { self->RunInitialize(context, args, done); });
}

void AsyncLocalStore::RunInitialize(ExecutionContext* context, std::shared_ptr<InitArgs> args,
                                    StatusCallback done) {
  // Builds the clones and threads, then initializes the main store, the second connection and the
  // query store one after another, yielding the execution context while each one works. The first
  // failure or a cancellation ends the sequence, and the caller gets one status for all of it.
  if (options_.opaque_flag_24()) query_cache_->Enable();
  if (options_.use_second_store_connection()) {
    sync_store_ = store_->Clone();
    // Clone may return nothing. sync_store_ then stays empty, the loop below skips it, and queries
    // take the threaded path.
    if (sync_store_) sync_store_->SetParentStore(this);
  }
  if (options_.use_query_thread()) {
    query_store_ = store_->Clone();
    if (query_store_) query_store_->SetParentStore(this);
    if (query_thread_) query_thread_->Stop();
    query_thread_ = std::make_unique<Thread>("AsyncLocalStore Query", trace_recorder_);
  }
  // On a repeated initialization the earlier thread is stopped before it is replaced.
  if (thread_) thread_->Stop();
  thread_ = std::make_unique<Thread>("AsyncLocalStore", trace_recorder_);

  // The order matters, as a failure leaves the later stores uninitialized. The second connection
  // is initialized on the reply runner because it has no thread of its own and is later called
  // directly from Query, QueryByIds and QueryInFence. Entries with an empty store are skipped.
  const std::pair<std::shared_ptr<LocalStoreInterface>, std::shared_ptr<TaskRunner>> targets[] = {
      {store_, thread_->task_runner()},
      {sync_store_, reply_runner_},
      {query_store_, query_thread_ ? query_thread_->task_runner() : nullptr}};
  Status final_status = SUCCESS;
  for (const auto& target : targets) {
    if (!target.first) continue;
    // Tested before each store, so a cancellation between two of them stops the next from being
    // started.
    if (context->cancelled()) {
      final_status = INTERRUPTED;
      break;
    }
    // Shared with the resume callback, which may outlive a cancelled wait.
    struct Wait {
      // The starting value is the answer for a wait that ends without a reply: if Yield returns
      // because of a cancellation, the status is still INTERRUPTED and the loop ends with it.
      Status status = INTERRUPTED;
      ExecutionContextToken token;
      bool waiting = true;
    };
    auto wait = std::make_shared<Wait>();
    InitializeAsync(target.first, target.second, args, [wait, context](Status status) {
      // A reply that comes after the wait was given up must not touch `context`, a raw pointer
      // that may no longer be valid by then.
      if (!wait->waiting) return;
      wait->status = status;
      context->Resume(&wait->token);
    });
    // Suspends until Resume is called with the same token. The token lives in the shared Wait, so
    // a late callback still finds it in memory.
    context->Yield(&wait->token);
    wait->waiting = false;
    // For example, if the main store succeeds and the second connection fails, the query store is
    // not initialized and done receives the second connection's status.
    if (wait->status != SUCCESS) {
      final_status = wait->status;
      break;
    }
  }
  // done is left to the context's finish callback and not called here, so it does not run inside
  // this function.
  context->SetFinishCallback([done, final_status]() { done(final_status); });
}

void AsyncLocalStore::InitializeAsync(const std::shared_ptr<LocalStoreInterface>& store,
                                      const std::shared_ptr<TaskRunner>& runner,
                                      const std::shared_ptr<InitArgs>& args,
                                      StatusCallback resume) {
  // Runs the store's Initialize on `runner` and brings the status back to the reply runner, where
  // `resume` wakes the waiting RunInitialize.
  const Location where("InitializeAsync", kLogPath, __LINE__);
  StatusCallback wrapped = callback_factory_.Wrap(where, std::move(resume), true);
  std::shared_ptr<TaskRunner> reply_runner = reply_runner_;
  // Copied here so that the task on the other thread does not read the member.
  options::InitializeOptions options = options_;
  runner->PostTask(where, [options, args, store, reply_runner, wrapped, where]() {
    store->Initialize(options, args->default_fields, args->platform_delegate, args->minimum_counter,
                      [reply_runner, wrapped, where](Status status) {
                        reply_runner->PostTask(where, [wrapped, status]() { wrapped(status); });
                      });
  });
}

void AsyncLocalStore::Shutdown() {
  // Each store is told to shut down on the thread that runs its operations, and that thread is
  // then stopped. The second connection has no thread, so it is shut down directly on the calling
  // thread at the end.
  thread_checker_.AssertCalledOnConstructionThread(Location("Shutdown", kLogPath, __LINE__));
  const Location where("Shutdown", kLogPath, __LINE__);
  auto stop = [&where](std::unique_ptr<Thread>& thread,
                       std::shared_ptr<LocalStoreInterface>& store) {
    if (thread && store) {
      // The task needs its own reference, because the member is reset below.
      std::shared_ptr<LocalStoreInterface> held = store;
      thread->PostTask(where, [held]() { held->Shutdown(); });
    }
    // Must follow the post above: the shutdown task has to be queued before the thread is told to
    // stop.
    if (thread) thread->Stop();
    // From here on the member is null, so the synchronous accessors, which go straight to store_,
    // must not be used after Shutdown.
    store.reset();
  };
  stop(thread_, store_);
  if (query_thread_) stop(query_thread_, query_store_);
  if (sync_store_) {
    sync_store_->Shutdown();
    sync_store_.reset();
  }
}

// Runs the closure on the main store thread, which makes it a fitting place to call the
// synchronous accessors. Unlike Dispatch it wraps nothing and posts no reply; a closure with a
// result has to deliver it itself.
void AsyncLocalStore::ScheduleWork(const Location& location, std::function<void()> closure) {
  thread_checker_.AssertCalledOnConstructionThread(Location("ScheduleWork", kLogPath, __LINE__));
  if (!thread_) {
    BRANNIC_LOG(ERROR, "No store thread: not initialized.");
    return;
  }
  thread_->PostTask(location, std::move(closure));
}

void AsyncLocalStore::UpdateTeamFenwelProperties(
    const TeamFenwelIdSet& team_fenwel_ids,
    const std::vector<fenwel::ds::LocalOnlyProperty>& properties, StatusCallback done) {
  // Goes to the reply runner before Dispatch, so the caller's thread touches neither
  // callback_factory_ nor thread_. Only a weak reference waits in the queue, so this call does not
  // prolong the store's life; if the store is gone by then, the update is dropped and done is not
  // called.
  std::weak_ptr<AsyncLocalStoreBase> weak = weak_from_this();
  reply_runner_->PostTask(
      Location("UpdateTeamFenwelProperties", kLogPath, __LINE__),
      [weak, team_fenwel_ids, properties, done]() {
        // The locked reference keeps the store alive while Dispatch runs.
        auto base = weak.lock();
        if (!base) return;
        auto* self = static_cast<AsyncLocalStore*>(base.get());
        self->Dispatch(
            "UpdateTeamFenwelProperties", done,
            [team_fenwel_ids, properties](LocalStoreInterface* store, StatusCallback reply) {
              store->UpdateTeamFenwelProperties(team_fenwel_ids, properties, reply);
            });
      });
}

// ---------------------------------------------------------------------------------------------
// Asynchronous operations

void AsyncLocalStore::GetFeatureSwitches(
    std::function<void(Status, const fenwel::ds::UserPrefList&)> done) {
  // The pattern for the operations below: the lambda names only the store call, `reply` is the
  // function Dispatch supplies, and done runs on the reply runner.
  Dispatch("GetFeatureSwitches", std::move(done),
           [](LocalStoreInterface* store, auto reply) { store->GetFeatureSwitches(reply); });
}

void AsyncLocalStore::GetLocalCorpusSize(Int64Callback done) {
  Dispatch("GetLocalCorpusSize", std::move(done),
           [](LocalStoreInterface* store, auto reply) { store->GetLocalCorpusSize(reply); });
}

void AsyncLocalStore::SetFeatureSwitches(const fenwel::ds::UserPrefList& switches,
                                         StatusCallback done) {
  // The argument is captured by value, since the caller's reference may be gone when the store
  // thread gets to the task. The other operations that take references do the same.
  Dispatch("SetFeatureSwitches", std::move(done),
           [switches](LocalStoreInterface* store, auto reply) {
             store->SetFeatureSwitches(switches, reply);
           });
}

void AsyncLocalStore::GetAccount(std::function<void(Status, const fenwel::ds::Account&)> done) {
  Dispatch("GetAccount", std::move(done),
           [](LocalStoreInterface* store, auto reply) { store->GetAccount(reply); });
}

void AsyncLocalStore::SetAccount(const fenwel::ds::Account& account, StatusCallback done) {
  Dispatch("SetAccount", std::move(done), [account](LocalStoreInterface* store, auto reply) {
    store->SetAccount(account, reply);
  });
}

void AsyncLocalStore::GetUntoldLosses(std::function<void(Status, std::string)> done) {
  Dispatch("GetUntoldLosses", std::move(done),
           [](LocalStoreInterface* store, auto reply) { store->GetUntoldLosses(reply); });
}

void AsyncLocalStore::SetUntoldLosses(std::string encoded, StatusCallback done) {
  Dispatch("SetUntoldLosses", std::move(done),
           [encoded = std::move(encoded)](LocalStoreInterface* store, auto reply) {
             store->SetUntoldLosses(encoded, reply);
           });
}

void AsyncLocalStore::BeginTransaction(Int64Callback done) {
  Dispatch("BeginTransaction", std::move(done),
           [](LocalStoreInterface* store, auto reply) { store->BeginTransaction(reply); });
}

template <typename... Results>
std::function<void(Results...)> AsyncLocalStore::ClearingQueryCache(
    std::function<void(Results...)> done) {
  // Cleared on entry and again before the answer: a query that ran on the query thread while
  // the write ran answers from before the write, and must not stay in the cache.
  query_cache_->Clear();
  // The reply holds the cache itself, so it can clear it without reaching through the store
  // object.
  std::shared_ptr<QueryResultCache> cache = query_cache_;
  return [cache, done](Results... results) {
    cache->Clear();
    // Comes after the clear, so a query made from inside done cannot hit an old entry. Results
    // passed by value are moved on, which lets move-only ones through.
    done(std::forward<Results>(results)...);
  };
}

void AsyncLocalStore::CommitTransaction(int64_t transaction_id, StatusCallback done) {
  // Cached results are dropped at the commit; BeginTransaction and RollbackTransaction leave the
  // cache as it is.
  Dispatch("CommitTransaction", ClearingQueryCache(std::move(done)),
           [transaction_id](LocalStoreInterface* store, auto reply) {
             store->CommitTransaction(transaction_id, reply);
           });
}

void AsyncLocalStore::RollbackTransaction(int64_t transaction_id, StatusCallback done) {
  Dispatch("RollbackTransaction", std::move(done),
           [transaction_id](LocalStoreInterface* store, auto reply) {
             store->RollbackTransaction(transaction_id, reply);
           });
}

void AsyncLocalStore::GetChildren(int64_t parent_stable_id,
                                  std::function<void(Status, ItemList)> done) {
  Dispatch("GetChildren", std::move(done),
           [parent_stable_id](LocalStoreInterface* store, auto reply) {
             store->GetChildren(parent_stable_id, reply);
           });
}

void AsyncLocalStore::ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& request,
                                      ResponseCallback done) {
  // The copy keeps the active-only flag of a request that carries one.
  fenwel::ds::ActiveTeamFenwelQueryRequest copy(request);
  // A plain request makes the cast yield null and the flag is set to false. For an active-only
  // request the flag is copied explicitly. In both cases the store receives the derived type.
  auto* active = dynamic_cast<const fenwel::ds::ActiveTeamFenwelQueryRequest*>(&request);
  copy.set_active_only(active != nullptr && active->active_only());
  Dispatch("ListTeamFenwels", std::move(done),
           [copy](LocalStoreInterface* store, auto reply) { store->ListTeamFenwels(copy, reply); });
}

void AsyncLocalStore::ListTeamFenwelsById(const fenwel::ds::TeamFenwelFindByIdsRequest& request,
                                          ResponseCallback done) {
  Dispatch("ListTeamFenwelsById", std::move(done),
           [request](LocalStoreInterface* store, auto reply) {
             store->ListTeamFenwelsById(request, reply);
           });
}

void AsyncLocalStore::ListTeamFenwelIdsByMostRecentlyUsed(
    int count, std::function<void(Status, std::vector<std::pair<std::string, bool>>)> done) {
  Dispatch("ListTeamFenwelIdsByMostRecentlyUsed", std::move(done),
           [count](LocalStoreInterface* store, auto reply) {
             store->ListTeamFenwelIdsByMostRecentlyUsed(count, reply);
           });
}

void AsyncLocalStore::GetTeamFenwelCacheState(std::function<void(Status, int)> done) {
  Dispatch("GetTeamFenwelCacheState", std::move(done),
           [](LocalStoreInterface* store, auto reply) { store->GetTeamFenwelCacheState(reply); });
}

void AsyncLocalStore::GetLargestChangeId(Int64Callback done) {
  Dispatch("GetLargestChangeId", std::move(done),
           [](LocalStoreInterface* store, auto reply) { store->GetLargestChangeId(reply); });
}

void AsyncLocalStore::IncrementLocalCounter(int64_t delta, Int64Callback done) {
  Dispatch("IncrementLocalCounter", std::move(done),
           [delta](LocalStoreInterface* store, auto reply) {
             store->IncrementLocalCounter(delta, reply);
           });
}

void AsyncLocalStore::SetLargestChangeId(int64_t change_id, StatusCallback done) {
  Dispatch("SetLargestChangeId", std::move(done),
           [change_id](LocalStoreInterface* store, auto reply) {
             store->SetLargestChangeId(change_id, reply);
           });
}

// Reset, ResetFence and ResetTeamFenwels rewrite what queries return, so cached results go;
// so do the writes of the cache type, the stored queries and local properties.
void AsyncLocalStore::Reset(const StableIdSet& keep, StatusCallback done) {
  Dispatch("Reset", ClearingQueryCache(std::move(done)),
           [keep](LocalStoreInterface* store, auto reply) { store->Reset(keep, reply); });
}

void AsyncLocalStore::ResetFence(StatusCallback done) {
  Dispatch("ResetFence", ClearingQueryCache(std::move(done)),
           [](LocalStoreInterface* store, auto reply) { store->ResetFence(reply); });
}

void AsyncLocalStore::CreateIndexes(StatusCallback done) {
  // Creating and dropping indexes does not clear the query cache, unlike the resets above and the
  // query writes below.
  Dispatch("CreateIndexes", std::move(done),
           [](LocalStoreInterface* store, auto reply) { store->CreateIndexes(reply); });
}

void AsyncLocalStore::DropIndexes(StatusCallback done) {
  Dispatch("DropIndexes", std::move(done),
           [](LocalStoreInterface* store, auto reply) { store->DropIndexes(reply); });
}

void AsyncLocalStore::StoreQuery(const fenwel::ds::ItemQueryRequest& request, bool complete,
                                 int size, StatusCallback done) {
  Dispatch("StoreQuery", ClearingQueryCache(std::move(done)),
           [request, complete, size](LocalStoreInterface* store, auto reply) {
             store->StoreQuery(request, complete, size, reply);
           });
}

void AsyncLocalStore::DeleteLocalItemProperties(const std::string& item_id, StatusCallback done) {
  Dispatch("DeleteLocalItemProperties", ClearingQueryCache(std::move(done)),
           [item_id](LocalStoreInterface* store, auto reply) {
             store->DeleteLocalItemProperties(item_id, reply);
           });
}

void AsyncLocalStore::UpdateIdsInQueries(const std::string& old_id, const std::string& new_id,
                                         StatusCallback done) {
  Dispatch("UpdateIdsInQueries", ClearingQueryCache(std::move(done)),
           [old_id, new_id](LocalStoreInterface* store, auto reply) {
             store->UpdateIdsInQueries(old_id, new_id, reply);
           });
}

void AsyncLocalStore::SetCacheType(CachedCorpusType type, StatusCallback done) {
  Dispatch("SetCacheType", ClearingQueryCache(std::move(done)),
           [type](LocalStoreInterface* store, auto reply) { store->SetCacheType(type, reply); });
}

void AsyncLocalStore::GetRootId(std::function<void(Status, const std::string&)> done) {
  Dispatch("GetRootId", std::move(done),
           [](LocalStoreInterface* store, auto reply) { store->GetRootId(reply); });
}

void AsyncLocalStore::SetRootId(const std::string& root_id, StatusCallback done) {
  Dispatch("SetRootId", std::move(done),
           [root_id](LocalStoreInterface* store, auto reply) { store->SetRootId(root_id, reply); });
}

void AsyncLocalStore::GetItemIds(
    const std::vector<int64_t>& stable_ids,
    std::function<void(Status, std::unordered_map<int64_t, std::string>)> done) {
  Dispatch("GetItemIds", std::move(done), [stable_ids](LocalStoreInterface* store, auto reply) {
    store->GetItemIds(stable_ids, reply);
  });
}

void AsyncLocalStore::TakePrefetchedCloudIds(
    int count, std::function<void(Status, std::vector<std::string>)> done) {
  Dispatch("TakePrefetchedCloudIds", std::move(done),
           [count](LocalStoreInterface* store, auto reply) {
             store->TakePrefetchedCloudIds(count, reply);
           });
}

void AsyncLocalStore::GetMissingPinnedItemIds(
    std::function<void(Status, std::set<std::string>)> done) {
  Dispatch("GetMissingPinnedItemIds", std::move(done),
           [](LocalStoreInterface* store, auto reply) { store->GetMissingPinnedItemIds(reply); });
}

void AsyncLocalStore::TakePermanentlyDeletedItems(OwnedItemsCallback done) {
  Dispatch(
      "TakePermanentlyDeletedItems", std::move(done),
      [](LocalStoreInterface* store, auto reply) { store->TakePermanentlyDeletedItems(reply); });
}

void AsyncLocalStore::MarkStableIdAsLocal(int64_t stable_id, bool mark, StatusCallback done) {
  Dispatch("MarkStableIdAsLocal", std::move(done),
           [stable_id, mark](LocalStoreInterface* store, auto reply) {
             store->MarkStableIdAsLocal(stable_id, mark, reply);
           });
}

void AsyncLocalStore::ResetTeamFenwels(const TeamFenwelIdSet& team_fenwel_ids,
                                       bool report_removed_items, const StableIdSet& keep,
                                       OwnedItemsCallback done) {
  // The removed items pass through the clearing wrapper on their way to done, so the cache is
  // already empty when the caller handles them.
  Dispatch("ResetTeamFenwels", ClearingQueryCache(std::move(done)),
           [team_fenwel_ids, report_removed_items, keep](LocalStoreInterface* store, auto reply) {
             store->ResetTeamFenwels(team_fenwel_ids, report_removed_items, keep, reply);
           });
}

void AsyncLocalStore::PersistPrefetchedCloudIds(std::vector<std::string> cloud_ids,
                                                StatusCallback done) {
  // The lambda is mutable because it gives its captured vector away to the store, which means it
  // can do its work only once; Dispatch calls it a single time. MergeStableIdsIntoCloudChanges and
  // MergeStableIds work the same way.
  Dispatch("PersistPrefetchedCloudIds", std::move(done),
           [cloud_ids = std::move(cloud_ids)](LocalStoreInterface* store, auto reply) mutable {
             store->PersistPrefetchedCloudIds(std::move(cloud_ids), reply);
           });
}

void AsyncLocalStore::PersistStableIdToItemIdMappings(
    const std::unordered_map<int64_t, std::string>& mappings, StatusCallback done) {
  Dispatch("PersistStableIdToItemIdMappings", std::move(done),
           [mappings](LocalStoreInterface* store, auto reply) {
             store->PersistStableIdToItemIdMappings(mappings, reply);
           });
}

void AsyncLocalStore::MergeStableIdsIntoCloudChanges(
    ChangeQueue changes, std::function<void(Status, ChangeQueue)> done) {
  Dispatch("MergeStableIdsIntoCloudChanges", std::move(done),
           [changes = std::move(changes)](LocalStoreInterface* store, auto reply) mutable {
             store->MergeStableIdsIntoCloudChanges(std::move(changes), reply);
           });
}

void AsyncLocalStore::MergeStableIds(std::vector<std::string> item_ids,
                                     std::function<void(Status, std::vector<int64_t>)> done) {
  Dispatch("MergeStableIds", std::move(done),
           [item_ids = std::move(item_ids)](LocalStoreInterface* store, auto reply) mutable {
             store->MergeStableIds(std::move(item_ids), reply);
           });
}

void AsyncLocalStore::LoadOperationQueue(std::function<void(Status, OperationList)> done) {
  Dispatch("LoadOperationQueue", std::move(done),
           [](LocalStoreInterface* store, auto reply) { store->LoadOperationQueue(reply); });
}

// ---------------------------------------------------------------------------------------------
// Queries

void AsyncLocalStore::Query(int page_size, const fenwel::ds::ItemQueryRequest& request,
                            QueryPageCallback done) {
  // A cached answer is delivered before Query returns, whatever the page size, so callers must be
  // ready for done to run inside the call. The cache asserts its construction thread, which makes
  // that a condition for Query too.
  SharedResponse cached;
  if (query_cache_->Get(request, &cached)) {
    done(std::make_shared<CachedLocalQueryPage>(request, std::move(cached)));
    return;
  }
  // A page size of 50 could yield part of the result, and the cache key does not include the page
  // size, so only full-page queries are stored.
  const bool cache = page_size == kFullPage;
  // Read before the query starts. A write that clears the cache while the query runs then makes
  // the later Store a no-op.
  const uint64_t generation = query_cache_->generation();
  // These lookups run on the calling thread through the second connection, without a hop to a
  // store thread. Without that connection they take the threaded path like other queries.
  if (sync_store_ && QueryResultCache::IsFirstClass(request)) {
    std::shared_ptr<QueryResultCache> query_cache = query_cache_;
    fenwel::ds::ItemQueryRequest query = request;
    sync_store_->Query(
        page_size, request,
        [query_cache, query, cache, generation, done](std::shared_ptr<LocalQueryPage> page) {
          if (!page) return;
          // Fetched before done takes the page, so that the cache can hold the response as well.
          SharedResponse response = page->GetSharedResponse();
          // Only a whole, successful result may answer later queries.
          if (cache && response && IsSuccess(*response))
            query_cache->Store(query, response, generation);
          // Runs after the store step, so a repeat of the same query from inside done can already
          // be answered from the cache.
          done(std::move(page));
        });
    return;
  }
  const Location where("Query", kLogPath, __LINE__);
  QueryPageCallback wrapped = callback_factory_.Wrap(where, std::move(done), true);
  // Thread and store are chosen as a pair: the query thread works on its own clone, and without
  // that thread the main store and its thread serve queries.
  Thread* thread = query_thread_ ? query_thread_.get() : thread_.get();
  std::shared_ptr<LocalStoreInterface> store = query_thread_ ? query_store_ : store_;
  if (thread == nullptr) {
    BRANNIC_LOG(ERROR, "No store thread: not initialized.");
    return;
  }
  std::weak_ptr<AsyncLocalStoreBase> weak = weak_from_this();
  std::shared_ptr<QueryResultCache> query_cache = query_cache_;
  // Passed on to the page, since later work on the store's page has to return to the thread that
  // produced it.
  std::shared_ptr<TaskRunner> store_runner = thread->task_runner();
  std::shared_ptr<TaskRunner> reply_runner = reply_runner_;
  fenwel::ds::ItemQueryRequest query = request;
  auto on_page = [weak, cache, query, query_cache, store_runner, reply_runner, generation,
                  wrapped](std::shared_ptr<LocalQueryPage> page) {
    // Runs on the reply runner. If the AsyncLocalStore has gone in the meantime the page is
    // dropped and done is not called.
    if (weak.expired()) return;
    AsyncLocalQueryPage::StoreFunction store_function = [cache, query, query_cache,
                                                         generation](SharedResponse response) {
      // Carries the generation from the start of the query, however many hops lie between, so a
      // clear at any point on the way still blocks the entry.
      if (cache) query_cache->Store(query, std::move(response), generation);
    };
    AsyncLocalQueryPage::Create(reply_runner, store_runner, std::move(page), query,
                                std::move(store_function), cache, wrapped);
  };
  // A threaded query makes four hops: to the store thread to run, back with the store's page, to
  // the store thread again for the response in Create, and back with the finished page.
  thread->PostTask(where, [store, page_size, query, reply_runner, on_page, where]() {
    store->Query(page_size, query,
                 [reply_runner, on_page, where](std::shared_ptr<LocalQueryPage> page) {
                   reply_runner->PostTask(where, [on_page, page]() { on_page(page); });
                 });
  });
}

void AsyncLocalStore::QueryByIds(const fenwel::ds::FindByIdsRequest& request,
                                 ResponseCallback done) {
  // Stable ids count only when there are no item ids: 0 ids and 120 stable ids give 120, while 3
  // ids and 120 stable ids give 3.
  const int count = request.id_size() != 0 ? request.id_size() : request.stable_id_size();
  // Up to 99 ids are looked up on the calling thread through the second connection, and done then
  // gets the response without a post by this class. From 100 on, or without that connection, the
  // lookup goes to a store thread.
  if (count < 100 && sync_store_) {
    sync_store_->QueryByIds(
        request, [done](std::unique_ptr<fenwel::ds::ItemQueryResponse> r) { done(std::move(r)); });
    return;
  }
  // The same pairing as in Query: the query thread goes with its clone, the main thread with the
  // main store.
  Thread* thread = query_thread_ ? query_thread_.get() : thread_.get();
  std::shared_ptr<LocalStoreInterface> store = query_thread_ ? query_store_ : store_;
  Dispatch(
      "QueryByIds", std::move(done),
      [request](LocalStoreInterface* target, auto reply) { target->QueryByIds(request, reply); },
      store, thread);
}

void AsyncLocalStore::QueryInFence(const fenwel::ds::ItemQueryRequest& request,
                                   std::function<void(bool)> done) {
  // Prefers the second connection on the calling thread. The fallback is the main store's thread,
  // even when a query thread exists.
  if (sync_store_) {
    sync_store_->QueryInFence(request, done);
    return;
  }
  Dispatch("QueryInFence", std::move(done), [request](LocalStoreInterface* store, auto reply) {
    store->QueryInFence(request, reply);
  });
}

// ---------------------------------------------------------------------------------------------
// Synchronous accessors

#define ACCESSOR_CHECK(name)                                                \
  do {                                                                      \
    static const Location accessor_location(#name, kLogPath, __LINE__);     \
    thread_checker_.AssertNotCalledOnConstructionThread(accessor_location); \
  } while (0)

// This and the following accessors call the main store on the caller's thread and return when it
// is done, so the check refuses the construction thread, which would block. They expect store_ to
// be set, which holds until Shutdown.
Status AsyncLocalStore::GetItem(const std::string& item_id, fenwel::ds::Item* item) {
  ACCESSOR_CHECK(GetItem);
  return store_->GetItem(item_id, item);
}
Status AsyncLocalStore::GetItemByStableId(int64_t stable_id, fenwel::ds::Item* item) {
  ACCESSOR_CHECK(GetItemByStableId);
  return store_->GetItemByStableId(stable_id, item);
}
Status AsyncLocalStore::FindStoredStableIds(const std::vector<int64_t>& stable_ids,
                                            StableIdSet* stored) {
  ACCESSOR_CHECK(FindStoredStableIds);
  return store_->FindStoredStableIds(stable_ids, stored);
}
// The waiting form of GetRootId, for code already running off the construction thread.
Status AsyncLocalStore::GetRootIdSync(std::string* root_id) {
  ACCESSOR_CHECK(GetRootIdSync);
  return store_->GetRootIdSync(root_id);
}
Status AsyncLocalStore::SetTeamFenwelsCacheState(int state) {
  ACCESSOR_CHECK(SetTeamFenwelsCacheState);
  return store_->SetTeamFenwelsCacheState(state);
}
Status AsyncLocalStore::GetStableId(const std::string& item_id, int64_t* stable_id) {
  ACCESSOR_CHECK(GetStableId);
  return store_->GetStableId(item_id, stable_id);
}
Status AsyncLocalStore::GetChildStableIds(int64_t stable_id, std::vector<int64_t>* out) {
  ACCESSOR_CHECK(GetChildStableIds);
  return store_->GetChildStableIds(stable_id, out);
}
Status AsyncLocalStore::GetParentStableIds(int64_t stable_id, std::vector<int64_t>* out) {
  ACCESSOR_CHECK(GetParentStableIds);
  return store_->GetParentStableIds(stable_id, out);
}
Status AsyncLocalStore::GetFolderParentMap(std::unordered_map<int64_t, std::vector<int64_t>>* out) {
  ACCESSOR_CHECK(GetFolderParentMap);
  return store_->GetFolderParentMap(out);
}
Status AsyncLocalStore::MergeLocalProperties(fenwel::ds::Item* item) {
  ACCESSOR_CHECK(MergeLocalProperties);
  return store_->MergeLocalProperties(item);
}
// The caller owns the returned property. There is no Status here, so the pointer is the only
// result to test.
std::unique_ptr<fenwel::ds::LocalOnlyProperty> AsyncLocalStore::GetLocalProperty(
    const std::string& item_id, const std::string& key) {
  ACCESSOR_CHECK(GetLocalProperty);
  return store_->GetLocalProperty(item_id, key);
}
// Does not clear the query cache, and could not from here, because Clear asserts the construction
// thread. CommitTransaction is what clears it.
Status AsyncLocalStore::PersistItem(fenwel::ds::Item* item, const PersistItemOptions& options) {
  ACCESSOR_CHECK(PersistItem);
  return store_->PersistItem(item, options);
}
Status AsyncLocalStore::GetTeamFenwels(const std::vector<std::string>& ids, OwnedItemList* out) {
  ACCESSOR_CHECK(GetTeamFenwels);
  return store_->GetTeamFenwels(ids, out);
}
Status AsyncLocalStore::GetTeamFenwelByStableId(int64_t stable_id, fenwel::ds::Item* item) {
  ACCESSOR_CHECK(GetTeamFenwelByStableId);
  return store_->GetTeamFenwelByStableId(stable_id, item);
}
Status AsyncLocalStore::GetAllTeamFenwels(OwnedItemList* out) {
  ACCESSOR_CHECK(GetAllTeamFenwels);
  return store_->GetAllTeamFenwels(out);
}
Status AsyncLocalStore::CheckLocalTeamFenwelNameExists(const std::string& own_id,
                                                       const std::string& title, bool exact,
                                                       bool* exists) {
  ACCESSOR_CHECK(CheckLocalTeamFenwelNameExists);
  return store_->CheckLocalTeamFenwelNameExists(own_id, title, exact, exists);
}
// The outcome is in the returned response and not in a Status as with the neighbouring calls.
fenwel::ds::MutateItemResponse AsyncLocalStore::DeleteItem(const MutateItemRequest& request) {
  ACCESSOR_CHECK(DeleteItem);
  return store_->DeleteItem(request);
}
// Takes ownership for good: the caller no longer has the operation, even when the returned Status
// is a failure.
Status AsyncLocalStore::PersistOperation(std::unique_ptr<Operation> operation) {
  ACCESSOR_CHECK(PersistOperation);
  return store_->PersistOperation(std::move(operation));
}
Status AsyncLocalStore::DeleteOperation(int64_t operation_id) {
  ACCESSOR_CHECK(DeleteOperation);
  return store_->DeleteOperation(operation_id);
}
Status AsyncLocalStore::CheckLocalFileNameExists(int64_t own_stable_id,
                                                 const std::string& local_title,
                                                 const std::vector<int64_t>& parent_stable_ids,
                                                 bool* exists) {
  ACCESSOR_CHECK(CheckLocalFileNameExists);
  return store_->CheckLocalFileNameExists(own_stable_id, local_title, parent_stable_ids, exists);
}
Status AsyncLocalStore::GetAllLocalTitlesByParent(LocalTitlesByParent* out) {
  ACCESSOR_CHECK(GetAllLocalTitlesByParent);
  return store_->GetAllLocalTitlesByParent(out);
}

#undef ACCESSOR_CHECK

// ---------------------------------------------------------------------------------------------
// Pages

void AsyncLocalQueryPage::Create(std::shared_ptr<TaskRunner> reply_runner,
                                 std::shared_ptr<TaskRunner> store_runner,
                                 std::shared_ptr<LocalQueryPage> store_page,
                                 const fenwel::ds::ItemQueryRequest& query,
                                 StoreFunction store_function, bool cache, QueryPageCallback done) {
  const Location where("Create", kLogPath, __LINE__);
  // State for the two tasks below. It is shared because the response is move-only and both tasks
  // need it. The second task is posted at the end of the first, after its last write, so the
  // fields need no lock.
  struct Carry {
    std::shared_ptr<TaskRunner> reply_runner;
    std::shared_ptr<TaskRunner> store_runner;
    std::shared_ptr<LocalQueryPage> store_page;
    fenwel::ds::ItemQueryRequest query;
    StoreFunction store_function;
    bool cache;
    QueryPageCallback done;
    std::unique_ptr<fenwel::ds::ItemQueryResponse> response;
  };
  auto carry =
      std::make_shared<Carry>(Carry{reply_runner, store_runner, std::move(store_page), query,
                                    std::move(store_function), cache, std::move(done), nullptr});
  store_runner->PostTask(where, [carry]() {
    // On the store thread. The request held by the store's page replaces the one passed in, so the
    // new page's Query() reports the former.
    carry->query = carry->store_page->Query();
    // Takes the response out of the store's page; that page itself is kept, because the next page
    // and the caching info come from it.
    carry->response = carry->store_page->ReleaseResponsePtr();
    carry->reply_runner->PostTask(Location("operator()", kLogPath, __LINE__), [carry]() {
      SharedResponse shared;
      // A full, successful result becomes a shared response, held by the cache and the new page
      // together. In other cases the page gets sole ownership and no copy is made.
      if (carry->cache && carry->response && IsSuccess(*carry->response)) {
        // The move leaves carry->response empty, so the constructor below receives the response in
        // one form or the other, not in both.
        shared = SharedResponse(std::move(carry->response));
        carry->store_function(shared);
      }
      // Built here on the reply runner because the page's thread checker binds it to the thread
      // that constructs it, and that is where callers use it.
      auto page = std::make_shared<AsyncLocalQueryPage>(
          carry->reply_runner, carry->store_runner, carry->store_page, carry->query,
          std::move(carry->response), std::move(shared));
      carry->done(std::move(page));
    });
  });
}

// At most one of `response` and `shared_response` is expected to be set; both are empty when the
// store's page had no response.
AsyncLocalQueryPage::AsyncLocalQueryPage(std::shared_ptr<TaskRunner> reply_runner,
                                         std::shared_ptr<TaskRunner> store_runner,
                                         std::shared_ptr<LocalQueryPage> store_page,
                                         fenwel::ds::ItemQueryRequest query,
                                         std::unique_ptr<fenwel::ds::ItemQueryResponse> response,
                                         SharedResponse shared_response)
    : reply_runner_(std::move(reply_runner)),
      store_runner_(std::move(store_runner)),
      store_page_(std::move(store_page)),
      query_(std::move(query)),
      response_(std::move(response)),
      shared_response_(std::move(shared_response)) {}

const fenwel::ds::ItemQueryResponse* AsyncLocalQueryPage::QueryResponse() const {
  thread_checker_.AssertCalledOnConstructionThread(Location("QueryResponse", kLogPath, __LINE__));
  // Null when neither form is present, which is also the case after an owned response has been
  // released. The page keeps ownership, so the pointer must not outlive it.
  return shared_response_ ? shared_response_.get() : response_.get();
}

std::unique_ptr<fenwel::ds::ItemQueryResponse> AsyncLocalQueryPage::ReleaseResponsePtr() {
  thread_checker_.AssertCalledOnConstructionThread(
      Location("ReleaseResponsePtr", kLogPath, __LINE__));
  // A shared response may also be in the cache, so the caller gets a copy and the shared one
  // stays; another call makes another copy. An owned response is moved out, and a second call then
  // returns null.
  if (!response_ && shared_response_)
    response_ = std::make_unique<fenwel::ds::ItemQueryResponse>(*shared_response_);
  return std::move(response_);
}

SharedResponse AsyncLocalQueryPage::GetSharedResponse() {
  // Turns an owned response into a shared one on first use. Later calls return the same object,
  // and a later ReleaseResponsePtr copies it. Empty if the page has no response or it was already
  // released.
  if (!shared_response_ && response_) shared_response_ = SharedResponse(std::move(response_));
  return shared_response_;
}

const fenwel::ds::ItemQueryRequest& AsyncLocalQueryPage::Query() const {
  thread_checker_.AssertCalledOnConstructionThread(Location("Query", kLogPath, __LINE__));
  return query_;
}

void AsyncLocalQueryPage::SetPageSize(int page_size) {
  thread_checker_.AssertCalledOnConstructionThread(Location("SetPageSize", kLogPath, __LINE__));
  // The task holds the store's page itself, so the new size still reaches it if this object is
  // destroyed first.
  std::shared_ptr<LocalQueryPage> store_page = store_page_;
  store_runner_->PostTask(Location("SetPageSize", kLogPath, __LINE__),
                          [store_page, page_size]() { store_page->SetPageSize(page_size); });
}

void AsyncLocalQueryPage::GetNextQueryPage(QueryPageCallback done) {
  thread_checker_.AssertCalledOnConstructionThread(
      Location("GetNextQueryPage", kLogPath, __LINE__));
  const Location where("GetNextQueryPage", kLogPath, __LINE__);
  // The caller must keep this page until the next one arrives: if it is gone when the reply
  // reaches the reply runner, done is not called.
  std::weak_ptr<QueryPageBase> weak = weak_from_this();
  std::shared_ptr<TaskRunner> reply_runner = reply_runner_;
  std::shared_ptr<TaskRunner> store_runner = store_runner_;
  auto on_next = [weak, reply_runner, store_runner, done](std::shared_ptr<LocalQueryPage> next) {
    if (weak.expired()) return;
    // No next page goes on as an empty reference.
    if (!next) {
      done(nullptr);
      return;
    }
    fenwel::ds::ItemQueryRequest query = next->Query();
    // Following pages are parts of a result, so they are created with cache off and an empty store
    // function. Create then fetches their response on the store thread, as for the first page.
    Create(
        reply_runner, store_runner, std::move(next), query, [](SharedResponse) {}, false, done);
  };
  std::shared_ptr<LocalQueryPage> store_page = store_page_;
  // Asks the store's page on its own thread. The answer crosses back to the reply runner before
  // on_next looks at the weak reference.
  store_runner_->PostTask(where, [store_page, reply_runner, on_next, where]() {
    store_page->GetNextQueryPage(
        [reply_runner, on_next, where](std::shared_ptr<LocalQueryPage> next) {
          reply_runner->PostTask(where, [on_next, next]() { on_next(next); });
        });
  });
}

void AsyncLocalQueryPage::GetCachingInfo(std::function<void(CachingInfo)> done) {
  thread_checker_.AssertCalledOnConstructionThread(Location("GetCachingInfo", kLogPath, __LINE__));
  const Location where("GetCachingInfo", kLogPath, __LINE__);
  // As with GetNextQueryPage, the answer is dropped without calling done if this page has been
  // destroyed by then.
  std::weak_ptr<QueryPageBase> weak = weak_from_this();
  std::shared_ptr<TaskRunner> reply_runner = reply_runner_;
  std::shared_ptr<LocalQueryPage> store_page = store_page_;
  store_runner_->PostTask(where, [store_page, reply_runner, weak, done, where]() {
    store_page->GetCachingInfo([reply_runner, weak, done, where](CachingInfo info) {
      // The info is copied into the task, so nothing on the store thread is read when done runs.
      reply_runner->PostTask(where, [weak, done, info]() {
        if (!weak.expired()) done(info);
      });
    });
  });
}

}  // namespace brannic
