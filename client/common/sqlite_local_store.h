// The local store's interface and its SQLite implementation: lifecycle (construction, clones,
// initialization with migration, shutdown), the one transaction at a time, index management,
// the local counter in its own file, store properties, item reads and writes with their stable
// ids, local properties, deletion, local queries and the fence, and the team-space facts shared
// by all clones of one store. Item-side operations live in sqlite_local_store_items.cpp.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/common/sqlite_api.h"
#include "client/common/sqlite_query_page.h"
#include "client/common/store_delegates.h"
#include "client/proto/account.pb.h"
#include "client/proto/change_listing.pb.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/item_field_selector.pb.h"
#include "client/proto/mutation.pb.h"
#include "client/proto/operation.pb.h"
#include "client/proto/query_response.pb.h"
#include "client/proto/status.pb.h"

namespace brannic {

// Status of a second transaction begin and of stored values that cannot be read.
constexpr Status kStoreStateError = static_cast<Status>(62);
constexpr int64_t kMinimumCounterForIncrement = 100;

using StatusCallback = std::function<void(Status)>;
using Int64Callback = std::function<void(Status, int64_t)>;

// Team-space facts and query store times shared by a store and its clones; each call is atomic.
class FILESYNC_EXPORT TeamFenwelCache {
 public:
  // Up to `count` (id, active) pairs, most recently used first.
  std::vector<std::pair<std::string, bool>> GetMostRecentlyUsed(size_t count);
  // Replaces the used order by the one of the listed team spaces.
  void FillFromTeamFenwels(std::unique_ptr<fenwel::ds::ItemQueryResponse> response);
  // False when the order is empty or `id` is first; else `*last_used` is one above the first.
  bool Touch(const std::string& id, int64_t* last_used);
  // Leaves the order empty, so `Touch` answers false until `FillFromTeamFenwels` has listed team
  // spaces again.
  void ClearMostRecentlyUsed();
  // An empty result means that no type is cached, which is different from holding some default
  // type. The caller then has to get the type from the database.
  std::optional<CachedCorpusType> GetCachedCacheType();
  void SetCachedCacheType(CachedCorpusType type);
  void RecordQueryStored(int64_t hash, int64_t millis);
  // The result is a plain number with no separate sign for "not recorded", so a caller must not
  // take it as proof that the query was stored.
  int64_t GetQueryStoredTime(int64_t hash);
  // Forgets the used order and the cache type; query store times stay.
  void Clear();

