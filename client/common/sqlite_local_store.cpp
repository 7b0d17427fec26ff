/*
 * Keeps items, team spaces, stored queries and small properties in a SQLite file and answers
 * reads, queries and writes over it. Initialize opens three connections: db_ for writes and many
 * reads, query_db_ on the same file for queries and listings, and local_counter_db_ on a sibling
 * file that holds the counter. Synchronous methods return a Status; callback methods hand the same
 * outcome to `done`. Writes of several steps run in InSavepoint so that they land together, and a
 * caller can span several calls with BeginTransaction. TeamFenwelCache is shared between clones
 * and mirrors database rows, so it is cleared when a rollback may have undone them.
 */
#include "client/common/sqlite_local_store.h"

#include <algorithm>
#include <unistd.h>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/common/queryhelper.h"
#include "client/common/queryutil.h"
#include "client/common/sqlite_schema.h"
#include "client/common/sqlite_schema_migration.h"
#include "client/common/sqlite_store_helpers.h"
#include "client/common/sqlite_util.h"
#include "client/proto/operation.pb.h"
#include "client/proto/query_requests.h"

namespace brannic {

using namespace store_internal;  // NOLINT: the store's own statement helpers

namespace {

// These strings are the row keys in the property table of files that already exist. Changing one
// would leave the stored value behind under the old key.
constexpr char kLargestChangeId[] = "largest_change_id";
constexpr char kCacheType[] = "cache_type";
constexpr char kLocalCounter[] = "local_counter";
constexpr int32_t kMainDatabaseRecoveredEvent = 31;

// Reads one property row: `found` tells whether there was one; `read` takes the row.
template <typename Read>
Status ReadProperty(SqliteDatabase* db, const char* key, bool* found, Read read) {
  *found = false;
  // A missing row is a success with `found` false, so each caller decides what absence means:
  // ReadLargestChangeId keeps its -1, while ReadLocalCounter turns it into UNAVAILABLE_RESOURCE.
  Statement statement = CreateSelectStatement(db, kReadPropertySql, "");
  if (statement.status() != SUCCESS) return statement.status();
  if (!statement.BindTextParam(key, 1, "")) return statement.status();
  StatusOr<RowIterator> rows = statement.ExecuteSelect("");
  if (rows.HasError()) return rows.status;
  if (rows.IsEmpty()) return SUCCESS;
  *found = true;
  // The row belongs to the statement, which ends with this function, so `read` has to copy out
  // what it needs. Bound parameters count from 1 and columns from 0, hence key 1 above and column
  // 1 for the value in the callers.
  read(*rows.value);
  return SUCCESS;
}

// A failed prepare or bind skips Execute, and the result is read back from the statement in each
// case, so the caller sees one status whichever step went wrong.
Status WriteInt64Property(SqliteDatabase* db, const char* key, int64_t value) {
  Statement statement = CreateUpdateStatement(db, kWritePropertySql, "");
  if (statement.status() == SUCCESS && statement.BindTextParam(key, 1, "") &&
      statement.BindInt64Param(value, 2, "")) {
    statement.Execute("");
  }
  return statement.status();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TeamFenwelCache

std::optional<CachedCorpusType> TeamFenwelCache::GetCachedCacheType() {
  // The value is copied out under the lock. An empty optional sends SqliteStoreImpl::GetCacheType
  // to the property table.
  std::lock_guard<std::mutex> lock(mutex_);
  return cache_type_;
}

void TeamFenwelCache::SetCachedCacheType(CachedCorpusType type) {
  std::lock_guard<std::mutex> lock(mutex_);
  cache_type_ = type;
}

// The key is the hash of the request as the caller gave it. StoreQueryInternal may file the row
// itself under another hash, so a lookup here must use the hash taken before the sort spec is
// cleared.
void TeamFenwelCache::RecordQueryStored(int64_t hash, int64_t millis) {
  std::lock_guard<std::mutex> lock(mutex_);
  query_stored_times_[hash] = millis;
}

int64_t TeamFenwelCache::GetQueryStoredTime(int64_t hash) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A query with no recorded time reads as 0, which is older than any real clock value.
  auto found = query_stored_times_.find(hash);
  return found != query_stored_times_.end() ? found->second : 0;
}

// Used after a failed commit, a rollback or a failed Reset: the team list and the cache type may
// stem from undone rows, and emptying them makes the next reader go back to the file.
void TeamFenwelCache::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  most_recently_used_.clear();
  cache_type_.reset();
}

std::vector<std::pair<std::string, bool>> TeamFenwelCache::GetMostRecentlyUsed(size_t count) {
  // The walk starts at the most recently used entry, because the map holds the largest last-used
  // value at its beginning; Touch relies on the same order. Each result pairs an id with its
  // active flag, and a count above the map's size returns what there is.
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& entry : most_recently_used_) {
    if (out.size() >= count) break;
    out.push_back(entry.second);
  }
  return out;
}

void TeamFenwelCache::FillFromTeamFenwels(std::unique_ptr<fenwel::ds::ItemQueryResponse> response) {
  // The new map is built without the lock, since reading the items touches no shared state. An
  // item without a last-used property gets 0 and so sorts behind those that have been used; the
  // title is the second part of the key.
  decltype(most_recently_used_) fresh;
  for (const fenwel::ds::Item& item : response->item()) {
    const auto* last_used = FindLocalProperty(kTfLastUsedKey, item);
    const auto* active = FindLocalProperty(kTfActiveKey, item);
    fresh.emplace(std::make_pair(last_used != nullptr ? last_used->int64_value() : 0, item.title()),
                  std::make_pair(item.id(), active != nullptr && active->bool_value()));
  }
  // Declared after `fresh`, the lock is released before `fresh` is destroyed, so the old entries
  // swapped into it are freed outside the lock.
  std::lock_guard<std::mutex> lock(mutex_);
  most_recently_used_.swap(fresh);
}

// Moves a team space to the front of the list and gives the caller the value to persist. With 7 at
// the front, touching an entry that stands at 3 re-keys it to 8 and returns true. An empty list,
// or an id that already leads, returns false, so Query writes nothing. An id that is not in the
// list still gets a new value and true.
bool TeamFenwelCache::Touch(const std::string& id, int64_t* last_used) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (most_recently_used_.empty() || most_recently_used_.begin()->second.first == id) return false;
  *last_used = most_recently_used_.begin()->first.first + 1;
  for (auto entry = most_recently_used_.begin(); entry != most_recently_used_.end(); ++entry) {
    if (entry->second.first != id) continue;
    // The last-used value is part of the map key, which cannot be changed in place, so value and
    // title are copied out before the entry is erased. The erase ends the iterator, which is why
    // the loop has to stop after the insertion.
    auto value = entry->second;
    std::string title = entry->first.second;
    most_recently_used_.erase(entry);
    most_recently_used_.emplace(std::make_pair(*last_used, std::move(title)), std::move(value));
    break;
  }
  return true;
}

