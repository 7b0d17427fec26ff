// The front of the local store: every asynchronous operation runs on the worker thread
// "AsyncLocalStore" against the wrapped store and answers on the creator's task runner, at most
// once and never after destruction. Queries may run inline on a synchronous clone, on the thread
// "AsyncLocalStore Query" against a query clone, or answer from a small cache of full results.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/execution_context.h"
#include "client/base/thread.h"
#include "client/base/thread_checker.h"
#include "client/common/safe_callback_factory.h"
#include "client/common/sqlite_local_store.h"

namespace brannic {

using SharedResponse = std::shared_ptr<const fenwel::ds::ItemQueryResponse>;

// Results of local queries by their serialized request; owned by the construction thread.
class FILESYNC_EXPORT QueryResultCache {
 public:
  static constexpr size_t kFirstCapacity = 16;
  // Queries that are not first class all share this one slot, so storing a second one with another
  // key pushes the first out.
  static constexpr size_t kSecondCapacity = 1;

  // There is no way back to disabled. Until this is called a Store leaves nothing behind, so
  // lookups miss.
  void Enable() { enabled_ = true; }
  bool enabled() const { return enabled_; }
  // Returns whether there was a hit. A hit also counts as use: the entry becomes the most recent
  // of its class and is evicted last.
  bool Get(const fenwel::ds::ItemQueryRequest& query, SharedResponse* result);
  // Keeps `result` unless the cache was cleared since `generation` was read: an answer read
  // before a write that made it stale never lands after the write's clear.
  void Store(const fenwel::ds::ItemQueryRequest& query, SharedResponse result, uint64_t generation);
  // Has to move the generation on even when both lists are already empty: a query may be under way
  // whose answer is not stored yet, and the changed number is what keeps that answer out.
  void Clear();
  // Read this when a query is entered and hand the same number to Store with the answer. Read at
  // Store time instead, it would match every time and let a stale answer in.
  uint64_t generation() const { return generation_; }
  // Lookups by id or by one exact title go to the larger cache.
  static bool IsFirstClass(const fenwel::ds::ItemQueryRequest& query);
  size_t size() const { return first_.size() + second_.size(); }

 private:
  // The list holds the entries in order of use and the map finds an entry by key. The map can keep
  // list iterators because they stay valid while other nodes are inserted, erased or spliced.
  class Lru {
   public:
    explicit Lru(size_t capacity) : capacity_(capacity) {}
    bool Get(const std::string& key, SharedResponse* result);
    void Store(const std::string& key, SharedResponse result);
    void Clear() {
      // Both containers go together: a map left behind would hold iterators into freed nodes.
      map_.clear();
      list_.clear();
    }
    size_t size() const { return list_.size(); }

   private:
    using Entry = std::pair<std::string, SharedResponse>;
    size_t capacity_;
    std::list<Entry> list_;  // most recently used first
    // One element for each list node, under the same string as the node's `first`. The key is kept
    // in the node too, so that dropping the last node can also find its map element.
    std::unordered_map<std::string, std::list<Entry>::iterator> map_;
  };

  bool enabled_ = false;
  uint64_t generation_ = 0;
  // The cache has no lock; it relies on staying on one thread.
  ThreadChecker thread_checker_;
  Lru first_{kFirstCapacity};
  Lru second_{kSecondCapacity};
};

// shared_from_this() returns a pointer to this base, so a derived class has to cast it to reach
// its own members. It needs an owning shared_ptr, so it is of no use inside a constructor or
// destructor.
class FILESYNC_EXPORT AsyncLocalStoreBase
    : public std::enable_shared_from_this<AsyncLocalStoreBase> {
 public:
  virtual ~AsyncLocalStoreBase() = default;
};

// Expected order: construct, Initialize, operations, Shutdown, release, on the construction thread
// unless a method says otherwise. Operations with a callback are registered in callback_factory_
// and answered later; the accessors that return a Status go to the main store on the calling
// thread and block it.
class FILESYNC_EXPORT AsyncLocalStore : public AsyncLocalStoreBase, public LocalStoreInterface {
 public:
  // Always made by std::make_shared; starts no thread and touches no store.
  AsyncLocalStore(std::shared_ptr<TaskRunner> reply_runner,
                  std::shared_ptr<LocalStoreInterface> store, ExecutionContextPool* pool,
                  TraceRecorder* trace_recorder);
  // Callbacks that are still parked are destroyed without being called, which frees whatever they
  // captured.
  ~AsyncLocalStore() override;