 private:
  // Larger last-used first, then titles ascending.
  struct UsedKeyLess {
    // Keys (200, "B"), (200, "A") and (300, "C") sort as C, A, B: 300 is the larger time, and the
    // tie at 200 falls to the title. The newest entry is therefore at begin(), and two keys are
    // equivalent when both time and title match.
    bool operator()(const std::pair<int64_t, std::string>& a,
                    const std::pair<int64_t, std::string>& b) const {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    }
  };
  // Guards the fields below, since clones of one store reach the same cache. std::mutex is not
  // recursive, so a method that holds it must not call another method that locks it.
  std::mutex mutex_;
  // The key is (last used, title) and the value is the (id, active) pair that
  // `GetMostRecentlyUsed` returns, so that method can read from the front. The id is not part of
  // the key, so finding a team space by id takes a walk over the entries. With 500 as the first
  // entry's time, `Touch` on another id gives 501, which sorts ahead of all the entries.
  std::map<std::pair<int64_t, std::string>, std::pair<std::string, bool>, UsedKeyLess>
      most_recently_used_;
  // Empty until a type is cached, and empty again after `Clear`.
  std::optional<CachedCorpusType> cache_type_;
  // Maps a query hash to the time in milliseconds at which the query was stored. It is kept apart
  // from the used order because `Clear` must not drop it.
  std::unordered_map<int64_t, int64_t> query_stored_times_;
};

// What the caller of `PersistItem` knows changed since the stored version.
struct PersistItemOptions {
  // The flags start as false, so default options claim that nothing changed. A caller that knows
  // of a change has to set its flag, because the store is told of it here.
  bool parents_changed = false;
  bool local_only_properties_changed = false;
  bool local_title_changed = false;
  bool restored = false;
};

using ItemList = std::vector<fenwel::ds::Item>;
using OwnedItemList = std::vector<std::unique_ptr<fenwel::ds::Item>>;
using ResponseCallback = std::function<void(std::unique_ptr<fenwel::ds::ItemQueryResponse>)>;
using OwnedItemsCallback = std::function<void(Status, OwnedItemList)>;
using TeamFenwelIdSet = std::unordered_set<std::string>;
using StableIdSet = std::unordered_set<int64_t>;
using ChangeQueue = std::deque<std::unique_ptr<fenwel::ds::ItemChange>>;
using OperationList = std::vector<std::unique_ptr<Operation>>;
using LocalTitlesByParent = std::unordered_map<int64_t, std::unordered_set<std::string>>;

// The local store as the engine, its tasks and the facade see it. Operations with a callback
// call it exactly once; the others (from GetItem on) return their result directly.
class FILESYNC_EXPORT LocalStoreInterface {
 public:
  // Stores are held and handed around as pointers to this interface, so deleting one through the
  // base must reach the implementation's destructor.
  virtual ~LocalStoreInterface() = default;
  virtual void Initialize(const options::InitializeOptions& options,
                          const std::set<fenwel::ds::ItemFieldSelector>& default_fields,
                          const PlatformDelegateHolder* platform_delegate, int64_t minimum_counter,
                          StatusCallback done) = 0;
  // Takes a raw pointer and no ownership, so the caller must keep the parent alive for as long as
  // this store may use it.
  virtual void SetParentStore(LocalStoreInterface* parent) = 0;
  virtual void Shutdown() = 0;
  // The clone is a store object of its own with shared ownership. What it has in common with its
  // source includes the team-space cache, so a change to the used order through one is seen by the
  // other.
  virtual std::shared_ptr<LocalStoreInterface> Clone() = 0;
  // The callback gets a reference, not a copy. Code that needs the list after the callback returns
  // has to copy it.
  virtual void GetFeatureSwitches(
      std::function<void(Status, const fenwel::ds::UserPrefList&)> done) = 0;
  virtual void SetFeatureSwitches(const fenwel::ds::UserPrefList& switches,
                                  StatusCallback done) = 0;
  virtual void GetAccount(std::function<void(Status, const fenwel::ds::Account&)> done) = 0;
  virtual void SetAccount(const fenwel::ds::Account& account, StatusCallback done) = 0;
  // The losses kept for an activity observer not yet registered, as the client encoded them:
  // empty when none.
  virtual void GetUntoldLosses(std::function<void(Status, std::string)> done) = 0;
  // An empty string reads back from `GetUntoldLosses` just like no losses at all, so storing one
  // amounts to clearing them.
  virtual void SetUntoldLosses(std::string encoded, StatusCallback done) = 0;
  // Hands out the id that `CommitTransaction` or `RollbackTransaction` needs, so the caller has to
  // keep it. Transactions do not nest: a begin while one is open answers kStoreStateError.
  virtual void BeginTransaction(Int64Callback done) = 0;
  virtual void CommitTransaction(int64_t transaction_id, StatusCallback done) = 0;
  virtual void RollbackTransaction(int64_t transaction_id, StatusCallback done) = 0;
  virtual void Query(int page_size, const fenwel::ds::ItemQueryRequest& request,
                     QueryPageCallback done) = 0;
  virtual void QueryByIds(const fenwel::ds::FindByIdsRequest& request, ResponseCallback done) = 0;
  // The callback has no Status, so a check that could not be made also has to arrive as true or
  // false.
  virtual void QueryInFence(const fenwel::ds::ItemQueryRequest& request,
                            std::function<void(bool)> done) = 0;
  virtual void GetChildren(int64_t parent_stable_id,
                           std::function<void(Status, ItemList)> done) = 0;
  virtual void ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& request,
                               ResponseCallback done) = 0;
  virtual void ListTeamFenwelsById(const fenwel::ds::TeamFenwelFindByIdsRequest& request,
                                   ResponseCallback done) = 0;
  virtual void ListTeamFenwelIdsByMostRecentlyUsed(
      int count, std::function<void(Status, std::vector<std::pair<std::string, bool>>)> done) = 0;
  virtual void GetTeamFenwelCacheState(std::function<void(Status, int)> done) = 0;
  virtual void ResetTeamFenwels(const TeamFenwelIdSet& team_fenwel_ids, bool report_removed_items,
                                const StableIdSet& keep, OwnedItemsCallback done) = 0;
  virtual void UpdateTeamFenwelProperties(
      const TeamFenwelIdSet& team_fenwel_ids,
      const std::vector<fenwel::ds::LocalOnlyProperty>& properties, StatusCallback done) = 0;
  virtual void SetLargestChangeId(int64_t change_id, StatusCallback done) = 0;
  virtual void GetLargestChangeId(Int64Callback done) = 0;
  virtual void IncrementLocalCounter(int64_t delta, Int64Callback done) = 0;
  virtual void Reset(const StableIdSet& keep, StatusCallback done) = 0;
  virtual void ResetFence(StatusCallback done) = 0;
  virtual void CreateIndexes(StatusCallback done) = 0;
  virtual void DropIndexes(StatusCallback done) = 0;
  virtual void StoreQuery(const fenwel::ds::ItemQueryRequest& request, bool complete, int size,
                          StatusCallback done) = 0;
  virtual void UpdateIdsInQueries(const std::string& old_id, const std::string& new_id,
                                  StatusCallback done) = 0;
  virtual void DeleteLocalItemProperties(const std::string& item_id, StatusCallback done) = 0;
  virtual void SetRootId(const std::string& root_id, StatusCallback done) = 0;
  virtual void PersistPrefetchedCloudIds(std::vector<std::string> cloud_ids,
                                         StatusCallback done) = 0;
  virtual void PersistStableIdToItemIdMappings(
      const std::unordered_map<int64_t, std::string>& mappings, StatusCallback done) = 0;
  // The queue owns its changes through unique pointers, so it must be moved in. The caller has no
  // changes left in hand until the callback gives a queue back.
  virtual void MergeStableIdsIntoCloudChanges(ChangeQueue changes,
                                              std::function<void(Status, ChangeQueue)> done) = 0;
  virtual void MergeStableIds(std::vector<std::string> item_ids,
                              std::function<void(Status, std::vector<int64_t>)> done) = 0;
  virtual void SetCacheType(CachedCorpusType type, StatusCallback done) = 0;
  virtual void LoadOperationQueue(std::function<void(Status, OperationList)> done) = 0;
  virtual void GetRootId(std::function<void(Status, const std::string&)> done) = 0;
  virtual void TakePrefetchedCloudIds(
      int count, std::function<void(Status, std::vector<std::string>)> done) = 0;
  virtual void GetMissingPinnedItemIds(std::function<void(Status, std::set<std::string>)> done) = 0;
  virtual void TakePermanentlyDeletedItems(OwnedItemsCallback done) = 0;
  virtual void MarkStableIdAsLocal(int64_t stable_id, bool mark, StatusCallback done) = 0;
  // Runs the closure at once on the calling thread.
  virtual void ScheduleWork(const Location& /*location*/, std::function<void()> closure) {
    // The closure has finished by the time this returns, and locks held by the caller are still
    // held while it runs, so it must not take a non-recursive one again. It must not be empty,
    // since calling an empty std::function throws. An override may run the work later, so callers
    // working through the interface should not count on this timing.
    closure();
  }
  virtual void GetLocalCorpusSize(Int64Callback done) = 0;