void TeamFenwelCache::ClearMostRecentlyUsed() {
  std::lock_guard<std::mutex> lock(mutex_);
  most_recently_used_.clear();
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

// The connections stay null until Initialize. Without a delegate from the caller the store reports
// to its own member, and has_outside_delegate_ remembers which of the two cases holds, because the
// pointer alone no longer shows it.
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

// A failed check is reported and perhaps logged, but control then returns to the caller. Code
// after a check must therefore still cope with the condition being false.
void SqliteStoreImpl::Assert(bool condition, const char* text, const Location& site) {
  if (condition) return;
  metrics_delegate_->ReportAssertionFailure(site);
  if (site.threshold <= ERROR) LogPrintf(ERROR, &site, "Assertion failed: (%s)", text);
}

// The clone shares the cache, path and callbacks passed here, but needs its own Initialize to get
// connections. The built-in delegate is a member of this object, so the clone is given null and
// falls back to its own; handing over the pointer would leave it dangling once this store is gone.
std::shared_ptr<LocalStoreInterface> SqliteStoreImpl::Clone() {
  if (db_) STORE_ASSERT(!db_, "Clone");
  if (query_db_) STORE_ASSERT(!query_db_, "Clone");
  return std::make_shared<SqliteStoreImpl>(db_path_, trace_recorder_, title_compare_,
                                           has_outside_delegate_ ? metrics_delegate_ : nullptr,
                                           team_fenwel_cache_);
}

// Only builds the connection object; the caller still has to call Initialize on it. The two flags
// are read at this moment, so they must be set before the first connection is made.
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
  // The open transaction runs on the connection about to be replaced: end it first.
  db_transaction_.reset();
  // Only the pointer to the holder is kept, so the holder has to outlive the store's use of it.
  // Null is allowed, and delegate() handles it.
  platform_delegate_ = platform_delegate;
  // A path given at construction wins. Neither the path in the options nor
  // delete_database_on_start is looked at then, so a clone that inherits a path does not remove
  // the files its sibling uses.
  if (db_path_.empty()) {
    if (!options.has_database_path()) {
      done(INVALID_ARGUMENT);
      return;
    }
    db_path_ = options.database_path();
    if (options.delete_database_on_start()) {
      // A main file without its journal files would replay the old contents, and a counter
      // kept from the old file would be rebuilt from nothing anyway.
      for (const std::string& file : {db_path_, db_path_ + kLocalCounterSuffix}) {
        // The empty suffix stands for the file itself, so the main and the counter file give eight
        // unlink calls in all. Their results are ignored, since on a first start none of the files
        // exists.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
          ::unlink((file + suffix).c_str());
        }
      }
    }
  }
  schema_group_ = options.schema_group();
  default_fields_ = default_fields;
  options_.CopyFrom(options);
  // MakeConnection reads these two members, so they have to be set before InitializeMainDatabase
  // opens the first connection.
  synchronous_off_ = options.synchronous_off();
  sqlite_logging_ = options.sqlite_logging();

  // The main file comes first because this step migrates the schema and creates the tables that
  // query_db_ reads. The counter comes last because rebuilding it looks up the largest id through
  // db_.
  Status status = InitializeMainDatabase(options);
  if (status != SUCCESS) {
    done(status);
    return;
  }
  query_db_ = MakeConnection(db_path_);
  status = query_db_->Initialize(title_compare_);
  // PARTIAL_RESULTS counts as opened here, as it does for the main connection; other statuses
  // besides SUCCESS end the start.
  if (status != SUCCESS && status != PARTIAL_RESULTS) {
    STORE_SITE("Initialize");
    if (site.threshold <= ERROR) LogPrintf(ERROR, &site, "Failed to initialize query database");
    done(status);
    return;
  }
  done(InitializeLocalCounterDatabase(minimum_counter));
}

// Opens db_ and brings the file into a usable state inside one transaction: migration, tables,
// default properties, indexes and clean-up. An early return leaves that transaction uncommitted,
// so a start that fails halfway does not commit a half-prepared file.
Status SqliteStoreImpl::InitializeMainDatabase(const options::InitializeOptions& options) {
  STORE_SITE("InitializeMainDatabase");
  db_ = MakeConnection(db_path_);
  Status status = db_->Initialize(title_compare_);
  // The check stands before the status is examined, so a recovery is traced even when the open
  // then fails.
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
  // Immediate, like every other write of the store: a first start or a migration reads before it
  // writes, and a deferred transaction that has read cannot wait for another connection's lock.
  Status begun = StoreError();
  SqliteTransaction transaction = StartTransaction(db_.get(), true, &begun);
  // A null db() marks a begin that did not happen. A lock that could not be had in time is passed
  // on as TEMPORARILY_UNAVAILABLE, so the caller can tell it from a broken file and try again.
  if (transaction.db() == nullptr) {
    return begun == TEMPORARILY_UNAVAILABLE ? begun : StoreError();
  }

  const PlatformDelegateHolder* delegate = platform_delegate_;
  // The lambda holds its own copy of the holder pointer rather than `this`. Both a null holder and
  // an empty one lead to a hash of 0.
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

  // -1 stands for a missing row, as ReadLargestChangeId leaves it. A new file gets 0 here, while a
  // stored value such as the -2 written further down is left alone.
  int64_t change_id = -1;
  status = ReadLargestChangeId(&change_id);
  if (status != SUCCESS) return status;
  if (change_id == -1) {
    status = WriteLargestChangeId(0);
    if (status != SUCCESS) return status;
  }

  {
    // The row is looked up directly because GetCacheType answers FENCE_ONLY for a missing row too
    // and would hide that it has to be written.
    Statement select = CreateSelectStatement(db_.get(), kReadPropertySql, "");
    if (select.status() == SUCCESS && select.BindTextParam(kCacheType, 1, "")) {
      StatusOr<RowIterator> rows = select.ExecuteSelect("");
      if (rows.HasError() || rows.IsEmpty()) {
        // The select is let go before the write, so no read is still open on the property table
        // that is about to change.
        select.Release();
        status = WriteCacheType(FENCE_ONLY);
        if (status != SUCCESS) return status;
      }
    }
  }

  status = CreateIndexesSync();
  if (status != SUCCESS) return status;
  // Properties whose item is gone are removed only when the cache type is FULL; with another type
  // the rows stay. A failure is logged and does not stop the start, since leftover rows are merely
  // unused.
  if (GetCacheType(db_.get()) == FULL &&
      db_->ExecuteQuery("DELETE FROM item_properties WHERE item_id NOT IN(SELECT id FROM items)",
                        "") != SUCCESS) {
    if (site.threshold <= ERROR) {
      LogPrintf(ERROR, &site, "Could not garbage collect local-only properties");
    }
  }

  if (options.opaque_flag_44()) {
    // With the flag set, a change id other than 0 becomes -2. A store created just now holds the 0
    // written above and keeps it. If the read fails, `current` stays -1 and the value is written
    // as well. A failed write is logged and the start goes on.
    int64_t current = -1;
    ReadLargestChangeId(&current);
    if (current != 0 && WriteLargestChangeId(-2) != SUCCESS && site.threshold <= ERROR) {
      LogPrintf(ERROR, &site, "Failed to reset largest change ID.");
    }
  }
  if (!transaction.Commit()) {
    if (site.threshold <= ERROR) LogPrintf(ERROR, &site, "Failed to commit initial transaction.");
    return StoreError();
  }
  return SUCCESS;
}

// Picks the status for a failed operation. A connection that has been closed reports why it was
// closed; a null or still open connection gives DATABASE_ERROR. It can therefore be called with
// db_ null, as many methods here do.
Status SqliteStoreImpl::StoreError() const {
  return db_ && !db_->is_open() ? db_->closed_status() : DATABASE_ERROR;
}

void SqliteStoreImpl::Shutdown() {
  // The transaction runs on db_, so it must end before the connection is released.
  db_transaction_.reset();
  if (db_ && db_.use_count() > 1) STORE_ASSERT(db_.use_count() <= 1, "Shutdown");
  // Each SqliteQueryPage holds a share of query_db_. A page still alive here makes the count
  // exceed 1, and the reset below then only drops the store's share, leaving the connection open
  // until the page goes.
  if (query_db_ && query_db_.use_count() > 1) STORE_ASSERT(query_db_.use_count() <= 1, "Shutdown");
  db_.reset();
  query_db_.reset();
  local_counter_db_.reset();
}

// ---------------------------------------------------------------------------------------------
// Transactions

void SqliteStoreImpl::BeginTransaction(Int64Callback done) {
  // A second begin leaves the running transaction and its id untouched, and the caller gets an
  // error with id 0.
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
  Status status = StoreError();
  if (db_) {
    // The write lock is taken at the begin, where the busy handler can wait for it: a deferred
    // transaction that has read could not wait at its first write. A lock that outlasts the
    // wait is reported as such, so callers may try again.
    Status begun = StoreError();
    // The transaction is first held in a local, so a failed begin leaves db_transaction_ null and
    // the next attempt is not refused as a second one.
    auto transaction =
        std::make_unique<SqliteTransaction>(StartTransaction(db_.get(), true, &begun));
    if (transaction->db() != nullptr) {
      db_transaction_ = std::move(transaction);
      id = next_transaction_id_++;
      status = SUCCESS;
    } else if (begun == TEMPORARILY_UNAVAILABLE) {
      status = begun;
    }
  }
  // Also set after a failed begin, where it becomes 0, so an id from an earlier transaction no
  // longer matches.
  current_transaction_id_ = id;
  done(status, id);
}

// Two cases fail: an id that is not the current one, and the current id after its transaction has
// ended, since commit and rollback drop db_transaction_ but leave current_transaction_id_ as it
// is. The site comes from the caller, so the report names the commit or the rollback.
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
    // The failed commit has rolled the transaction back.
    team_fenwel_cache_->Clear();
    status = StoreError();
  }
  // Dropped after a failed commit too; otherwise BeginTransaction would refuse every later
  // transaction.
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
  // The cache may hold values written inside this transaction, such as a new cache type. It is
  // cleared whether or not the rollback then succeeds, so the next read takes them from the file.
  team_fenwel_cache_->Clear();
  bool rolled_back = db_transaction_->Rollback();
  db_transaction_.reset();
  done(rolled_back ? SUCCESS : StoreError());
}