  // The main store comes first and the clones after it, each taking one request id. If the main
  // store fails, `done` gets its status and the clones are not initialized.
  void Initialize(const options::InitializeOptions& options,
                  const std::set<fenwel::ds::ItemFieldSelector>& default_fields,
                  const PlatformDelegateHolder* platform_delegate, int64_t minimum_counter,
                  StatusCallback done) override;
  // Ignored, as this object is itself the parent that a clone reports to.
  void SetParentStore(LocalStoreInterface* /*parent*/) override {}
  // Runs what was entered before, then the stores' Shutdown; joins the threads.
  void Shutdown() override;
  // The front cannot be cloned, so a caller holding a LocalStoreInterface must be ready for null.
  std::shared_ptr<LocalStoreInterface> Clone() override { return nullptr; }
  void GetFeatureSwitches(
      std::function<void(Status, const fenwel::ds::UserPrefList&)> done) override;
  void GetLocalCorpusSize(Int64Callback done) override;
  void SetFeatureSwitches(const fenwel::ds::UserPrefList& switches, StatusCallback done) override;
  void GetAccount(std::function<void(Status, const fenwel::ds::Account&)> done) override;
  void SetAccount(const fenwel::ds::Account& account, StatusCallback done) override;
  void GetUntoldLosses(std::function<void(Status, std::string)> done) override;
  void SetUntoldLosses(std::string encoded, StatusCallback done) override;
  void BeginTransaction(Int64Callback done) override;
  // The query cache is emptied on entry and again before `done` runs, because a query answered
  // while the commit is pending can fill it in between.
  void CommitTransaction(int64_t transaction_id, StatusCallback done) override;
  // Leaves cached results in place, unlike a commit.
  void RollbackTransaction(int64_t transaction_id, StatusCallback done) override;
  void GetChildren(int64_t parent_stable_id, std::function<void(Status, ItemList)> done) override;
  // `request` may be a derived request seen through its base, such as one with an active-only
  // flag. Copying just the base part on the way to the worker would lose that flag.
  void ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& request,
                       ResponseCallback done) override;
  void ListTeamFenwelsById(const fenwel::ds::TeamFenwelFindByIdsRequest& request,
                           ResponseCallback done) override;
  void ListTeamFenwelIdsByMostRecentlyUsed(
      int count,
      std::function<void(Status, std::vector<std::pair<std::string, bool>>)> done) override;
  void GetTeamFenwelCacheState(std::function<void(Status, int)> done) override;
  // With a cached result or an inline run, `done` is called before Query returns, so callers must
  // be ready for that re-entry. Only a successful answer to a request with no effective page limit
  // is cached.
  void Query(int page_size, const fenwel::ds::ItemQueryRequest& request,
             QueryPageCallback done) override;
  // With a synchronous clone, fewer than 100 ids are answered before the call returns: 99 run
  // inline, 100 are posted.
  void QueryByIds(const fenwel::ds::FindByIdsRequest& request, ResponseCallback done) override;
  void QueryInFence(const fenwel::ds::ItemQueryRequest& request,
                    std::function<void(bool)> done) override;
  void GetLargestChangeId(Int64Callback done) override;
  void IncrementLocalCounter(int64_t delta, Int64Callback done) override;
  void SetLargestChangeId(int64_t change_id, StatusCallback done) override;
  // Clears the query cache on entry as well as before the answer, as ResetFence does.
  void Reset(const StableIdSet& keep, StatusCallback done) override;
  void ResetFence(StatusCallback done) override;
  void CreateIndexes(StatusCallback done) override;
  void DropIndexes(StatusCallback done) override;
  void StoreQuery(const fenwel::ds::ItemQueryRequest& request, bool complete, int size,
                  StatusCallback done) override;
  void DeleteLocalItemProperties(const std::string& item_id, StatusCallback done) override;
  void UpdateIdsInQueries(const std::string& old_id, const std::string& new_id,
                          StatusCallback done) override;
  void SetCacheType(CachedCorpusType type, StatusCallback done) override;
  void GetRootId(std::function<void(Status, const std::string&)> done) override;
  void SetRootId(const std::string& root_id, StatusCallback done) override;
  void GetItemIds(
      const std::vector<int64_t>& stable_ids,
      std::function<void(Status, std::unordered_map<int64_t, std::string>)> done) override;
  // Removes what it hands out, so a later call cannot return the same id. It may give fewer than
  // `count`: with three stored, asking for 2 and then 5 yields 2 and 1.
  void TakePrefetchedCloudIds(int count,
                              std::function<void(Status, std::vector<std::string>)> done) override;
  void GetMissingPinnedItemIds(std::function<void(Status, std::set<std::string>)> done) override;
  void TakePermanentlyDeletedItems(OwnedItemsCallback done) override;
  void MarkStableIdAsLocal(int64_t stable_id, bool mark, StatusCallback done) override;
  void ResetTeamFenwels(const TeamFenwelIdSet& team_fenwel_ids, bool report_removed_items,
                        const StableIdSet& keep, OwnedItemsCallback done) override;
  // May be entered on any thread; hops to the reply runner first.
  void UpdateTeamFenwelProperties(const TeamFenwelIdSet& team_fenwel_ids,
                                  const std::vector<fenwel::ds::LocalOnlyProperty>& properties,
                                  StatusCallback done) override;
  void PersistPrefetchedCloudIds(std::vector<std::string> cloud_ids, StatusCallback done) override;
  void PersistStableIdToItemIdMappings(const std::unordered_map<int64_t, std::string>& mappings,
                                       StatusCallback done) override;
  void MergeStableIdsIntoCloudChanges(ChangeQueue changes,
                                      std::function<void(Status, ChangeQueue)> done) override;
  void MergeStableIds(std::vector<std::string> item_ids,
                      std::function<void(Status, std::vector<int64_t>)> done) override;
  void LoadOperationQueue(std::function<void(Status, OperationList)> done) override;
  // The closure takes its turn among the operations already entered on the worker thread. This is
  // the place from which to call the direct accessors.
  void ScheduleWork(const Location& location, std::function<void()> closure) override;