  // Direct operations. Requires: a thread where direct work on the store is allowed.
  virtual Status GetItem(const std::string& item_id, fenwel::ds::Item* item) = 0;
  // Answers UNAVAILABLE_RESOURCE for an id with neither an item row nor a deleted record.
  // `FindStoredStableIds` lets a caller rule out such ids in bulk first.
  virtual Status GetItemByStableId(int64_t stable_id, fenwel::ds::Item* item) = 0;
  // Adds to `stored` each of `stable_ids` that has an item row or a deleted record, and maybe
  // others; for those it leaves out GetItemByStableId would answer UNAVAILABLE_RESOURCE.
  virtual Status FindStoredStableIds(const std::vector<int64_t>& stable_ids,
                                     StableIdSet* stored) = 0;
  virtual Status GetRootIdSync(std::string* root_id) = 0;
  virtual Status SetTeamFenwelsCacheState(int state) = 0;
  // Answers through its callback, unlike its neighbours here. The result is a map, so look up each
  // id and allow for one that is absent instead of relying on the order of `stable_ids`.
  virtual void GetItemIds(
      const std::vector<int64_t>& stable_ids,
      std::function<void(Status, std::unordered_map<int64_t, std::string>)> done) = 0;
  virtual Status GetStableId(const std::string& item_id, int64_t* stable_id) = 0;
  virtual Status GetChildStableIds(int64_t stable_id, std::vector<int64_t>* out) = 0;
  virtual Status GetParentStableIds(int64_t stable_id, std::vector<int64_t>* out) = 0;
  // Each folder maps to a list because it can have more than one parent, so code that walks upward
  // must follow several paths.
  virtual Status GetFolderParentMap(std::unordered_map<int64_t, std::vector<int64_t>>* out) = 0;
  virtual Status MergeLocalProperties(fenwel::ds::Item* item) = 0;
  // The caller owns the result. There is no Status beside it, so check the pointer before use.
  virtual std::unique_ptr<fenwel::ds::LocalOnlyProperty> GetLocalProperty(
      const std::string& item_id, const std::string& key) = 0;
  // The item is passed as a mutable pointer and the call may change it, so go on with this object
  // afterwards and not with an earlier copy.
  virtual Status PersistItem(fenwel::ds::Item* item, const PersistItemOptions& options) = 0;
  // The outcome travels inside the response message, so a caller has to look there for a failure
  // instead of testing a Status.
  virtual fenwel::ds::MutateItemResponse DeleteItem(const MutateItemRequest& request) = 0;
  // Takes ownership whatever the outcome: the caller no longer has the operation even when the
  // returned Status is an error. Copy beforehand whatever a retry would need.
  virtual Status PersistOperation(std::unique_ptr<Operation> operation) = 0;
  virtual Status DeleteOperation(int64_t operation_id) = 0;
  // The answer is in `*exists` and the Status tells whether the check itself worked, so read
  // `*exists` after a success.
  virtual Status CheckLocalFileNameExists(int64_t own_stable_id, const std::string& local_title,
                                          const std::vector<int64_t>& parent_stable_ids,
                                          bool* exists) = 0;
  // Keyed by the parent's stable id. The titles form a set, so two children of one parent with the
  // same title leave a single entry, and the set's size is not a count of children.
  virtual Status GetAllLocalTitlesByParent(LocalTitlesByParent* out) = 0;
  virtual Status GetTeamFenwels(const std::vector<std::string>& ids, OwnedItemList* out) = 0;
  virtual Status GetTeamFenwelByStableId(int64_t stable_id, fenwel::ds::Item* item) = 0;
  virtual Status GetAllTeamFenwels(OwnedItemList* out) = 0;
  virtual Status CheckLocalTeamFenwelNameExists(const std::string& own_id, const std::string& title,
                                                bool exact, bool* exists) = 0;
};