// ---------------------------------------------------------------------------------------------
// Indexes

Status SqliteStoreImpl::CreateIndexesSync() {
  STORE_SITE("CreateIndexes");
  TraceSpanRef span = BeginTrace(0, trace_recorder_, site, "CreateIndexes");
  if (!db_) return StoreError();
  // A savepoint can nest in an open transaction, which a plain BEGIN in SQLite cannot.
  // InitializeMainDatabase depends on this, as it calls here with its own transaction running.
  return InSavepoint(db_.get(), [&] { return brannic::CreateIndexes(db_.get(), schema_group_); });
}

void SqliteStoreImpl::DropIndexes(StatusCallback done) {
  STORE_SITE("DropIndexes");
  TraceSpanRef span = BeginTrace(0, trace_recorder_, site, "DropIndexes");
  if (!db_) {
    done(StoreError());
    return;
  }
  // The namespace is spelled out to reach the free function; a plain DropIndexes would find this
  // method.
  done(InSavepoint(db_.get(), [&] { return brannic::DropIndexes(db_.get(), schema_group_); }));
}

// ---------------------------------------------------------------------------------------------
// Store properties

Status SqliteStoreImpl::ReadLargestChangeId(int64_t* out) {
  *out = -1;
  bool found = false;
  // `found` is not passed on, because an untouched -1 already tells the caller that there is no
  // row.
  return ReadProperty(db_.get(), kLargestChangeId, &found,
                      [out](const Row& row) { *out = row.ColumnInt64(1); });
}

Status SqliteStoreImpl::WriteLargestChangeId(int64_t value) {
  return WriteInt64Property(db_.get(), kLargestChangeId, value);
}

void SqliteStoreImpl::GetLargestChangeId(Int64Callback done) {
  if (!db_) {
    done(StoreError(), -1);
    return;
  }
  int64_t value = -1;
  Status status = ReadLargestChangeId(&value);
  done(status, value);
}

void SqliteStoreImpl::SetLargestChangeId(int64_t change_id, StatusCallback done) {
  done(db_ ? WriteLargestChangeId(change_id) : StoreError());
}

// The shared cache is updated only once the row is written, so a failed write leaves the old type
// in both places. If an enclosing transaction is rolled back later, the rollback clears the cache.
Status SqliteStoreImpl::WriteCacheType(CachedCorpusType type) {
  Status status = WriteInt64Property(db_.get(), kCacheType, type);
  if (status == SUCCESS) team_fenwel_cache_->SetCachedCacheType(type);
  return status;
}

void SqliteStoreImpl::SetCacheType(CachedCorpusType type, StatusCallback done) {
  done(db_ ? WriteCacheType(type) : StoreError());
}

// The shared cache answers first, and only on a miss is the row read through `db`, which lets
// Query use its own connection. The FENCE_ONLY fallbacks are not put in the cache, so a later call
// looks at the row again.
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
  // A missing row gets its own status, by which PrepareLocalCounterTable tells a new table from a
  // read that failed.
  return found ? SUCCESS : UNAVAILABLE_RESOURCE;
}

Status SqliteStoreImpl::WriteLocalCounter(int64_t value) {
  return WriteInt64Property(local_counter_db_.get(), kLocalCounter, value);
}

// Makes sure the table and its one row exist. `created` becomes true only when the row was
// missing, and it is set before the row is written, so callers check the status before they trust
// the flag.
Status SqliteStoreImpl::PrepareLocalCounterTable(bool* created) {
  *created = false;
  Status status = local_counter_db_->ExecuteQuery(kLocalCounterTableSql, "");
  if (status != SUCCESS) return status;
  int64_t counter = 0;
  status = ReadLocalCounter(&counter);
  // An existing counter returns here with SUCCESS and keeps its value, and a failed read returns
  // its error. Only a missing row goes on to be written.
  if (status != UNAVAILABLE_RESOURCE) return status;
  *created = true;
  return WriteLocalCounter(kMinimumCounterForIncrement);
}

Status SqliteStoreImpl::InitializeLocalCounterDatabase(int64_t minimum_counter) {
  STORE_SITE("InitializeLocalCounterDatabase");
  // The counter sits in a file of its own with its own connection, so its writes are not part of
  // db_transaction_. Rolling back that transaction does not take counter values back.
  local_counter_db_ = MakeConnection(db_path_ + kLocalCounterSuffix);
  Status status = local_counter_db_->Initialize();
  bool created = false;
  if (status == SUCCESS && !local_counter_db_->recovery_started()) {
    status = PrepareLocalCounterTable(&created);
    // A counter made anew knows nothing of the ids the main file holds: it starts at the
    // largest of them, so the next one handed out is above every id in use.
    if (status != SUCCESS || !created) return status;
    return RebuildLocalCounter(minimum_counter, 0);
  }
  if (status != SUCCESS && site.threshold <= ERROR) {
    LogPrintf(ERROR, &site, "Failed to initialize local counter database: %s",
              Status_Name(status).c_str());
  }
  // Reached when the open failed or the file had to be recovered. The counter is then rebuilt from
  // the main file even if a row survived, and a failed open, so far only logged, ends here if the
  // table cannot be prepared.
  status = PrepareLocalCounterTable(&created);
  if (status != SUCCESS) return status;
  return RebuildLocalCounter(minimum_counter, 1);
}

// Sets the counter to the largest of the ids in use, the caller's minimum and the built-in floor,
// plus the margin. With 500 as the largest id and a minimum of 300, a margin of 0 stores 500 and
// the next step of one gives 501; a margin of 1 after a recovery stores 501, so the next is 502.
Status SqliteStoreImpl::RebuildLocalCounter(int64_t minimum_counter, int64_t margin) {
  STORE_SITE("InitializeLocalCounterDatabase");
  int64_t max_counter = 0;
  Status status = GetMaximumLocalCounter(&max_counter);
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
  // Checked before the sum is taken and written. A refusal leaves the stored counter as it was and
  // is reported as DATABASE_CORRUPT.
  if (!LocalCounterCanGrow(max_counter, margin)) return DATABASE_CORRUPT;
  status = WriteLocalCounter(max_counter + margin);
  if (status != SUCCESS) {
    if (site.threshold <= ERROR) {
      LogPrintf(ERROR, &site,
                "Failed to update local counter after recovery from database corruption");
    }
    return status;
  }
  if (site.threshold <= INFO) {
    LogPrintf(INFO, &site, "Set local counter to %lld",
              static_cast<long long>(max_counter + margin));
  }
  return SUCCESS;
}

void SqliteStoreImpl::IncrementLocalCounter(int64_t delta, Int64Callback done) {
  if (delta < 0) STORE_ASSERT(delta >= 0, "IncrementLocalCounter");
  if (!local_counter_db_) {
    done(StoreError(), -1);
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
  // The callback gets the value after the step: a counter of 500 with a delta of 10 is stored and
  // reported as 510. It is reported only once it has been written; a failure gives -1, so no
  // caller uses numbers the file does not know to be taken.
  status = WriteLocalCounter(counter + delta);
  done(status, status == SUCCESS ? counter + delta : -1);
}

// Takes the maximum over four sources: two stable id tables and the content entries kept as item
// properties, active and inactive. `out` is set only when all four reads succeed, because a
// maximum that missed a source could lead to an id being handed out twice.
Status SqliteStoreImpl::GetMaximumLocalCounter(int64_t* out) {
  if (!db_) return StoreError();
  int64_t max_counter = kMinimumCounterForIncrement;
  auto raise = [&max_counter](int64_t value) { max_counter = std::max(max_counter, value); };
  auto raise_by = [&](const char* sql, const char* key, auto read) {
    // Shared by the four reads. A null key means that the SQL has no parameter, so the bind step
    // has nothing to do and reports success.
    return SelectEach(
        db_.get(), sql,
        [key](Statement& s) { return key == nullptr || s.BindTextParam(key, 1, ""); },
        [&](const Row& row) {
          read(row);
          return true;
        });
  };
  // MAX over an empty table still yields one row, holding NULL. SQLite reads that as the integer
  // 0, which leaves the floor in max_counter standing.
  auto raise_first = [&](const Row& row) { raise(row.ColumnInt64(0)); };
  constexpr char kPropertyValues[] = "SELECT value FROM item_properties WHERE key = ?";
  Status status = raise_by("SELECT MAX(stable_id) FROM stable_ids", nullptr, raise_first);
  if (status == SUCCESS) {
    status = raise_by("SELECT MAX(stable_id) FROM local_stable_ids", nullptr, raise_first);
  }
  if (status == SUCCESS) {
    status = raise_by(kPropertyValues, "content-entry", [&](const Row& row) {
      if (auto entry = ParseProtoStringFromColumn<LocalContentEntry>(row, 0)) raise(entry->id());
    });
  }
  if (status == SUCCESS) {
    status = raise_by(kPropertyValues, "inactive-content-entries", [&](const Row& row) {
      // One property holds a whole list here, so each entry in it has to be looked at. As with the
      // single entry above, a value that does not parse raises nothing.
      if (auto list = ParseProtoStringFromColumn<LocalContentEntryList>(row, 0)) {
        for (const LocalContentEntry& entry : list->entry()) raise(entry.id());
      }
    });
  }
  if (status != SUCCESS) return status;
  *out = max_counter;
  return SUCCESS;
}

}  // namespace brannic