  // Direct accessors of the main store, meant for tasks on the worker thread.
  Status GetItem(const std::string& item_id, fenwel::ds::Item* item) override;
  Status GetItemByStableId(int64_t stable_id, fenwel::ds::Item* item) override;
  Status FindStoredStableIds(const std::vector<int64_t>& stable_ids, StableIdSet* stored) override;
  // GetRootId goes through the worker and answers by callback; this one fills `root_id` before it
  // returns.
  Status GetRootIdSync(std::string* root_id) override;
  Status SetTeamFenwelsCacheState(int state) override;
  Status GetStableId(const std::string& item_id, int64_t* stable_id) override;
  Status GetChildStableIds(int64_t stable_id, std::vector<int64_t>* out) override;
  Status GetParentStableIds(int64_t stable_id, std::vector<int64_t>* out) override;
  Status GetFolderParentMap(std::unordered_map<int64_t, std::vector<int64_t>>* out) override;
  Status MergeLocalProperties(fenwel::ds::Item* item) override;
  std::unique_ptr<fenwel::ds::LocalOnlyProperty> GetLocalProperty(const std::string& item_id,
                                                                  const std::string& key) override;
  Status PersistItem(fenwel::ds::Item* item, const PersistItemOptions& options) override;
  Status GetTeamFenwels(const std::vector<std::string>& ids, OwnedItemList* out) override;
  Status GetTeamFenwelByStableId(int64_t stable_id, fenwel::ds::Item* item) override;
  Status GetAllTeamFenwels(OwnedItemList* out) override;
  Status CheckLocalTeamFenwelNameExists(const std::string& own_id, const std::string& title,
                                        bool exact, bool* exists) override;
  fenwel::ds::MutateItemResponse DeleteItem(const MutateItemRequest& request) override;
  Status PersistOperation(std::unique_ptr<Operation> operation) override;
  Status DeleteOperation(int64_t operation_id) override;
  Status CheckLocalFileNameExists(int64_t own_stable_id, const std::string& local_title,
                                  const std::vector<int64_t>& parent_stable_ids,
                                  bool* exists) override;
  Status GetAllLocalTitlesByParent(LocalTitlesByParent* out) override;