// Adds what makes sense just for a store backed by SQLite files: hooks for a full disk and for a
// damaged database, and a reading of the local counter's maximum.
class FILESYNC_EXPORT SqliteLocalStoreInterface : public LocalStoreInterface {
 public:
  virtual void SetDiskFullCallback(std::function<void()> callback) = 0;
  virtual void SetCorruptionCallback(std::function<void()> callback) = 0;
  virtual Status GetMaximumLocalCounter(int64_t* out) = 0;
};

// Carries shared_from_this for the implementation. It yields a pointer to this base, so code that
// needs the derived store has to cast it. The object must already be owned by a shared_ptr,
// otherwise shared_from_this throws std::bad_weak_ptr.
class FILESYNC_EXPORT SqliteStoreBase : public std::enable_shared_from_this<SqliteStoreBase> {
 public:
  virtual ~SqliteStoreBase() = default;
};

// Works over separate connections for main data, queries and the local counter. The public methods
// taking callbacks wrap private helpers that return a Status, so that helpers can be combined
// inside larger steps such as `Initialize` or `PersistItem`. At most one transaction object is
// held at a time.
class FILESYNC_EXPORT SqliteStoreImpl : public SqliteStoreBase, public SqliteLocalStoreInterface {
 public:
  // Use this instead of the constructor, so that the store is owned by a shared_ptr from the
  // start. The trace recorder and the metrics delegate are borrowed and must outlive the store
  // when given. Null is accepted for the optional arguments.
  static std::shared_ptr<SqliteStoreImpl> Create(std::string db_path,
                                                 TraceRecorder* trace_recorder = nullptr,
                                                 SqliteCompareFunction title_compare = nullptr,
                                                 MetricsDelegate* metrics_delegate = nullptr);
  // Takes the team-space cache as an argument so that a clone can be given the cache of its
  // source, while a new store gets one of its own.
  SqliteStoreImpl(std::string db_path, TraceRecorder* trace_recorder,
                  SqliteCompareFunction title_compare, MetricsDelegate* metrics_delegate,
                  std::shared_ptr<TeamFenwelCache> team_fenwel_cache);
  ~SqliteStoreImpl() override;