namespace brannic {

using namespace store_internal;  // NOLINT: the store's own statement helpers

namespace {

constexpr char kAccountKey[] = "account";
constexpr char kFeatureSwitchesKey[] = "feature_switches";
constexpr char kRootIdKey[] = "root_id";
constexpr char kTeamFenwelCacheKey[] = "teamfenwel_cache";
// Not a property key but a marker among team space ids. StoreQueryInternal skips it, so it gets no
// link row.
constexpr char kAllTeamFenwels[] = "ALL";
constexpr char kUntoldLossesKey[] = "untold_losses";

// Reads a message property: UNAVAILABLE_RESOURCE without a row, 62 when it does not parse.
template <typename Message>
Status ReadMessageProperty(SqliteDatabase* db, const char* key, bool empty_is_error,
                           Message* message) {
  bool found = false;
  bool parsed = false;
  Status status = SelectEach(
      db, kReadPropertySql, [key](Statement& s) { return s.BindTextParam(key, 1, ""); },
      [&](const Row& row) {
        found = true;
        // Zero bytes parse as a valid, empty protobuf message. Where an empty value must not pass
        // for a real one, this leaves `parsed` false and the caller gets the same error as for
        // bytes that do not parse.
        if (empty_is_error && row.ColumnSize(1) == 0) return false;
        parsed = message->ParseFromArray(row.ColumnBlob(1), row.ColumnSize(1));
        return false;
      });
  if (status != SUCCESS) return status;
  if (!found) return UNAVAILABLE_RESOURCE;
  if (!parsed) {
    // A failed parse can leave some fields filled in, so the message is emptied before it goes
    // back.
    message->Clear();
    return kStoreStateError;
  }
  return SUCCESS;
}

template <typename Message>
Status WriteMessageProperty(SqliteDatabase* db, const char* key, const Message& message) {
  // The lambda below refers to these bytes, so they are held in a local that lives until the write
  // is done.
  std::string bytes = message.SerializeAsString();
  return WriteProperty(db, key, [&](Statement& s) { return s.BindBlobParam(bytes, 2, ""); });
}

}  // namespace

// The holder is looked into on each call, so a delegate placed in it after Initialize is picked
// up. A null holder and an empty one both give null.
PlatformDelegate* SqliteStoreImpl::delegate() const {
  return platform_delegate_ != nullptr ? platform_delegate_->get() : nullptr;
}

bool SqliteStoreImpl::ExactTitles() const {
  PlatformDelegate* platform = delegate();
  // With no delegate to ask, local titles are compared with regard to case.
  return platform == nullptr || platform->LocalTitlesCaseSensitive();
}

// ---------------------------------------------------------------------------------------------
// Store properties

void SqliteStoreImpl::GetFeatureSwitches(
    std::function<void(Status, const fenwel::ds::UserPrefList&)> done) {
  // The callback gets a reference to this local, good only during the call. On an error it is
  // empty, so a callback that overlooks the status does not see half-read switches.
  fenwel::ds::UserPrefList switches;
  Status status =
      db_ ? ReadMessageProperty(db_.get(), kFeatureSwitchesKey, true, &switches) : StoreError();
  if (status != SUCCESS) switches.Clear();
  done(status, switches);
}

void SqliteStoreImpl::SetFeatureSwitches(const fenwel::ds::UserPrefList& switches,
                                         StatusCallback done) {
  done(db_ ? WriteMessageProperty(db_.get(), kFeatureSwitchesKey, switches) : StoreError());
}

void SqliteStoreImpl::GetAccount(std::function<void(Status, const fenwel::ds::Account&)> done) {
  fenwel::ds::Account account;
  // An empty stored value is accepted here, unlike for the feature switches: it yields an account
  // with no field set and SUCCESS.
  Status status = db_ ? ReadMessageProperty(db_.get(), kAccountKey, false, &account) : StoreError();
  if (status != SUCCESS) account.Clear();
  done(status, account);
}

void SqliteStoreImpl::SetAccount(const fenwel::ds::Account& account, StatusCallback done) {
  done(db_ ? WriteMessageProperty(db_.get(), kAccountKey, account) : StoreError());
}

void SqliteStoreImpl::GetUntoldLosses(std::function<void(Status, std::string)> done) {
  if (!db_) {
    done(StoreError(), std::string());
    return;
  }
  std::string encoded;
  bool found = false;
  const Status status = ReadProperty(db_.get(), kUntoldLossesKey, &found, [&](const Row& row) {
    // SQLite returns a null pointer for a blob without bytes, so the string is assigned only when
    // there is something to copy. A missing row also leaves it empty and still counts as success,
    // unlike a missing account.
    if (row.ColumnSize(1) > 0) {
      encoded.assign(static_cast<const char*>(row.ColumnBlob(1)), row.ColumnSize(1));
    }
  });
  if (status != SUCCESS) encoded.clear();
  done(status, std::move(encoded));
}

void SqliteStoreImpl::SetUntoldLosses(std::string encoded, StatusCallback done) {
  done(db_ ? WriteProperty(db_.get(), kUntoldLossesKey,
                           [&](Statement& s) { return s.BindBlobParam(encoded, 2, ""); })
           : StoreError());
}

void SqliteStoreImpl::SetRootId(const std::string& root_id, StatusCallback done) {
  if (root_id.empty()) {
    done(INVALID_ARGUMENT);
    return;
  }
  if (!db_) {
    done(StoreError());
    return;
  }
  // The property and the stable id entry for the root share one savepoint, so the file does not
  // end up with a root id whose merge failed. root_id_ follows only after success and thus does
  // not run ahead of the file.
  Status status = InSavepoint(db_.get(), [&] {
    Status written = WriteProperty(db_.get(), kRootIdKey,
                                   [&](Statement& s) { return s.BindTextParam(root_id, 2, ""); });
    if (written != SUCCESS) return written;
    std::vector<std::string> ids{root_id};
    std::vector<int64_t> stable_ids;
    return MergeStableIdsInternal(&ids, &stable_ids);
  });
  if (status == SUCCESS) root_id_ = root_id;
  done(status);
}

void SqliteStoreImpl::GetRootId(std::function<void(Status, const std::string&)> done) {
  std::string root_id;
  Status status = GetRootIdSync(&root_id);
  done(status, root_id);
}

void SqliteStoreImpl::GetTeamFenwelCacheState(std::function<void(Status, int)> done) {
  int32_t state = 0;
  // This reads through query_db_, whereas SetTeamFenwelsCacheState writes through db_. A state
  // written inside an open transaction shows up here only after the commit.
  Status status = query_db_ ? GetTeamFenwelsCacheState(&state, query_db_.get()) : StoreError();
  done(status, state);
}

Status SqliteStoreImpl::SetTeamFenwelsCacheState(int state) {
  if (!db_) return StoreError();
  return WriteProperty(db_.get(), kTeamFenwelCacheKey,
                       [state](Statement& s) { return s.BindInt64Param(state, 2, ""); });
}

// ---------------------------------------------------------------------------------------------
// Item reads

Status SqliteStoreImpl::GetItem(const std::string& item_id, fenwel::ds::Item* item) {
  if (!db_) return StoreError();
  return GetItemByItemIdInternal(item_id, db_.get(), item);
}

Status SqliteStoreImpl::GetItemByStableId(int64_t stable_id, fenwel::ds::Item* item) {
  if (!db_) return StoreError();
  return GetItemByStableIdInternal(stable_id, db_.get(), item);
}

void SqliteStoreImpl::GetChildren(int64_t parent_stable_id,
                                  std::function<void(Status, ItemList)> done) {
  ItemList items;
  if (!db_) {
    done(StoreError(), std::move(items));
    return;
  }
  Status status = SelectEach(
      db_.get(),
      "SELECT proto FROM items JOIN stable_parents ON items.stable_id = "
      "stable_parents.item_stable_id WHERE stable_parents.parent_stable_id = ?",
      [&](Statement& s) { return s.BindInt64Param(parent_stable_id, 1, ""); },
      [&](const Row& row) {
        auto item = ParseProtoStringFromColumn<fenwel::ds::Item>(row, 0);
        // A child that does not parse, or whose content entries are not valid, is left out and the
        // others are still returned. A failed read is treated differently: it empties the whole
        // list.
        if (item && AreContentEntriesValid(*item)) items.push_back(std::move(*item));
        return true;
      });
  if (status != SUCCESS) items.clear();
  done(status, std::move(items));
}

namespace {
// `out` is emptied at the start but not after a failed read, so it may then hold the rows seen so
// far. Callers have to go by the status.
Status CollectInt64s(SqliteDatabase* db, const char* sql, int64_t key, std::vector<int64_t>* out) {
  out->clear();
  return SelectEach(
      db, sql, [key](Statement& s) { return s.BindInt64Param(key, 1, ""); },
      [out](const Row& row) {
        out->push_back(row.ColumnInt64(0));
        return true;
      });
}
}  // namespace

Status SqliteStoreImpl::GetChildStableIds(int64_t stable_id, std::vector<int64_t>* out) {
  if (!db_) return StoreError();
  return CollectInt64s(db_.get(),
                       "SELECT stable_id FROM items JOIN stable_parents ON items.stable_id = "
                       "stable_parents.item_stable_id WHERE stable_parents.parent_stable_id = ?",
                       stable_id, out);
}

Status SqliteStoreImpl::GetParentStableIds(int64_t stable_id, std::vector<int64_t>* out) {
  if (!db_) return StoreError();
  return CollectInt64s(db_.get(),
                       "SELECT parent_stable_id FROM stable_parents WHERE item_stable_id = ?",
                       stable_id, out);
}

Status SqliteStoreImpl::GetFolderParentMap(std::unordered_map<int64_t, std::vector<int64_t>>* out) {
  // Maps the stable id of each folder to those of its parents. A folder without a parent row gets
  // no entry. The map is not emptied first, so a caller who passes a filled one gets the new
  // parents appended to its entries.
  if (!db_) return StoreError();
  // A map cut short by a failed read is no map: the caller gets none.
  Status status =
      SelectEach(db_.get(),
                 "SELECT item_stable_id, parent_stable_id FROM stable_parents JOIN items ON "
                 "stable_parents.item_stable_id = items.stable_id WHERE items.is_folder = 1",
                 NoBind, [out](const Row& row) {
                   (*out)[row.ColumnInt64(0)].push_back(row.ColumnInt64(1));
                   return true;
                 });
  if (status != SUCCESS) out->clear();
  return status;
}

void SqliteStoreImpl::TakePrefetchedCloudIds(
    int count, std::function<void(Status, std::vector<std::string>)> done) {
  std::vector<std::string> ids;
  if (!db_) {
    done(StoreError(), {});
    return;
  }
  // The ids are picked in sorted order so that the delete below, with the same order and limit,
  // names the same rows. With a count of 5 and 3 rows present, 3 ids are returned and 3 rows go.
  Status status = SelectEach(
      db_.get(),
      "SELECT prefetched_cloud_id FROM prefetched_cloud_ids ORDER BY prefetched_cloud_id LIMIT ?",
      [count](Statement& s) { return s.BindInt64Param(count, 1, ""); },
      [&](const Row& row) {
        ids.push_back(row.ColumnString(0));
        return true;
      });
  if (status == SUCCESS && !ids.empty()) {
    status = ExecuteInt64Statement(
        count,
        "DELETE FROM prefetched_cloud_ids WHERE prefetched_cloud_id IN (SELECT "
        "prefetched_cloud_id FROM prefetched_cloud_ids ORDER BY prefetched_cloud_id LIMIT ?)",
        db_.get());
  }
  // If the delete fails, no ids are handed out: the rows are still in the table and a later call
  // could give the same ids to someone else.
  if (status != SUCCESS) ids.clear();
  done(status, std::move(ids));
}

// ---------------------------------------------------------------------------------------------
// Team spaces

void SqliteStoreImpl::ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& request,
                                      ResponseCallback done) {
  if (!query_db_) {
    done(MakeQueryResponse(StoreError(), "Can't create TF list query."));
    return;
  }
  // Only the derived request type carries the active_only flag. For a plain request the cast gives
  // null and all team spaces are listed.
  auto* active = dynamic_cast<const fenwel::ds::ActiveTeamFenwelQueryRequest*>(&request);
  done(ListTeamFenwelsInternal(request, active != nullptr && active->active_only(), query_db_.get(),
                               ExactTitles()));
}

