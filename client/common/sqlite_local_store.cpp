#include "client/common/sqlite_local_store.h"

#include <unistd.h>

#include <algorithm>

#include "client/base/logging.h"
#include "client/common/sqlite_schema.h"
#include "client/common/sqlite_schema_migration.h"
#include "client/common/sqlite_util.h"
#include "client/proto/operation.pb.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/sqlite_local_store";
constexpr char kReadPropertySql[] = "SELECT * FROM properties WHERE property = ?";
constexpr char kWritePropertySql[] =
    "INSERT OR REPLACE INTO properties (property, value) VALUES (?,?)";
constexpr char kLargestChangeId[] = "largest_change_id";
constexpr char kCacheType[] = "cache_type";
constexpr char kLocalCounter[] = "local_counter";
constexpr int32_t kMainDatabaseRecoveredEvent = 31;

#define STORE_SITE(name) static const Location site(name, kLogPath, __LINE__)
#define STORE_ASSERT(condition, name)                       \
  do {                                                      \
    STORE_SITE(name);                                       \
    Assert(static_cast<bool>(condition), #condition, site); \
  } while (0)

// Reads one property row: `found` tells whether there was one; `read` takes the row.
template <typename Read>
Status ReadProperty(SqliteDatabase* db, const char* key, bool* found, Read read) {
  *found = false;
  Statement statement = CreateSelectStatement(db, kReadPropertySql, "");
  if (statement.status() != SUCCESS) return statement.status();
  if (!statement.BindTextParam(key, 1, "")) return statement.status();
  StatusOr<RowIterator> rows = statement.ExecuteSelect("");
  if (rows.HasError()) return rows.status;
  if (rows.IsEmpty()) return SUCCESS;
  *found = true;
  read(*rows.value);
  return SUCCESS;
}

Status WriteInt64Property(SqliteDatabase* db, const char* key, int64_t value) {
  Statement statement = CreateUpdateStatement(db, kWritePropertySql, "");
  if (statement.status() == SUCCESS && statement.BindTextParam(key, 1, "") &&
      statement.BindInt64Param(value, 2, "")) {
    statement.Execute("");
  }
  return statement.status();
}

// Raises `max` to the first column of every row of `sql` (bound with `key` when given).
template <typename OnRow>
Status ForEachRow(SqliteDatabase* db, const char* sql, const char* key, OnRow on_row) {
  Statement statement = CreateSelectStatement(db, sql, "");
  if (statement.status() != SUCCESS) return statement.status();
  if (key != nullptr && !statement.BindTextParam(key, 1, "")) return statement.status();
  StatusOr<RowIterator> rows = statement.ExecuteSelect("");
  if (rows.HasError()) return rows.status;
  for (RowIterator row = rows.value; row != RowIterator(); ++row) on_row(*row);
  return SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TeamFenwelCache

std::optional<CachedCorpusType> TeamFenwelCache::GetCachedCacheType() {
  std::lock_guard<std::mutex> lock(mutex_);
  return cache_type_;
}

void TeamFenwelCache::SetCachedCacheType(CachedCorpusType type) {
  std::lock_guard<std::mutex> lock(mutex_);
  cache_type_ = type;
}

void TeamFenwelCache::RecordQueryStored(int64_t hash, int64_t millis) {
  std::lock_guard<std::mutex> lock(mutex_);
  query_stored_times_[hash] = millis;
}

int64_t TeamFenwelCache::GetQueryStoredTime(int64_t hash) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = query_stored_times_.find(hash);
  return found != query_stored_times_.end() ? found->second : 0;
}

void TeamFenwelCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  cache_type_.reset();
}

// ---------------------------------------------------------------------------------------------
// Construction, clones, destruction

std::shared_ptr<SqliteStoreImpl> SqliteStoreImpl::Create(std::string db_path,
                                                         TraceRecorder* trace_recorder,
                                                         SqliteCompareFunction title_compare,
                                                         MetricsDelegate* metrics_delegate) {
  return std::make_shared<SqliteStoreImpl>(std::move(db_path), trace_recorder, title_compare,
                                           metrics_delegate, std::make_shared<TeamFenwelCache>());
}