  void Initialize(const options::InitializeOptions& options,
                  const std::set<fenwel::ds::ItemFieldSelector>& default_fields,
                  const PlatformDelegateHolder* platform_delegate, int64_t minimum_counter,
                  StatusCallback done) override;
  void SetParentStore(LocalStoreInterface* parent) override { parent_store_ = parent; }
  void Shutdown() override;
  std::shared_ptr<LocalStoreInterface> Clone() override;
  void BeginTransaction(Int64Callback done) override;
  void CommitTransaction(int64_t transaction_id, StatusCallback done) override;
  void RollbackTransaction(int64_t transaction_id, StatusCallback done) override;
  void SetLargestChangeId(int64_t change_id, StatusCallback done) override;
  void GetLargestChangeId(Int64Callback done) override;
  void IncrementLocalCounter(int64_t delta, Int64Callback done) override;
  // Runs on the calling thread and calls `done` before returning, so the caller must be ready for
  // the callback inside this call.
  void CreateIndexes(StatusCallback done) override { done(CreateIndexesSync()); }
  void DropIndexes(StatusCallback done) override;
  void SetCacheType(CachedCorpusType type, StatusCallback done) override;
  // Replaces the earlier callback. The field starts as a do-nothing function so that it can be
  // called without a check; passing an empty function would take that away, so pass a callable.
  void SetDiskFullCallback(std::function<void()> callback) override {
    disk_full_callback_ = std::move(callback);
  }
  // Replaces the earlier callback, and needs a callable for the same reason as the disk-full one.
  void SetCorruptionCallback(std::function<void()> callback) override {
    corruption_callback_ = std::move(callback);
  }
  Status GetMaximumLocalCounter(int64_t* out) override;