void SqliteStoreImpl::ListTeamFenwelsById(const fenwel::ds::TeamFenwelFindByIdsRequest& request,
                                          ResponseCallback done) {
  if (!db_) {
    done(MakeQueryResponse(StoreError(), "Can't create Team Fenwel by-ID query."));
    return;
  }
  std::vector<std::string> ids(request.id().begin(), request.id().end());
  done(GetTeamFenwelsByIds(ids, db_.get()));
}

// Items are copied before the status is looked at, so `out` can be filled alongside an error
// status, unlike in GetAllTeamFenwels. An id that is not stored simply has no item in the result.
Status SqliteStoreImpl::GetTeamFenwels(const std::vector<std::string>& ids, OwnedItemList* out) {
  if (!db_) return StoreError();
  auto response = GetTeamFenwelsByIds(ids, db_.get());
  for (const fenwel::ds::Item& item : response->item()) {
    out->push_back(std::make_unique<fenwel::ds::Item>(item));
  }
  return static_cast<Status>(response->status());
}

Status SqliteStoreImpl::GetAllTeamFenwels(OwnedItemList* out) {
  if (!query_db_) return StoreError();
  auto response = ListTeamFenwelsInternal(fenwel::ds::TeamFenwelQueryRequest(), false,
                                          query_db_.get(), ExactTitles());
  Status status = static_cast<Status>(response->status());
  if (!IsSuccessStatus(status)) return status;
  for (const fenwel::ds::Item& item : response->item()) {
    out->push_back(std::make_unique<fenwel::ds::Item>(item));
  }
  return SUCCESS;
}

Status SqliteStoreImpl::GetTeamFenwelByStableId(int64_t stable_id, fenwel::ds::Item* item) {
  if (!query_db_) return StoreError();
  std::vector<Statement> statements;
  statements.push_back(
      CreateSelectStatement(query_db_.get(), "SELECT * FROM teamfenwels WHERE stable_id = ?", ""));
  if (statements[0].status() != SUCCESS || !statements[0].BindInt64Param(stable_id, 1, "")) {
    return StoreError();
  }
  auto response = ReadTeamFenwelRows(&statements, query_db_.get());
  Status status = static_cast<Status>(response->status());
  if (!IsSuccessStatus(status)) return status;
  // An empty result is told apart from a failed read, because QueryByIds goes on to the next id
  // after UNAVAILABLE_RESOURCE but gives up on other errors.
  if (response->item_size() == 0) return UNAVAILABLE_RESOURCE;
  item->CopyFrom(response->item(0));
  return SUCCESS;
}

Status SqliteStoreImpl::GetTeamFenwelById(const std::string& id, fenwel::ds::Item* item) {
  OwnedItemList fenwels;
  Status status = GetTeamFenwels({id}, &fenwels);
  if (!IsSuccessStatus(status)) return status;
  if (fenwels.empty()) return UNAVAILABLE_RESOURCE;
  if (fenwels.size() != 1) STORE_ASSERT(fenwels.size() == 1, "GetTeamFenwelById");
  item->CopyFrom(*fenwels[0]);
  return SUCCESS;
}