SqliteStoreImpl::SqliteStoreImpl(std::string db_path, TraceRecorder* trace_recorder,
                                 SqliteCompareFunction title_compare,
                                 MetricsDelegate* metrics_delegate,
                                 std::shared_ptr<TeamFenwelCache> team_fenwel_cache)
    : db_path_(std::move(db_path)),
      team_fenwel_cache_(std::move(team_fenwel_cache)),
      has_outside_delegate_(metrics_delegate != nullptr),
      metrics_delegate_(metrics_delegate != nullptr ? metrics_delegate : &built_in_delegate_),
      trace_recorder_(trace_recorder),
      title_compare_(title_compare) {
  STORE_SITE("SqliteStoreImpl");
  metrics_delegate_->Attach(site);
}

SqliteStoreImpl::~SqliteStoreImpl() = default;

void SqliteStoreImpl::Assert(bool condition, const char* text, const Location& site) {
  if (condition) return;
  metrics_delegate_->ReportAssertionFailure(site);
  if (site.threshold <= ERROR) LogPrintf(ERROR, &site, "Assertion failed: (%s)", text);
}

std::shared_ptr<LocalStoreInterface> SqliteStoreImpl::Clone() {
  if (db_) STORE_ASSERT(!db_, "Clone");
  if (query_db_) STORE_ASSERT(!query_db_, "Clone");
  return std::make_shared<SqliteStoreImpl>(db_path_, trace_recorder_, title_compare_,
                                           has_outside_delegate_ ? metrics_delegate_ : nullptr,
                                           team_fenwel_cache_);
}

std::unique_ptr<SqliteDatabase> SqliteStoreImpl::MakeConnection(const std::string& path) {
  return std::make_unique<SqliteDatabase>(path, std::make_pair(synchronous_off_, sqlite_logging_),
                                          disk_full_callback_, corruption_callback_,
                                          trace_recorder_);
}

// ---------------------------------------------------------------------------------------------
// Initialization and shutdown

void SqliteStoreImpl::Initialize(const options::InitializeOptions& options,
                                 const std::set<fenwel::ds::ItemFieldSelector>& default_fields,
                                 const PlatformDelegateHolder* platform_delegate,
                                 int64_t minimum_counter, StatusCallback done) {
  platform_delegate_ = platform_delegate;
  if (db_path_.empty()) {
    if (!options.has_database_path()) {
      done(INVALID_ARGUMENT);
      return;
    }
    db_path_ = options.database_path();
    if (options.delete_database_on_start()) ::unlink(db_path_.c_str());
  }
  schema_group_ = options.schema_group();
  default_fields_ = default_fields;
  options_.CopyFrom(options);
  synchronous_off_ = options.synchronous_off();
  sqlite_logging_ = options.sqlite_logging();

  Status status = InitializeMainDatabase(options);
  if (status != SUCCESS) {
    done(status);
    return;
  }
  query_db_ = MakeConnection(db_path_);
  status = query_db_->Initialize(title_compare_);
  if (status != SUCCESS && status != PARTIAL_RESULTS) {
    STORE_SITE("Initialize");
    if (site.threshold <= ERROR) LogPrintf(ERROR, &site, "Failed to initialize query database");
    done(status);
    return;
  }
  done(InitializeLocalCounterDatabase(minimum_counter));
}