  // Store properties, item reads and team spaces.
  void GetFeatureSwitches(
      std::function<void(Status, const fenwel::ds::UserPrefList&)> done) override;
  void SetFeatureSwitches(const fenwel::ds::UserPrefList& switches, StatusCallback done) override;
  void GetAccount(std::function<void(Status, const fenwel::ds::Account&)> done) override;
  void SetAccount(const fenwel::ds::Account& account, StatusCallback done) override;
  void GetUntoldLosses(std::function<void(Status, std::string)> done) override;
  void SetUntoldLosses(std::string encoded, StatusCallback done) override;
  void SetRootId(const std::string& root_id, StatusCallback done) override;
  void GetRootId(std::function<void(Status, const std::string&)> done) override;
  void GetTeamFenwelCacheState(std::function<void(Status, int)> done) override;
  Status SetTeamFenwelsCacheState(int state) override;
  Status GetItem(const std::string& item_id, fenwel::ds::Item* item) override;
  Status GetItemByStableId(int64_t stable_id, fenwel::ds::Item* item) override;
  Status FindStoredStableIds(const std::vector<int64_t>& stable_ids, StableIdSet* stored) override;
  void GetChildren(int64_t parent_stable_id, std::function<void(Status, ItemList)> done) override;
  Status GetChildStableIds(int64_t stable_id, std::vector<int64_t>* out) override;
  Status GetParentStableIds(int64_t stable_id, std::vector<int64_t>* out) override;
  Status GetFolderParentMap(std::unordered_map<int64_t, std::vector<int64_t>>* out) override;
  void DeleteLocalItemProperties(const std::string& item_id, StatusCallback done) override;
  void TakePrefetchedCloudIds(int count,
                              std::function<void(Status, std::vector<std::string>)> done) override;
  void ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& request,
                       ResponseCallback done) override;
  void ListTeamFenwelsById(const fenwel::ds::TeamFenwelFindByIdsRequest& request,
                           ResponseCallback done) override;
  void ListTeamFenwelIdsByMostRecentlyUsed(
      int count,
      std::function<void(Status, std::vector<std::pair<std::string, bool>>)> done) override;
  Status GetTeamFenwels(const std::vector<std::string>& ids, OwnedItemList* out) override;
  Status GetTeamFenwelByStableId(int64_t stable_id, fenwel::ds::Item* item) override;
  Status GetAllTeamFenwels(OwnedItemList* out) override;
  Status CheckLocalTeamFenwelNameExists(const std::string& own_id, const std::string& title,
                                        bool exact, bool* exists) override;
  void UpdateTeamFenwelProperties(const TeamFenwelIdSet& team_fenwel_ids,
                                  const std::vector<fenwel::ds::LocalOnlyProperty>& properties,
                                  StatusCallback done) override;

  // Local queries, stored queries and the fence.
  void Query(int page_size, const fenwel::ds::ItemQueryRequest& request,
             QueryPageCallback done) override;
  void QueryByIds(const fenwel::ds::FindByIdsRequest& request, ResponseCallback done) override;
  void QueryInFence(const fenwel::ds::ItemQueryRequest& request,
                    std::function<void(bool)> done) override;
  void StoreQuery(const fenwel::ds::ItemQueryRequest& request, bool complete, int size,
                  StatusCallback done) override;
  void UpdateIdsInQueries(const std::string& old_id, const std::string& new_id,
                          StatusCallback done) override;
  void ResetFence(StatusCallback done) override;
  void Reset(const StableIdSet& keep, StatusCallback done) override;

  // Stable ids and id mappings.
  Status GetRootIdSync(std::string* root_id) override;
  void GetItemIds(
      const std::vector<int64_t>& stable_ids,
      std::function<void(Status, std::unordered_map<int64_t, std::string>)> done) override;
  Status GetStableId(const std::string& item_id, int64_t* stable_id) override;
  void MarkStableIdAsLocal(int64_t stable_id, bool mark, StatusCallback done) override;
  void PersistPrefetchedCloudIds(std::vector<std::string> cloud_ids, StatusCallback done) override;
  void PersistStableIdToItemIdMappings(const std::unordered_map<int64_t, std::string>& mappings,
                                       StatusCallback done) override;
  void MergeStableIds(std::vector<std::string> item_ids,
                      std::function<void(Status, std::vector<int64_t>)> done) override;
  void MergeStableIdsIntoCloudChanges(ChangeQueue changes,
                                      std::function<void(Status, ChangeQueue)> done) override;

  // Items, local properties, deletion, the operation queue and local titles.
  Status PersistItem(fenwel::ds::Item* item, const PersistItemOptions& options) override;
  Status MergeLocalProperties(fenwel::ds::Item* item) override;
  std::unique_ptr<fenwel::ds::LocalOnlyProperty> GetLocalProperty(const std::string& item_id,
                                                                  const std::string& key) override;
  void GetMissingPinnedItemIds(std::function<void(Status, std::set<std::string>)> done) override;
  fenwel::ds::MutateItemResponse DeleteItem(const MutateItemRequest& request) override;
  void TakePermanentlyDeletedItems(OwnedItemsCallback done) override;
  void ResetTeamFenwels(const TeamFenwelIdSet& team_fenwel_ids, bool report_removed_items,
                        const StableIdSet& keep, OwnedItemsCallback done) override;
  void LoadOperationQueue(std::function<void(Status, OperationList)> done) override;
  Status PersistOperation(std::unique_ptr<Operation> operation) override;
  Status DeleteOperation(int64_t operation_id) override;
  void GetLocalCorpusSize(Int64Callback done) override;
  Status CheckLocalFileNameExists(int64_t own_stable_id, const std::string& local_title,
                                  const std::vector<int64_t>& parent_stable_ids,
                                  bool* exists) override;
  Status GetAllLocalTitlesByParent(LocalTitlesByParent* out) override;

  // The caller chooses the connection to read through, so the type can be read on the main or the
  // query connection, whichever suits the work at hand.
  CachedCorpusType GetCacheType(SqliteDatabase* db);
  const std::string& db_path() const { return db_path_; }
  int32_t schema_group() const { return schema_group_; }
  // What a failed call answers: DATABASE_ERROR, or while a full disk keeps the main connection
  // closed, DATABASE_MEMORY_ERROR until the next Initialize.
  Status StoreError() const;
  // Borrowed: the store keeps ownership, and the pointer is null while no connection is held. Do
  // not keep it across `Shutdown` or another `Initialize`, which can replace the connection.
  SqliteDatabase* main_db() const { return db_.get(); }
  SqliteDatabase* query_db() const { return query_db_.get(); }
  SqliteDatabase* local_counter_db() const { return local_counter_db_.get(); }
  const std::shared_ptr<TeamFenwelCache>& team_fenwel_cache() const { return team_fenwel_cache_; }
  // The presence of the transaction object is the flag itself, so ending a transaction must
  // release `db_transaction_`, or the store would still count as busy.
  bool in_transaction() const { return db_transaction_ != nullptr; }

 private:
  Status InitializeMainDatabase(const options::InitializeOptions& options);
  // The minimum acts as a floor when the counter is rebuilt. With a largest id of 250, a minimum
  // of 100 and a margin of 10, the counter becomes 260; with a largest id of 40 it becomes 110.
  Status InitializeLocalCounterDatabase(int64_t minimum_counter);
  // Creates the counter table; `created` tells whether the counter row was missing.
  Status PrepareLocalCounterTable(bool* created);
  // Writes the largest id in use (at least `minimum_counter`) plus `margin` as the counter.
  Status RebuildLocalCounter(int64_t minimum_counter, int64_t margin);
  Status ReadLocalCounter(int64_t* out);
  // The value must not fall below an id already in use, or later increments could hand out that id
  // a second time.
  Status WriteLocalCounter(int64_t value);
  Status ReadLargestChangeId(int64_t* out);
  Status WriteLargestChangeId(int64_t value);
  // The type is also held in the shared `TeamFenwelCache`. A change has to reach both places, or
  // clones would go on reading the old type from the cache.
  Status WriteCacheType(CachedCorpusType type);
  // Returns its Status directly, so it can serve as one step of other work as well as behind
  // `CreateIndexes`.
  Status CreateIndexesSync();
  Status UpdateTeamFenwelPropertiesSync(
      const TeamFenwelIdSet& ids, const std::vector<fenwel::ds::LocalOnlyProperty>& properties);
  Status CacheTeamFenwelsByLastUsed();
  Status GetTeamFenwelById(const std::string& id, fenwel::ds::Item* item);
  // Takes a mutable request, whereas `StoreQuery` receives a const one, so the public method has
  // to pass a copy that can be adjusted.
  Status StoreQueryInternal(fenwel::ds::ItemQueryRequest* request, bool complete, int size,
                            const TeamFenwelIdSet& team_fenwel_ids);
  Status ResetAllTeamFenwels();
  // Takes an ordered list of pairs, so an unordered map from the public method has to be turned
  // into one first. Unlike the map, a list can name the same stable id twice.
  Status PersistStableIdToItemIdMappingsInternal(
      const std::vector<std::pair<int64_t, std::string>>& mappings);
  Status MergeStableIdsInternal(std::vector<std::string>* item_ids,
                                std::vector<int64_t>* stable_ids);
  // The writes of `PersistItem`, which runs them under one savepoint.
  Status PersistItemWrites(fenwel::ds::Item* item, const PersistItemOptions& options);
  // Takes the item as const, so any change to the item itself has to be made by the caller before
  // this step.
  Status PersistLocalItem(const fenwel::ds::Item& item, const PersistItemOptions& options);
  Status PersistTeamFenwels(const OwnedItemList& fenwels);
  Status PersistLocalOnlyProperties(const fenwel::ds::Item& item);
  // The stored rows of an item that is no team space's root folded into it.
  Status MergeLocalPropertiesInternal(fenwel::ds::Item* item);
  // The counterpart for team spaces. The key of the stored rows is passed separately, so it need
  // not be the id carried by `item`.
  Status MergeLocalPropertiesForTeamFenwelsInternal(const std::string& row_key,
                                                    fenwel::ds::Item* item);
  // The input is an unordered set, so match results by the stable id in each item and not by
  // position.
  ItemList GetItemsByStableIds(const StableIdSet& stable_ids);
  // Different titles can share a hash, so an equal hash narrows a search but does not prove that
  // the titles are equal.
  uint64_t LocalTitleHash(const std::string& title) const;
  PlatformDelegate* delegate() const;
  bool ExactTitles() const;
  // Reads the kept options, so the answer has meaning once `Initialize` has set them.
  bool maintain_local_titles() const { return options_.maintain_local_titles(); }
  // The unique pointer it returns can be moved into the shared `db_` and `query_db_` as well as
  // into the unique `local_counter_db_`.
  std::unique_ptr<SqliteDatabase> MakeConnection(const std::string& path);
  // The verdict comes back through `ok` and not as a Status, so callers must look at it before
  // they touch the open transaction.
  void ValidateTransaction(int64_t transaction_id, bool* ok, const Location& site);
  // An ordinary function, so unlike the assert macro its condition is evaluated in every build.
  void Assert(bool condition, const char* text, const Location& site);

  std::string db_path_;
  options::InitializeOptions options_;
  bool synchronous_off_ = false;
  bool sqlite_logging_ = false;
  // Borrowed from the caller of `Initialize`, and must stay alive while the store uses it.
  const PlatformDelegateHolder* platform_delegate_ = nullptr;
  LocalStoreInterface* parent_store_ = nullptr;
  std::shared_ptr<SqliteDatabase> db_;
  std::shared_ptr<SqliteDatabase> query_db_;
  // Owned by this store alone, unlike the two shared connections above.
  std::unique_ptr<SqliteDatabase> local_counter_db_;
  std::shared_ptr<TeamFenwelCache> team_fenwel_cache_;
  std::string root_id_;
  std::set<fenwel::ds::ItemFieldSelector> default_fields_;
  int32_t schema_group_ = 0;
  // Has no initializer here, so the constructor must set it. It separates a delegate given by the
  // caller from the built-in one, which lives inside this object and dies with it. A pointer to
  // the built-in one must not be handed to a clone, which may live longer.
  bool has_outside_delegate_;
  MetricsDelegate built_in_delegate_;
  MetricsDelegate* metrics_delegate_;
  TraceRecorder* trace_recorder_;
  // Declared after `db_`, and members are destroyed in reverse order, so an open transaction goes
  // away while this store still holds its connection. Moving it above `db_` would turn that
  // around.
  std::unique_ptr<SqliteTransaction> db_transaction_;
  // Starts at 1 while the current id starts at 0, so the first id handed out differs from the idle
  // value. Because ids advance, an old id such as 1 does not match a later transaction with id 2.
  int64_t next_transaction_id_ = 1;
  int64_t current_transaction_id_ = 0;
  std::function<void()> disk_full_callback_ = [] {};
  std::function<void()> corruption_callback_ = [] {};
  // May be null, as it is by default in `Create`, so check it before calling or registering it.
  SqliteCompareFunction title_compare_;
};

}  // namespace brannic
