// The local store's interface and its SQLite implementation: lifecycle (construction, clones,
// initialization with migration, shutdown), the one transaction at a time, index management,
// the local counter in its own file, the store-wide properties every start needs, and the
// team-space facts shared by all clones of one store.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "client/FileSyncExport.h"
#include "client/common/sqlite_api.h"
#include "client/common/store_delegates.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/item_field_selector.pb.h"
#include "client/proto/status.pb.h"

namespace brannic {

// Status of a second transaction begin and of stored values that cannot be read.
constexpr Status kStoreStateError = static_cast<Status>(62);
constexpr int64_t kMinimumCounterForIncrement = 100;

using StatusCallback = std::function<void(Status)>;
using Int64Callback = std::function<void(Status, int64_t)>;
using PlatformDelegateHolder = std::unique_ptr<PlatformDelegate>;

// Team-space facts and query store times shared by a store and its clones; each call is atomic.
class FILESYNC_EXPORT TeamFenwelCache {
 public:
  std::optional<CachedCorpusType> GetCachedCacheType();
  void SetCachedCacheType(CachedCorpusType type);
  void RecordQueryStored(int64_t hash, int64_t millis);
  int64_t GetQueryStoredTime(int64_t hash);
  // Forgets the cache type; query store times stay.
  void Clear();

 private:
  std::mutex mutex_;
  std::optional<CachedCorpusType> cache_type_;
  std::unordered_map<int64_t, int64_t> query_stored_times_;
};

class FILESYNC_EXPORT LocalStoreInterface {
 public:
  virtual ~LocalStoreInterface() = default;
  virtual void Initialize(const options::InitializeOptions& options,
                          const std::set<fenwel::ds::ItemFieldSelector>& default_fields,
                          const PlatformDelegateHolder* platform_delegate, int64_t minimum_counter,
                          StatusCallback done) = 0;
  virtual void SetParentStore(LocalStoreInterface* parent) = 0;
  virtual void Shutdown() = 0;
  virtual std::shared_ptr<LocalStoreInterface> Clone() = 0;
  virtual void BeginTransaction(Int64Callback done) = 0;
  virtual void CommitTransaction(int64_t transaction_id, StatusCallback done) = 0;
  virtual void RollbackTransaction(int64_t transaction_id, StatusCallback done) = 0;
  virtual void SetLargestChangeId(int64_t change_id, StatusCallback done) = 0;
  virtual void GetLargestChangeId(Int64Callback done) = 0;
  virtual void IncrementLocalCounter(int64_t delta, Int64Callback done) = 0;
  virtual void CreateIndexes(StatusCallback done) = 0;
  virtual void DropIndexes(StatusCallback done) = 0;
  virtual void SetCacheType(CachedCorpusType type, StatusCallback done) = 0;
  // Runs the closure at once on the calling thread.
  virtual void ScheduleWork(const Location& /*location*/, std::function<void()> closure) {
    closure();
  }
};

class FILESYNC_EXPORT SqliteLocalStoreInterface : public LocalStoreInterface {
 public:
  virtual void SetDiskFullCallback(std::function<void()> callback) = 0;
  virtual void SetCorruptionCallback(std::function<void()> callback) = 0;
  virtual Status GetMaximumLocalCounter(int64_t* out) = 0;
};

class FILESYNC_EXPORT SqliteStoreBase : public std::enable_shared_from_this<SqliteStoreBase> {
 public:
  virtual ~SqliteStoreBase() = default;
};

class FILESYNC_EXPORT SqliteStoreImpl : public SqliteStoreBase, public SqliteLocalStoreInterface {
 public:
  static std::shared_ptr<SqliteStoreImpl> Create(std::string db_path,
                                                 TraceRecorder* trace_recorder = nullptr,
                                                 SqliteCompareFunction title_compare = nullptr,
                                                 MetricsDelegate* metrics_delegate = nullptr);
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
  void CreateIndexes(StatusCallback done) override { done(CreateIndexesSync()); }
  void DropIndexes(StatusCallback done) override;
  void SetCacheType(CachedCorpusType type, StatusCallback done) override;
  void SetDiskFullCallback(std::function<void()> callback) override {
    disk_full_callback_ = std::move(callback);
  }
  void SetCorruptionCallback(std::function<void()> callback) override {
    corruption_callback_ = std::move(callback);
  }
  Status GetMaximumLocalCounter(int64_t* out) override;

  CachedCorpusType GetCacheType(SqliteDatabase* db);
  const std::string& db_path() const { return db_path_; }
  int32_t schema_group() const { return schema_group_; }
  SqliteDatabase* main_db() const { return db_.get(); }
  SqliteDatabase* query_db() const { return query_db_.get(); }
  SqliteDatabase* local_counter_db() const { return local_counter_db_.get(); }
  const std::shared_ptr<TeamFenwelCache>& team_fenwel_cache() const { return team_fenwel_cache_; }
  bool in_transaction() const { return db_transaction_ != nullptr; }

 private:
  Status InitializeMainDatabase(const options::InitializeOptions& options);
  Status InitializeLocalCounterDatabase(int64_t minimum_counter);
  Status PrepareLocalCounterTable();
  Status ReadLocalCounter(int64_t* out);
  Status WriteLocalCounter(int64_t value);
  Status ReadLargestChangeId(int64_t* out);
  Status WriteLargestChangeId(int64_t value);
  Status WriteCacheType(CachedCorpusType type);
  Status CreateIndexesSync();
  std::unique_ptr<SqliteDatabase> MakeConnection(const std::string& path);
  void ValidateTransaction(int64_t transaction_id, bool* ok, const Location& site);
  void Assert(bool condition, const char* text, const Location& site);

  std::string db_path_;
  options::InitializeOptions options_;
  bool synchronous_off_ = false;
  bool sqlite_logging_ = false;
  const PlatformDelegateHolder* platform_delegate_ = nullptr;
  LocalStoreInterface* parent_store_ = nullptr;
  std::shared_ptr<SqliteDatabase> db_;
  std::shared_ptr<SqliteDatabase> query_db_;
  std::unique_ptr<SqliteDatabase> local_counter_db_;
  std::shared_ptr<TeamFenwelCache> team_fenwel_cache_;
  std::string root_id_;
  std::set<fenwel::ds::ItemFieldSelector> default_fields_;
  int32_t schema_group_ = 0;
  bool has_outside_delegate_;
  MetricsDelegate built_in_delegate_;
  MetricsDelegate* metrics_delegate_;
  TraceRecorder* trace_recorder_;
  std::unique_ptr<SqliteTransaction> db_transaction_;
  int64_t next_transaction_id_ = 1;
  int64_t current_transaction_id_ = 0;
  std::function<void()> disk_full_callback_ = [] {};
  std::function<void()> corruption_callback_ = [] {};
  SqliteCompareFunction title_compare_;
};

}  // namespace brannic