Status SqliteStoreImpl::InitializeMainDatabase(const options::InitializeOptions& options) {
  STORE_SITE("InitializeMainDatabase");
  db_ = MakeConnection(db_path_);
  Status status = db_->Initialize(title_compare_);
  if (db_->recovery_started() && trace_recorder_ != nullptr &&
      (trace_recorder_->min_level() <= 0 || trace_recorder_->force())) {
    TraceSpanRef span = BeginTraceWithType(0, trace_recorder_, site, kMainDatabaseRecoveredEvent);
    EndTraceSpan(&span);
  }
  if (status != SUCCESS && status != PARTIAL_RESULTS) {
    if (site.threshold <= ERROR) {
      LogPrintf(ERROR, &site, "Failed to initialize main database: %s",
                Status_Name(status).c_str());
    }
    return status;
  }
  SqliteTransaction transaction = StartTransaction(db_.get());
  if (transaction.db() == nullptr) return DATABASE_ERROR;

  const PlatformDelegateHolder* delegate = platform_delegate_;
  TitleHashFunction title_hash = [delegate](const std::string& title) -> uint64_t {
    return delegate != nullptr && *delegate ? (*delegate)->TitleHash(title) : 0;
  };
  status = MigrateSchema(kSchemaVersion, schema_group_, title_hash, db_.get());
  if (status != SUCCESS && status != PARTIAL_RESULTS) return status;
  if (schema_group_ != options::IOS && schema_group_ != options::FS) {
    STORE_ASSERT(
        schema_group_ == options::SchemaGroup::IOS || schema_group_ == options::SchemaGroup::FS,
        "CreateTables");
  }
  status = CreateTables(db_.get(), schema_group_);
  if (status != SUCCESS) return status;

  int64_t change_id = -1;
  status = ReadLargestChangeId(&change_id);
  if (status != SUCCESS) return status;
  if (change_id == -1) {
    status = WriteLargestChangeId(0);
    if (status != SUCCESS) return status;
  }

  {
    Statement select = CreateSelectStatement(db_.get(), kReadPropertySql, "");
    if (select.status() == SUCCESS && select.BindTextParam(kCacheType, 1, "")) {
      StatusOr<RowIterator> rows = select.ExecuteSelect("");
      if (rows.HasError() || rows.IsEmpty()) {
        select.Release();
        status = WriteCacheType(FENCE_ONLY);
        if (status != SUCCESS) return status;
      }
    }
  }

  status = CreateIndexesSync();
  if (status != SUCCESS) return status;
  status = db_->SetBusyTimeout(100);
  if (status != SUCCESS) return status;
  if (GetCacheType(db_.get()) == FULL &&
      db_->ExecuteQuery("DELETE FROM item_properties WHERE item_id NOT IN(SELECT id FROM items)",
                        "") != SUCCESS) {
    if (site.threshold <= ERROR) {
      LogPrintf(ERROR, &site, "Could not garbage collect local-only properties");
    }
  }

  if (options.opaque_flag_44()) {
    int64_t current = -1;
    ReadLargestChangeId(&current);
    if (current != 0 && WriteLargestChangeId(-2) != SUCCESS && site.threshold <= ERROR) {
      LogPrintf(ERROR, &site, "Failed to reset largest change ID.");
    }
  }
  if (!transaction.Commit()) {
    if (site.threshold <= ERROR) LogPrintf(ERROR, &site, "Failed to commit initial transaction.");
    return DATABASE_ERROR;
  }
  return SUCCESS;
}

void SqliteStoreImpl::Shutdown() {
  db_transaction_.reset();
  if (db_ && db_.use_count() > 1) STORE_ASSERT(db_.use_count() <= 1, "Shutdown");
  if (query_db_ && query_db_.use_count() > 1) STORE_ASSERT(query_db_.use_count() <= 1, "Shutdown");
  db_.reset();
  query_db_.reset();
  local_counter_db_.reset();
}

// ---------------------------------------------------------------------------------------------
// Transactions

void SqliteStoreImpl::BeginTransaction(Int64Callback done) {
  if (db_transaction_) {
    STORE_ASSERT(!db_transaction_, "BeginTransaction");
    STORE_SITE("BeginTransaction");
    if (site.threshold <= ERROR) {
      LogPrintf(ERROR, &site, "Only a single transaction can run at a time");
    }
    done(kStoreStateError, 0);
    return;
  }
  int64_t id = 0;
  Status status = DATABASE_ERROR;
  if (db_) {
    auto transaction = std::make_unique<SqliteTransaction>(StartTransaction(db_.get()));
    if (transaction->db() != nullptr) {
      db_transaction_ = std::move(transaction);
      id = next_transaction_id_++;
      status = SUCCESS;
    }
  }
  current_transaction_id_ = id;
  done(status, id);
}

void SqliteStoreImpl::ValidateTransaction(int64_t transaction_id, bool* ok, const Location& site) {
  *ok = true;
  if (transaction_id != current_transaction_id_) {
    Assert(false, "transaction_id == current_transaction_id_", site);
    *ok = false;
  } else if (!db_transaction_) {
    Assert(false, "db_transaction_", site);
    *ok = false;
  }
}

void SqliteStoreImpl::CommitTransaction(int64_t transaction_id, StatusCallback done) {
  STORE_SITE("CommitTransaction");
  bool ok = false;
  ValidateTransaction(transaction_id, &ok, site);
  if (!ok) {
    done(INVALID_ARGUMENT);
    return;
  }
  Status status = SUCCESS;
  if (!db_transaction_->Commit()) {
    team_fenwel_cache_->Clear();
    db_->ExecuteQuery("ROLLBACK;", "");
    status = DATABASE_ERROR;
  }
  db_transaction_.reset();
  done(status);
}