Status SqliteStoreImpl::CheckLocalTeamFenwelNameExists(const std::string& own_id,
                                                       const std::string& title, bool exact,
                                                       bool* exists) {
  *exists = false;
  if (!db_) return StoreError();
  std::string sql = "SELECT * FROM teamfenwels";
  // The title is a bound parameter; only the collation is added as text. It lets SQL return rows
  // that differ in case, and the row callback below then makes the final comparison.
  sql += " WHERE local_title = ?";
  if (!exact) sql += " COLLATE CASEINSENSITIVE ";
  PlatformDelegate* platform = delegate();
  bool unreadable = false;
  Status status = SelectEach(
      db_.get(), sql, [&](Statement& s) { return s.BindTextParam(title, 1, ""); },
      [&](const Row& row) {
        // Column numbers follow the SELECT *: 1 is the id, 2 the local title, 3 the serialized
        // item. Adding or moving a column in front of them would break these reads.
        auto item = ParseProtoStringFromColumn<fenwel::ds::Item>(row, 3);
        if (!item || !AreContentEntriesValid(*item)) {
          unreadable = true;
          return false;
        }
        // A team space must not clash with its own name, so its row is passed over and the scan
        // goes on.
        if (row.ColumnString(1) == own_id) return true;
        std::string local_title = row.ColumnString(2);
        if (platform != nullptr ? platform->LocalTitlesEqual(local_title, item->title())
                                : local_title == item->title()) {
          *exists = true;
          return false;
        }
        return true;
      });
  // A row that could not be read ends the scan and is reported as an error. Answering that the
  // name is free would be a guess, since that row may hold it.
  if (status != SUCCESS || unreadable) {
    *exists = false;
    return StoreError();
  }
  return SUCCESS;
}

Status SqliteStoreImpl::CacheTeamFenwelsByLastUsed() {
  // Reads through db_, so it also sees changes made in the transaction still open on that
  // connection. If the listing fails, the cache keeps its former list.
  auto response = ListTeamFenwelsInternal(fenwel::ds::TeamFenwelQueryRequest(), false, db_.get(),
                                          ExactTitles());
  Status status = static_cast<Status>(response->status());
  if (!IsSuccessStatus(status)) {
    STORE_LOG(ERROR, "CacheTeamFenwelsByLastUsed", "Error getting TFs: %s",
              kDebugStringUnimplemented);
    return status;
  }
  team_fenwel_cache_->FillFromTeamFenwels(std::move(response));
  return SUCCESS;
}

void SqliteStoreImpl::ListTeamFenwelIdsByMostRecentlyUsed(
    int count, std::function<void(Status, std::vector<std::pair<std::string, bool>>)> done) {
  if (!db_) {
    done(StoreError(), {});
    return;
  }
  Status status = SUCCESS;
  // The list is loaded on first need and again after UpdateTeamFenwelPropertiesSync has cleared
  // it. A store without team spaces has an empty list at all times and so runs the query on each
  // call.
  if (team_fenwel_cache_->GetMostRecentlyUsed(1).empty()) {
    status = CacheTeamFenwelsByLastUsed();
    if (!IsSuccessStatus(status)) {
      done(status, {});
      return;
    }
  }
  // A negative count is turned into 0 before it becomes a size_t; otherwise -1 would turn into a
  // huge number and return the whole list.
  done(status, team_fenwel_cache_->GetMostRecentlyUsed(count > 0 ? count : 0));
}

void SqliteStoreImpl::UpdateTeamFenwelProperties(
    const TeamFenwelIdSet& team_fenwel_ids,
    const std::vector<fenwel::ds::LocalOnlyProperty>& properties, StatusCallback done) {
  // With a parent store the whole update is left to it, including the call to `done`. Nothing is
  // written through this store's own connection.
  if (parent_store_ != nullptr) {
    parent_store_->UpdateTeamFenwelProperties(team_fenwel_ids, properties, std::move(done));
    return;
  }
  if (team_fenwel_ids.empty()) {
    done(SUCCESS);
    return;
  }
  done(db_ ? UpdateTeamFenwelPropertiesSync(team_fenwel_ids, properties) : StoreError());
}

Status SqliteStoreImpl::UpdateTeamFenwelPropertiesSync(
    const TeamFenwelIdSet& ids, const std::vector<fenwel::ds::LocalOnlyProperty>& properties) {
  std::vector<std::string> id_list(ids.begin(), ids.end());
  auto response = GetTeamFenwelsByIds(id_list, db_.get());
  // One missing id fails the whole update before anything is written, so the given properties
  // reach either all the named team spaces or none.
  if (response->item_size() < static_cast<int>(id_list.size())) {
    STORE_LOG(ERROR, "UpdateTeamFenwelPropertiesSync", "Missing %zu TF(s)",
              id_list.size() - static_cast<size_t>(response->item_size()));
    return UNAVAILABLE_RESOURCE;
  }
  OwnedItemList changed;
  for (const fenwel::ds::Item& stored : response->item()) {
    auto item = std::make_unique<fenwel::ds::Item>(stored);
    // The setters report whether they changed something. The |= runs every one of them, where a
    // short-circuiting || would stop at the first change and skip the remaining properties.
    bool any = false;
    for (const auto& property : properties) {
      if (property.has_bool_value()) {
        any |= SetLocalOnlyBoolProperty(property.name(), property.bool_value(), item.get());
      } else if (property.has_int64_value()) {
        any |= SetLocalOnlyInt64Property(property.name(), property.int64_value(), item.get());
      } else if (property.has_string_value()) {
        any |= SetLocalOnlyStringProperty(property.name(), property.string_value(), item.get());
      }
    }
    if (any) changed.push_back(std::move(item));
  }
  // Team spaces that already have the values are not rewritten, and if that holds for all of them
  // no savepoint is opened and the cached list stays.
  if (changed.empty()) return SUCCESS;
  Status status = InSavepoint(db_.get(), [&] { return PersistTeamFenwels(changed); });
  if (status != SUCCESS) {
    STORE_LOG(ERROR, "UpdateTeamFenwelPropertiesSync", "Failed updating TF active flag");
  }
  // The cached list holds last-used values and active flags taken from these properties, so it is
  // dropped after a failure as well and reloaded from the file at the next need.
  team_fenwel_cache_->ClearMostRecentlyUsed();
  return status;
}

// ---------------------------------------------------------------------------------------------
// Local queries, stored queries and the fence

namespace {

// The 19 item fields that have a column in `items`.
const ItemFieldSet& ItemTableFields() {
  // Query refuses a request that needs a field outside this set, so a field belongs here only when
  // `items` has a column for it. The set is built once, on first use.
  static const ItemFieldSet fields = {fenwel::ds::CREATE_DATE_MILLIS,
                                      fenwel::ds::EXPLICITLY_TRASHED,
                                      fenwel::ds::FOLDER_FEATURES,
                                      fenwel::ds::HIDDEN,
                                      fenwel::ds::ID,
                                      fenwel::ds::LAST_VIEWED_BY_ME_DATE_MILLIS,
                                      fenwel::ds::MIME_TYPE,
                                      fenwel::ds::MODIFIED_BY_ME_DATE_MILLIS,
                                      fenwel::ds::MODIFIED_DATE_MILLIS,
                                      fenwel::ds::OWNED_BY_ME,
                                      fenwel::ds::OWNERS,
                                      fenwel::ds::PARENTS,
                                      fenwel::ds::QUOTA_BYTES_USED,
                                      fenwel::ds::RECENCY_DATE_MILLIS,
                                      fenwel::ds::SHARED_WITH_ME_DATE_MILLIS,
                                      fenwel::ds::SPACES,
                                      fenwel::ds::STARRED,
                                      fenwel::ds::TITLE,
                                      fenwel::ds::TRASHED};
  return fields;
}

bool AllIn(const ItemFieldSet& fields, const ItemFieldSet& allowed) {
  for (ItemField field : fields) {
    if (allowed.count(field) == 0) return false;
  }
  return true;
}

}  // namespace