  // Empties the query cache; the facade calls it when it posts a write of its own.
  void ClearQueryCache() { query_cache_->Clear(); }
  const QueryResultCache& query_cache() const { return *query_cache_; }
  // Goes up by one with each registered callback: it reads 1 after an Initialize without clones
  // and 2 once one more operation was entered.
  uint64_t next_request_id() const { return callback_factory_.next_id(); }
  // Back to zero once all registered callbacks have been answered.
  size_t parked_callback_count() const { return callback_factory_.parked_count(); }

 private:
  struct InitArgs;

  // Wraps the answer of a write that makes cached query results stale. Requires: called on the
  // construction thread.
  template <typename... Results>
  std::function<void(Results...)> ClearingQueryCache(std::function<void(Results...)> done);
  // Registers `callback`, runs `op(store, done)` on `thread` and answers on the reply runner.
  template <typename... Results, typename Op>
  void Dispatch(const char* name, std::function<void(Results...)> callback, Op op,
                const std::shared_ptr<LocalStoreInterface>& store, Thread* thread);
  // The usual route. Sharing one store and one thread is what keeps operations in their order of
  // entry; work sent to the query thread has no such order relative to them.
  template <typename... Results, typename Op>
  void Dispatch(const char* name, std::function<void(Results...)> callback, Op op) {
    Dispatch(name, std::move(callback), std::move(op), store_, thread_.get());
  }
  void InitializeAsync(const std::shared_ptr<LocalStoreInterface>& store,
                       const std::shared_ptr<TaskRunner>& runner,
                       const std::shared_ptr<InitArgs>& args, StatusCallback resume);
  void RunInitialize(ExecutionContext* context, std::shared_ptr<InitArgs> args,
                     StatusCallback done);

  std::shared_ptr<TaskRunner> reply_runner_;
  std::shared_ptr<LocalStoreInterface> store_;
  ThreadChecker thread_checker_;
  options::InitializeOptions options_;
  // Must not be null, as ClearQueryCache and query_cache() dereference it without a check.
  std::shared_ptr<QueryResultCache> query_cache_;
  std::unique_ptr<Thread> thread_;
  std::unique_ptr<Thread> query_thread_;
  // Queried inline on the construction thread, and used when the options ask for a second store
  // connection. It adds no thread.
  std::shared_ptr<LocalStoreInterface> sync_store_;
  // Belongs to query_thread_ and reads the same database file, so it can answer while a write
  // still waits on thread_.
  std::shared_ptr<LocalStoreInterface> query_store_;
  // Not owned, so the pool has to outlive this object.
  ExecutionContextPool* execution_context_pool_;
  // Not owned, and may be null.
  TraceRecorder* trace_recorder_;
  // The last member, hence the first to be destroyed: callbacks still parked in it are released
  // before the stores and threads above go.
  SafeCallbackFactory callback_factory_;
};