void SqliteStoreImpl::RollbackTransaction(int64_t transaction_id, StatusCallback done) {
  STORE_SITE("RollbackTransaction");
  bool ok = false;
  ValidateTransaction(transaction_id, &ok, site);
  if (!ok) {
    done(INVALID_ARGUMENT);
    return;
  }
  team_fenwel_cache_->Clear();
  bool rolled_back = db_transaction_->Rollback();
  db_transaction_.reset();
  done(rolled_back ? SUCCESS : DATABASE_ERROR);
}

// ---------------------------------------------------------------------------------------------
// Indexes

Status SqliteStoreImpl::CreateIndexesSync() {
  STORE_SITE("CreateIndexes");
  TraceSpanRef span = BeginTrace(0, trace_recorder_, site, "CreateIndexes");
  if (!db_) return DATABASE_ERROR;
  return brannic::CreateIndexes(db_.get(), schema_group_);
}

void SqliteStoreImpl::DropIndexes(StatusCallback done) {
  STORE_SITE("DropIndexes");
  TraceSpanRef span = BeginTrace(0, trace_recorder_, site, "DropIndexes");
  done(db_ ? brannic::DropIndexes(db_.get(), schema_group_) : DATABASE_ERROR);
}

// ---------------------------------------------------------------------------------------------
// Store properties

Status SqliteStoreImpl::ReadLargestChangeId(int64_t* out) {
  *out = -1;
  bool found = false;
  return ReadProperty(db_.get(), kLargestChangeId, &found,
                      [out](const Row& row) { *out = row.ColumnInt64(1); });
}

Status SqliteStoreImpl::WriteLargestChangeId(int64_t value) {
  return WriteInt64Property(db_.get(), kLargestChangeId, value);
}

void SqliteStoreImpl::GetLargestChangeId(Int64Callback done) {
  if (!db_) {
    done(DATABASE_ERROR, -1);
    return;
  }
  int64_t value = -1;
  Status status = ReadLargestChangeId(&value);
  done(status, value);
}

void SqliteStoreImpl::SetLargestChangeId(int64_t change_id, StatusCallback done) {
  done(db_ ? WriteLargestChangeId(change_id) : DATABASE_ERROR);
}

Status SqliteStoreImpl::WriteCacheType(CachedCorpusType type) {
  Status status = WriteInt64Property(db_.get(), kCacheType, type);
  if (status == SUCCESS) team_fenwel_cache_->SetCachedCacheType(type);
  return status;
}

void SqliteStoreImpl::SetCacheType(CachedCorpusType type, StatusCallback done) {
  done(db_ ? WriteCacheType(type) : DATABASE_ERROR);
}

CachedCorpusType SqliteStoreImpl::GetCacheType(SqliteDatabase* db) {
  if (std::optional<CachedCorpusType> cached = team_fenwel_cache_->GetCachedCacheType()) {
    return *cached;
  }
  Statement select = CreateSelectStatement(db, kReadPropertySql, "");
  if (select.status() != SUCCESS || !select.BindTextParam(kCacheType, 1, "")) {
    STORE_ASSERT(false, "GetCacheType");
    return FENCE_ONLY;
  }
  StatusOr<RowIterator> rows = select.ExecuteSelect("");
  if (rows.HasError() || rows.IsEmpty()) {
    BRANNIC_LOG(ERROR, "Unset cache type. Falling back to FENCE_ONLY.");
    return FENCE_ONLY;
  }
  int32_t value = (*rows.value).ColumnInt(1);
  if (!CachedCorpusType_IsValid(value))
    STORE_ASSERT(CachedCorpusType_IsValid(value), "GetCacheType");
  auto type = static_cast<CachedCorpusType>(value);
  team_fenwel_cache_->SetCachedCacheType(type);
  return type;
}

// ---------------------------------------------------------------------------------------------
// Local counter

Status SqliteStoreImpl::ReadLocalCounter(int64_t* out) {
  bool found = false;
  Status status = ReadProperty(local_counter_db_.get(), kLocalCounter, &found,
                               [out](const Row& row) { *out = row.ColumnInt64(1); });
  if (status != SUCCESS) return status;
  return found ? SUCCESS : UNAVAILABLE_RESOURCE;
}

Status SqliteStoreImpl::WriteLocalCounter(int64_t value) {
  return WriteInt64Property(local_counter_db_.get(), kLocalCounter, value);
}