void SqliteStoreImpl::Query(int page_size, const fenwel::ds::ItemQueryRequest& request,
                            QueryPageCallback done) {
  std::string root_id;
  GetRootIdSync(&root_id);
  // The checks run in order and the first one that fails gives the reason in the response. Only
  // the last two share their text, since both come down to what the items table can answer.
  const char* reason = nullptr;
  if (!IsQuerySupported(request)) {
    reason = "unsupported query field";
  } else if (!QueryFieldsAvailable(request, default_fields_, 1)) {
    reason = "fields not in default fields";
  } else if (!AllOwnerConditionsAreMe(request)) {
    reason = "fields not in items table";
  } else if (!AllIn(GetFieldsNeededForQuery(request, 0), ItemTableFields())) {
    reason = "fields not in items table";
  }
  if (reason != nullptr || !query_db_) {
    if (reason == nullptr) reason = "store is not open";
    STORE_LOG(ERROR, "IsQuerySupported", "Query not supported due to %s:\n%s", reason,
              kDebugStringUnimplemented);
    auto response = std::make_unique<fenwel::ds::ItemQueryResponse>();
    response->set_status(fenwel::ds::UNSUPPORTED);
    response->set_has_more(false);
    response->set_error_message(reason);
    // A refusal is delivered as a page of its own through the same GetNextQueryPage call as a real
    // result, so the caller has one path to handle.
    auto page = std::make_shared<FixedQueryPage>(request, std::move(response));
    page->GetNextQueryPage(std::move(done));
    return;
  }
  CachedCorpusType cache_type = GetCacheType(query_db_.get());
  // DetermineQueryLimit takes a pointer and may alter the request, so it works on a copy and the
  // page is built from the original.
  fenwel::ds::ItemQueryRequest copy(request);
  std::string team_fenwel_id;
  int32_t limit = DetermineQueryLimit(&copy, cache_type, maintain_local_titles(), root_id,
                                      team_fenwel_cache_.get(), query_db_.get(), &team_fenwel_id);
  fenwel::ds::ItemQueryRequest page_request(request);
  // If the request names no team space but the limit step found one, it is added here, so that the
  // page searches the same space the limit was worked out for.
  if (!team_fenwel_id.empty() && page_request.team_fenwel_id_size() == 0) {
    page_request.add_team_fenwel_id(team_fenwel_id);
  }
  SqliteQueryPageParams params;
  params.page_size = page_size;
  params.request = std::move(page_request);
  params.root_id = root_id;
  params.cache_type = cache_type;
  params.not_fs = schema_group_ != options::FS;
  params.maintain_local_titles = maintain_local_titles();
  // The page takes a share of the connection, which therefore stays open for later pages even if
  // the store lets go of its own share.
  params.db = query_db_;
  params.trace_recorder = trace_recorder_;
  params.limit = limit;
  params.platform_delegate = platform_delegate_;
  auto page = std::make_shared<SqliteQueryPage>(std::move(params));
  // Marks the searched team space as most recently used. This is a side matter: a failure is
  // logged and the query below still runs.
  if (!team_fenwel_id.empty() && db_) {
    Status outcome = SUCCESS;
    int64_t last_used = 0;
    // An empty list is loaded first, because Touch can give no value without one. If the team
    // space already leads the list, Touch returns false and the query causes no write.
    if (team_fenwel_cache_->GetMostRecentlyUsed(1).empty() &&
        CacheTeamFenwelsByLastUsed() != SUCCESS) {
      outcome = UNAVAILABLE_RESOURCE;
    } else if (team_fenwel_cache_->Touch(team_fenwel_id, &last_used)) {
      fenwel::ds::LocalOnlyProperty property;
      property.set_name(kTfLastUsedKey);
      property.set_int64_value(last_used);
      // A parent store may answer later on another thread, so the answer owns what it logs.
      UpdateTeamFenwelProperties({team_fenwel_id}, {property}, [team_fenwel_id](Status status) {
        if (!IsSuccessStatus(status)) {
          STORE_LOG(ERROR, "operator()", "Error setting MRU TF %s.", team_fenwel_id.c_str());
        }
      });
    }
    if (!IsSuccessStatus(outcome)) {
      STORE_LOG(ERROR, "operator()", "Error setting MRU TF %s.", team_fenwel_id.c_str());
    }
  }
  page->GetNextQueryPage(std::move(done));
}

void SqliteStoreImpl::QueryByIds(const fenwel::ds::FindByIdsRequest& request,
                                 ResponseCallback done) {
  // The response starts out with an error status, so the early returns need only a message. The
  // real status is set once all ids have been looked up.
  auto response = MakeQueryResponse(kStoreStateError, "");
  if (!db_ || !query_db_) {
    response->set_error_message("Failed to retrieve item ");
    done(std::move(response));
    return;
  }
  int found = 0;
  // Item ids win: if the request has even one, its stable ids are ignored.
  const bool by_item_id = request.id_size() > 0;
  const int count = by_item_id ? request.id_size() : request.stable_id_size();
  for (int i = 0; i < count; ++i) {
    fenwel::ds::Item item;
    Status status;
    std::string shown;
    if (by_item_id) {
      std::string id = request.id(i);
      if (id == kRootFolderAlias) GetRootIdSync(&id);
      shown = id;
      status = GetItemByItemIdInternal(id, query_db_.get(), &item);
      // An id may name a team space rather than an item, so that table is tried next. Only a plain
      // miss leads there; other errors are kept as they are.
      if (status == UNAVAILABLE_RESOURCE) status = GetTeamFenwelById(id, &item);
    } else {
      int64_t stable_id = request.stable_id(i);
      shown = std::to_string(stable_id);
      status = GetItemByStableIdInternal(stable_id, db_.get(), &item);
      if (status == UNAVAILABLE_RESOURCE) status = GetTeamFenwelByStableId(stable_id, &item);
    }
    if (status == SUCCESS) {
      response->add_item()->Swap(&item);
      ++found;
    } else if (status != UNAVAILABLE_RESOURCE && status != DELETED_RESOURCE) {
      response->set_error_message("Failed to retrieve item " + shown);
      done(std::move(response));
      return;
    }
  }
  // For 3 ids of which 2 were found, the status is PARTIAL_RESULTS and two items come back.
  response->set_status(found == count ? fenwel::ds::SUCCESS : fenwel::ds::PARTIAL_RESULTS);
  done(std::move(response));
}

void SqliteStoreImpl::QueryInFence(const fenwel::ds::ItemQueryRequest& request,
                                   std::function<void(bool)> done) {
  if (!query_db_) {
    done(false);
    return;
  }
  std::string root_id;
  GetRootIdSync(&root_id);
  fenwel::ds::ItemQueryRequest copy(request);
  int32_t limit = DetermineQueryLimit(&copy, GetCacheType(query_db_.get()), maintain_local_titles(),
                                      root_id, team_fenwel_cache_.get(), query_db_.get());
  // With a limit of 50, a request for at most 20 results is inside the fence and one for 80 is
  // not. A request without a maximum wants everything, so it is inside only when the limit is
  // kAllResults.
  done(request.has_max_results() ? request.max_results() <= limit : limit == kAllResults);
}

// Files a query under its hash and links it to its team spaces. It runs several statements and
// clears the sort spec when `complete` is set, so callers wrap it in a savepoint and pass a
// request of their own that may change.
Status SqliteStoreImpl::StoreQueryInternal(fenwel::ds::ItemQueryRequest* request, bool complete,
                                           int size, const TeamFenwelIdSet& team_fenwel_ids) {
  std::string serialized;
  const uint64_t hash = QueryHash(request, &serialized);
  uint64_t stored_hash = hash;
  if (complete) {
    // A complete result holds in whatever order it is sorted, so it is filed without its sort
    // spec. The row under the sorted hash is removed first, then hash and serialized form are both
    // taken again, so that the stored bytes match their key.
    Status status = ExecuteInt64Statement(static_cast<int64_t>(hash),
                                          "DELETE FROM queries WHERE hash = ?", db_.get());
    if (status != SUCCESS) return status;
    request->clear_sort_spec();
    stored_hash = QueryHash(request, &serialized);
  }
  Statement insert = CreateUpdateStatement(
      db_.get(), "INSERT OR REPLACE INTO queries (hash, proto, complete, size) VALUES (?,?,?,?)",
      "");
  // SQLite integers are signed 64-bit, so the upper half of the unsigned hashes is stored as
  // negative numbers: 2^64 - 1 becomes -1. Lookups must use the same cast to find the row.
  if (insert.status() == SUCCESS &&
      insert.BindInt64Param(static_cast<int64_t>(stored_hash), 1, "") &&
      insert.BindBlobParam(serialized, 2, "") && insert.BindInt64Param(complete, 3, "") &&
      insert.BindInt64Param(size, 4, "")) {
    insert.Execute("");
  }
  if (insert.status() != SUCCESS) return insert.status();
  insert.Release();
  // The link rows refer to queries(hash) by foreign key, so they come after the query row and use
  // the hash it was stored under.
  for (const std::string& id : team_fenwel_ids) {
    if (id == kAllTeamFenwels) continue;
    Statement link = CreateUpdateStatement(
        db_.get(),
        "INSERT OR REPLACE INTO teamfenwel_query (team_fenwel_id, query_hash) VALUES (?, ?)", "");
    if (link.status() == SUCCESS && link.BindTextParam(id, 1, "") &&
        link.BindInt64Param(static_cast<int64_t>(stored_hash), 2, "")) {
      link.Execute("");
    }
    if (link.status() != SUCCESS) return link.status();
  }
  // The time is noted under the hash of the request as it came in, sort spec included, and only
  // after all rows are written.
  team_fenwel_cache_->RecordQueryStored(static_cast<int64_t>(hash), GetCurrentTimeMsec());
  return SUCCESS;
}