// A page served by the store's thread, delivered on the reply runner.
class FILESYNC_EXPORT AsyncLocalQueryPage : public QueryPageBase, public LocalQueryPage {
 public:
  using StoreFunction = std::function<void(SharedResponse)>;

  // Takes query and response from `store_page` on its thread, then calls `done` on the reply
  // runner with the new page. Skipped when the store runner has stopped.
  static void Create(std::shared_ptr<TaskRunner> reply_runner,
                     std::shared_ptr<TaskRunner> store_runner,
                     std::shared_ptr<LocalQueryPage> store_page,
                     const fenwel::ds::ItemQueryRequest& query, StoreFunction store_function,
                     bool cache, QueryPageCallback done);

  AsyncLocalQueryPage(std::shared_ptr<TaskRunner> reply_runner,
                      std::shared_ptr<TaskRunner> store_runner,
                      std::shared_ptr<LocalQueryPage> store_page,
                      fenwel::ds::ItemQueryRequest query,
                      std::unique_ptr<fenwel::ds::ItemQueryResponse> response,
                      SharedResponse shared_response);

  // Does not depend on the held response, so paging still works after ReleaseResponsePtr has taken
  // it.
  void GetNextQueryPage(QueryPageCallback done) override;
  // Moves the owned response out: a second call returns null.
  std::unique_ptr<fenwel::ds::ItemQueryResponse> ReleaseResponsePtr() override;
  SharedResponse GetSharedResponse() override;
  const fenwel::ds::ItemQueryResponse* QueryResponse() const override;
  const fenwel::ds::ItemQueryRequest& Query() const override;
  void GetCachingInfo(std::function<void(CachingInfo)> done) override;
  void SetPageSize(int page_size) override;

 private:
  std::shared_ptr<TaskRunner> reply_runner_;
  std::shared_ptr<TaskRunner> store_runner_;
  // Lives on the store's thread and is to be used from tasks on store_runner_, while the query and
  // response below are this page's own, for use on the reply runner.
  std::shared_ptr<LocalQueryPage> store_page_;
  fenwel::ds::ItemQueryRequest query_;
  std::unique_ptr<fenwel::ds::ItemQueryResponse> response_;
  // Can be held by the cache at the same time as by this page, so nobody may alter it.
  SharedResponse shared_response_;
  ThreadChecker thread_checker_;
};

// A whole result from the cache: one page, no thread.
class FILESYNC_EXPORT CachedLocalQueryPage : public QueryPageBase, public LocalQueryPage {
 public:
  // Keeps its own copy of the query and a share of the response. `response` must not be null,
  // since ReleaseResponsePtr dereferences it.
  CachedLocalQueryPage(const fenwel::ds::ItemQueryRequest& query, SharedResponse response)
      : query_(query), response_(std::move(response)) {}
  // Null means there are no more pages. The callback runs before this returns.
  void GetNextQueryPage(QueryPageCallback done) override { done(nullptr); }
  std::unique_ptr<fenwel::ds::ItemQueryResponse> ReleaseResponsePtr() override {
    // The same object may still sit in the cache or in other pages, so each caller gets a copy to
    // own and change.
    return std::make_unique<fenwel::ds::ItemQueryResponse>(*response_);
  }
  SharedResponse GetSharedResponse() override { return response_; }
  const fenwel::ds::ItemQueryResponse* QueryResponse() const override { return response_.get(); }
  const fenwel::ds::ItemQueryRequest& Query() const override { return query_; }
  // A default CachingInfo asks for neither the query nor its items to be stored.
  void GetCachingInfo(std::function<void(CachingInfo)> done) override { done(CachingInfo()); }
  void SetPageSize(int /*page_size*/) override {}

 private:
  fenwel::ds::ItemQueryRequest query_;
  SharedResponse response_;
};

}  // namespace brannic