Status SqliteStoreImpl::PrepareLocalCounterTable() {
  Status status = local_counter_db_->ExecuteQuery(kLocalCounterTableSql, "");
  if (status != SUCCESS) return status;
  int64_t counter = 0;
  status = ReadLocalCounter(&counter);
  if (status == UNAVAILABLE_RESOURCE) return WriteLocalCounter(kMinimumCounterForIncrement);
  return status;
}

Status SqliteStoreImpl::InitializeLocalCounterDatabase(int64_t minimum_counter) {
  STORE_SITE("InitializeLocalCounterDatabase");
  local_counter_db_ = MakeConnection(db_path_ + kLocalCounterSuffix);
  Status status = local_counter_db_->Initialize();
  if (status == SUCCESS && !local_counter_db_->recovery_started()) {
    return PrepareLocalCounterTable();
  }
  if (status != SUCCESS && site.threshold <= ERROR) {
    LogPrintf(ERROR, &site, "Failed to initialize local counter database: %s",
              Status_Name(status).c_str());
  }
  status = PrepareLocalCounterTable();
  if (status != SUCCESS) return status;
  int64_t max_counter = 0;
  status = GetMaximumLocalCounter(&max_counter);
  if (status != SUCCESS) {
    if (site.threshold <= ERROR) {
      LogPrintf(ERROR, &site, "Failed to fetch maximum local counter from database");
    }
    return status;
  }
  max_counter = std::max(max_counter, minimum_counter);
  if (max_counter < kMinimumCounterForIncrement) {
    STORE_ASSERT(max_counter >= kMinimumCounterForIncrement, "InitializeLocalCounterDatabase");
  }
  if (!LocalCounterCanGrow(max_counter, 1)) return DATABASE_CORRUPT;
  status = WriteLocalCounter(max_counter + 1);
  if (status != SUCCESS) {
    if (site.threshold <= ERROR) {
      LogPrintf(ERROR, &site,
                "Failed to update local counter after recovery from database corruption");
    }
    return status;
  }
  if (site.threshold <= INFO) {
    LogPrintf(INFO, &site, "Set local counter to %lld", static_cast<long long>(max_counter + 1));
  }
  return SUCCESS;
}

void SqliteStoreImpl::IncrementLocalCounter(int64_t delta, Int64Callback done) {
  if (delta < 0) STORE_ASSERT(delta >= 0, "IncrementLocalCounter");
  if (!local_counter_db_) {
    done(DATABASE_ERROR, -1);
    return;
  }
  int64_t counter = 0;
  Status status = ReadLocalCounter(&counter);
  if (status != SUCCESS) {
    done(status, -1);
    return;
  }
  if (!LocalCounterCanGrow(counter, delta)) {
    done(DATABASE_CORRUPT, -1);
    return;
  }
  status = WriteLocalCounter(counter + delta);
  done(status, status == SUCCESS ? counter + delta : -1);
}

Status SqliteStoreImpl::GetMaximumLocalCounter(int64_t* out) {
  if (!db_) return DATABASE_ERROR;
  int64_t max_counter = kMinimumCounterForIncrement;
  auto raise = [&max_counter](int64_t value) { max_counter = std::max(max_counter, value); };
  Status status = ForEachRow(db_.get(), "SELECT MAX(stable_id) FROM stable_ids", nullptr,
                             [&](const Row& row) { raise(row.ColumnInt64(0)); });
  if (status != SUCCESS) return status;
  status = ForEachRow(db_.get(), "SELECT MAX(stable_id) FROM local_stable_ids", nullptr,
                      [&](const Row& row) { raise(row.ColumnInt64(0)); });
  if (status != SUCCESS) return status;
  constexpr char kPropertyValues[] = "SELECT value FROM item_properties WHERE key = ?";
  status = ForEachRow(db_.get(), kPropertyValues, "content-entry", [&](const Row& row) {
    if (auto entry = ParseProtoStringFromColumn<LocalContentEntry>(row, 0)) raise(entry->id());
  });
  if (status != SUCCESS) return status;
  status = ForEachRow(db_.get(), kPropertyValues, "inactive-content-entries", [&](const Row& row) {
    if (auto list = ParseProtoStringFromColumn<LocalContentEntryList>(row, 0)) {
      for (const LocalContentEntry& entry : list->entry()) raise(entry.id());
    }
  });
  if (status != SUCCESS) return status;
  *out = max_counter;
  return SUCCESS;
}

}  // namespace brannic