void SqliteStoreImpl::StoreQuery(const fenwel::ds::ItemQueryRequest& request, bool complete,
                                 int size, StatusCallback done) {
  if (!db_) {
    done(StoreError());
    return;
  }
  std::vector<std::string> spaces = GetQueryTeamFenwelIds(request, db_.get());
  if (spaces.size() > 1) STORE_ASSERT_TEXT(false, "teamfenwels.size() <= 1", "StoreQuery");
  Status result = SUCCESS;
  fenwel::ds::ItemQueryRequest copy(request);
  Status status = InSavepoint(db_.get(), [&] {
    if (spaces.size() == 1) {
      fenwel::ds::LocalOnlyProperty active;
      active.set_name(kTfActiveKey);
      active.set_bool_value(true);
      // This status goes to the caller but not to the savepoint. If the team space is missing, the
      // query is still stored and `done` gets UNAVAILABLE_RESOURCE; only a failure to store the
      // query itself replaces it.
      result = UpdateTeamFenwelPropertiesSync({spaces[0]}, {active});
    }
    return StoreQueryInternal(&copy, complete, size, TeamFenwelIdSet(spaces.begin(), spaces.end()));
  });
  if (!IsSuccessStatus(status)) {
    STORE_LOG(ERROR, "StoreQuery", "Failed to save query  %s.", kDebugStringUnimplemented);
    result = status;
  }
  done(result);
}

void SqliteStoreImpl::UpdateIdsInQueries(const std::string& old_id, const std::string& new_id,
                                         StatusCallback done) {
  if (!db_) {
    done(StoreError());
    return;
  }
  // Rows are collected before any is changed, because each rewrite deletes from and inserts into
  // the table that the select is walking over.
  struct StoredQuery {
    int64_t rowid;
    std::unique_ptr<fenwel::ds::ItemQueryRequest> request;
    bool complete;
    int size;
  };
  std::vector<StoredQuery> stored;
  bool unreadable = false;
  Status status = SelectEach(
      db_.get(), "SELECT rowid, proto, complete, size FROM queries", NoBind, [&](const Row& row) {
        auto request = ParseProtoStringFromColumn<fenwel::ds::ItemQueryRequest>(row, 1);
        if (!request) {
          unreadable = true;
          return false;
        }
        stored.push_back(
            {row.ColumnInt64(0), std::move(request), row.ColumnBool(2), row.ColumnInt(3)});
        return true;
      });
  if (status != SUCCESS) {
    STORE_LOG(ERROR, "UpdateIdsInQueries",
              "Failed to fetch fence queries to update local id %s to %s", old_id.c_str(),
              new_id.c_str());
    done(status);
    return;
  }
  // The rewrites land together; a row that does not parse ends them where it stood.
  status = InSavepoint(db_.get(), [&] {
    for (StoredQuery& query : stored) {
      bool replaced = false;
      for (int i = 0; i < query.request->parent_size(); ++i) {
        // The loop runs on after a match, so an id that stands more than once among the parents is
        // replaced everywhere.
        if (query.request->parent(i).id() != old_id) continue;
        query.request->mutable_parent(i)->set_id(new_id);
        replaced = true;
      }
      if (!replaced) continue;
      // The hash is the integer primary key of `queries` and thus the rowid. A new parent id
      // changes the hash, so an update in place would leave the row under a stale key; it is
      // deleted and stored anew.
      Status step =
          ExecuteInt64Statement(query.rowid, "DELETE FROM queries WHERE rowid = :ROWID", db_.get());
      if (step != SUCCESS) {
        STORE_LOG(ERROR, "UpdateIdsInQueries",
                  "Failed to delete query %lld [%s] when updating id %s",
                  static_cast<long long>(query.rowid), kDebugStringUnimplemented, new_id.c_str());
        return step;
      }
      std::vector<std::string> spaces = GetQueryTeamFenwelIds(*query.request, db_.get());
      step = StoreQueryInternal(query.request.get(), query.complete, query.size,
                                TeamFenwelIdSet(spaces.begin(), spaces.end()));
      if (step != SUCCESS) {
        STORE_LOG(ERROR, "UpdateIdsInQueries", "Failed to persist query [%s] when updating id %s",
                  kDebugStringUnimplemented, new_id.c_str());
        return step;
      }
    }
    return SUCCESS;
  });
  if (status != SUCCESS) {
    done(status);
    return;
  }
  // Rows ahead of the unreadable one have been rewritten and kept. The error tells the caller that
  // the rest were not looked at.
  done(unreadable ? kStoreStateError : SUCCESS);
}

void SqliteStoreImpl::ResetFence(StatusCallback done) {
  STORE_SITE("ResetFence");
  TraceSpanRef span = BeginTrace(0, trace_recorder_, site, "ResetFence");
  done(db_ ? db_->ExecuteQuery("DELETE FROM queries", "") : StoreError());
}

Status SqliteStoreImpl::ResetAllTeamFenwels() {
  auto response = ListTeamFenwelsInternal(fenwel::ds::TeamFenwelQueryRequest(), false, db_.get(),
                                          ExactTitles());
  Status status = static_cast<Status>(response->status());
  if (!IsSuccessStatus(status)) {
    STORE_LOG(ERROR, "ResetAllTeamFenwels", "Error getting TFs: %s", kDebugStringUnimplemented);
    return status;
  }
  TeamFenwelIdSet ids;
  for (const fenwel::ds::Item& item : response->item()) ids.insert(item.id());
  // UNKNOWN_STATUS marks that the callback has not run. The lambda writes to this local by
  // reference, so ResetTeamFenwels has to call it before returning.
  Status return_status = UNKNOWN_STATUS;
  ResetTeamFenwels(ids, false, {},
                   [&return_status](Status s, OwnedItemList) { return_status = s; });
  if (return_status == UNKNOWN_STATUS) {
    STORE_ASSERT(return_status != Status::UNKNOWN_STATUS, "ResetAllTeamFenwels");
  }
  return return_status;
}

void SqliteStoreImpl::Reset(const StableIdSet& keep, StatusCallback done) {
  STORE_SITE("Reset");
  TraceSpanRef span = BeginTrace(0, trace_recorder_, site, "Reset");
  if (!db_) {
    done(StoreError());
    return;
  }
  // Read before the savepoint drops the items table; afterwards these copies are the only source
  // for the kept items.
  ItemList kept = GetItemsByStableIds(keep);
  // Dropping the tables and writing the kept items back is one step: a failure or a death
  // between them must not lose the kept items.
  Status result = InSavepoint(db_.get(), [&] {
    WriteCacheType(FENCE_ONLY);
    WriteLargestChangeId(0);
    SetTeamFenwelsCacheState(0);
    Status status = SUCCESS;
    // The order matters: the link table refers to `queries`, so it is dropped before it and
    // created after it. The items table is rebuilt from the SQL for the current schema group.
    for (const std::string& sql :
         {std::string("DROP TABLE IF EXISTS teamfenwel_query"),
          std::string("DROP TABLE IF EXISTS queries"), std::string("DROP TABLE IF EXISTS items"),
          ItemsTableSql(schema_group_),
          std::string("CREATE TABLE IF NOT EXISTS queries (hash INTEGER PRIMARY KEY, proto BLOB, "
                      "complete BOOLEAN, size INTEGER)"),
          std::string("CREATE TABLE IF NOT EXISTS teamfenwel_query(team_fenwel_id TEXT NOT "
                      "NULL,query_hash INTEGER NOT NULL,FOREIGN KEY(query_hash) REFERENCES "
                      "queries(hash) ON DELETE CASCADE)")}) {
      status = db_->ExecuteQuery(sql, "");
      if (!IsSuccessStatus(status)) return status;
    }
    status = ResetAllTeamFenwels();
    if (!IsSuccessStatus(status)) return status;
    PersistItemOptions options;
    // The table is new, so nothing of a kept item can be taken as already stored. All three parts
    // are marked as changed to have them written again.
    options.parents_changed = options.local_only_properties_changed = true;
    options.local_title_changed = true;
    for (const fenwel::ds::Item& item : kept) {
      status = PersistLocalItem(item, options);
      if (!IsSuccessStatus(status)) return status;
    }
    return status;
  });
  if (IsSuccessStatus(result)) {
    // SQLite drops a table's indexes along with the table, so they are made again here. This
    // happens after the items are back, and its outcome does not alter the result of the reset.
    CreateIndexesSync();
  } else {
    // The rolled-back cache type must not stay in the shared cache.
    team_fenwel_cache_->Clear();
  }
  done(result);
}

}  // namespace brannic
