/*
 * Wraps one SQLite connection with its statement cache, and turns SQLite result codes into Status
 * values. Initialize opens and configures the connection, repairing or setting aside a corrupt
 * file first. A Statement takes a prepared statement out of the cache, binds, steps, and gives it
 * back on Release; a generation number, raised at each open, keeps statements of an earlier
 * connection out of the new cache. Failures while preparing, binding or stepping pass through
 * MapResult, which may close the connection, write a corruption marker and run callbacks, so any
 * such call can leave the database closed.
 */
#include "client/common/sqlite_api.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <re2/re2.h>

#include "client/android/natural_collator/natural_collator.h"
#include "client/base/file_stream.h"
#include "client/base/logging.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/sqlite_api";
constexpr int kUtf8Deterministic = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
constexpr int32_t kIoErrorEvent = 30;

#define SQLITE_SITE(name) static const Location site(name, kLogPath, __LINE__)

// Atomic because the hook is process-wide, while statements may run on the threads of different
// databases.
std::atomic<UpdateStepHook> update_step_hook{nullptr};

// The marker sits beside the database: "items.db" gives "items.db_is_corrupted". MapResult creates
// it, and OpenRecovering looks for it at the next open and deletes it after recovery.
std::string MarkerPath(const std::string& path) { return path + "_is_corrupted"; }

// Compares byte by byte after tolower; when the common part is equal, the shorter text comes
// first, so "ab" sorts before "ABC". The bytes must be unsigned, since tolower is undefined for
// negative values other than EOF. Indexes that use a collation are stored in its order, so
// changing this order makes existing indexes disagree with it.
int CaseFoldingCompare(void*, int first_length, const void* first, int second_length,
                       const void* second) {
  if (first == nullptr || second == nullptr) {
    return first == second ? 0 : (first == nullptr ? -1 : 1);
  }
  const auto* a = static_cast<const unsigned char*>(first);
  const auto* b = static_cast<const unsigned char*>(second);
  int common = first_length < second_length ? first_length : second_length;
  for (int i = 0; i < common; ++i) {
    int x = std::tolower(a[i]);
    int y = std::tolower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return first_length == second_length ? 0 : (first_length < second_length ? -1 : 1);
}

int NaturalCollation(void*, int first_length, const void* first, int second_length,
                     const void* second) {
  if (first == nullptr || second == nullptr) {
    return first == second ? 0 : (first == nullptr ? -1 : 1);
  }
  return NaturalCompare(static_cast<const char*>(first), first_length,
                        static_cast<const char*>(second), second_length);
}

// SQLite turns "X REGEXP Y" into regexp(Y, X), so the pattern is the first argument and the text
// the second. The result is the first matching piece of text, not 0 or 1, and NULL without a
// match: pattern b+ on aBBc gives BB, because GetRegex compiles without case sensitivity.
// Arguments that are not text, NULL included, raise an SQL error.
void RegexpFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 2 || sqlite3_value_type(argv[0]) != SQLITE_TEXT ||
      sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
    sqlite3_result_error(context, "Improper argument types", -1);
    return;
  }
  auto* cache = static_cast<RegexCache*>(sqlite3_user_data(context));
  std::string pattern(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                      sqlite3_value_bytes(argv[0]));
  re2::StringPiece text(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])),
                        sqlite3_value_bytes(argv[1]));
  const re2::RE2* regex = cache->GetRegex(pattern);
  if (regex == nullptr) {
    sqlite3_result_error(context, "Invalid regular expression", -1);
    return;
  }
  re2::StringPiece match;
  if (regex->Match(text, 0, text.size(), re2::RE2::UNANCHORED, &match, 1)) {
    // `match` points into the argument's memory, which SQLite may free after the call, so
    // SQLITE_TRANSIENT makes it take a copy.
    sqlite3_result_text(context, match.data(), static_cast<int>(match.size()), SQLITE_TRANSIENT);
  } else {
    sqlite3_result_null(context);
  }
}

}  // namespace

RegexCache::RegexCache() = default;
RegexCache::~RegexCache() = default;

// Each pattern is compiled once and then kept. The map holds the regex through a pointer of its
// own, so the returned address stays valid when the map grows. A pattern that does not compile
// gives null and is not remembered, so it is compiled again on the next request.
const re2::RE2* RegexCache::GetRegex(const std::string& pattern) {
  SQLITE_SITE("GetRegex");
  owner_.AssertCalledOnConstructionThread(site);
  auto found = regexes_.find(pattern);
  if (found != regexes_.end()) return found->second.get();
  re2::RE2::Options options;
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  auto compiled = std::make_unique<re2::RE2>(pattern, options);
  if (!compiled->ok()) return nullptr;
  return regexes_.emplace(pattern, std::move(compiled)).first->second.get();
}

// Only translates; the side effects are in MapResult. SQLITE_ROW and SQLITE_DONE count as success
// along with SQLITE_OK. Codes not listed, SQLITE_MISUSE among them, become DATABASE_ERROR.
Status SqliteCodeToStatus(int code) {
  switch (static_cast<unsigned>(code)) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return SUCCESS;
    case SQLITE_ABORT:
    case SQLITE_INTERRUPT:
      return DATABASE_OPERATION_INTERRUPTED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL:
      return TEMPORARILY_UNAVAILABLE;
    case SQLITE_NOMEM:
    case SQLITE_FULL:
    case SQLITE_TOOBIG:
    case SQLITE_NOLFS:
      return DATABASE_MEMORY_ERROR;
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
      return DATABASE_IO_ERROR;
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
    case SQLITE_NOTADB:
      return DATABASE_CORRUPT;
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
      return INVALID_ARGUMENT;
    default:
      return DATABASE_ERROR;
  }
}

Status SqliteStatusToBrannicStatus(SqliteDatabase* db, int code) { return db->MapResult(code); }

// ---------------------------------------------------------------------------------------------
// SqliteDatabase

SqliteDatabase::SqliteDatabase(std::string path, std::pair<bool, bool> flags,
                               Callback disk_full_callback, Callback corruption_callback,
                               TraceRecorder* trace_recorder, Clock* clock)
    : path_(std::move(path)),
      synchronous_off_(flags.first),
      sqlite_logging_(flags.second),
      disk_full_callback_(std::move(disk_full_callback)),
      corruption_callback_(std::move(corruption_callback)),
      trace_recorder_(trace_recorder),
      regex_cache_(std::make_unique<RegexCache>()),
      clock_(clock) {}

SqliteDatabase::~SqliteDatabase() { Close(); }

// The span is closed as soon as it is opened, so it marks a moment rather than a duration. Nothing
// is recorded without a recorder or when its minimum level is above 0.
void SqliteDatabase::TraceFieldEvent(int32_t field_event) {
  if (trace_recorder_ == nullptr || trace_recorder_->min_level() > 0) return;
  SQLITE_SITE("SqliteStatusToBrannicStatus");
  TraceSpanRef span = BeginTraceWithType(0, trace_recorder_, site, field_event);
  EndTraceSpan(&span);
}

// Acts on the raw code, not on the Status: SQLITE_NOTADB also maps to DATABASE_CORRUPT, but only
// SQLITE_CORRUPT closes the connection, writes the marker and runs the corruption callback.
// Callers must not use handle_ afterwards without checking it again.
Status SqliteDatabase::MapResult(int code) {
  Status status = SqliteCodeToStatus(code);
  if (code == SQLITE_IOERR || code == SQLITE_CANTOPEN) {
    TraceFieldEvent(kIoErrorEvent);
  } else if (code == SQLITE_CORRUPT) {
    Close();
    // The empty file outlives the process, so the next Initialize starts recovery even if the
    // database then seems to open normally. A marker that is already there is simply opened again.
    int fd = ::open(MarkerPath(path_).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    Status marker = fd >= 0 ? SUCCESS : ErrnoToStatus(errno);
    if (fd >= 0) ::close(fd);
    if (marker != SUCCESS && marker != FILE_EXISTS) {
      BRANNIC_LOG(ERROR, "Could not create corruption indicator file: %s",
                  Status_Name(marker).c_str());
    }
    if (corruption_callback_) corruption_callback_();
  } else if (code == SQLITE_FULL) {
    TraceFieldEvent(kIoErrorEvent);
    if (disk_full_callback_) disk_full_callback_();
    // From here until the next open, preparing a statement reports DATABASE_MEMORY_ERROR instead
    // of the general DATABASE_ERROR.
    closed_status_ = DATABASE_MEMORY_ERROR;
    Close();
  }
  return status;
}

// Cached statements are finalized first, as this object owns them. Calling it again does nothing,
// since the cache is then empty and the handle null.
void SqliteDatabase::Close() {
  for (auto& [sql, statement] : statement_cache_) sqlite3_finalize(statement);
  statement_cache_.clear();
  if (handle_ != nullptr) {
    // A statement still out of the cache keeps the connection alive until it is finalized.
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
  }
}

// An empty text asks for the size of the whole cache, any other for the entries with exactly that
// SQL.
size_t SqliteDatabase::CachedStatementCount(const std::string& sql) const {
  return sql.empty() ? statement_cache_.size() : statement_cache_.count(sql);
}

sqlite3_stmt* SqliteDatabase::PrepareSqliteStatement(std::string_view sql,
                                                     const std::string& error_text,
                                                     Status* status) {
  // The node holds a bare pointer, so its end does not finalize a statement taken from the cache.
  // The caller now owns the statement and must return or finalize it.
  StatementCache::node_type entry;
  return PrepareSqliteStatement(sql, error_text, status, &entry);
}

// A hit removes the statement from the cache while it is in use, so two users of the same SQL
// never share one cursor or its bindings. `status` is written only on failure and must hold the
// caller's starting value.
sqlite3_stmt* SqliteDatabase::PrepareSqliteStatement(std::string_view sql,
                                                     const std::string& error_text, Status* status,
                                                     StatementCache::node_type* entry) {
  if (handle_ == nullptr) {
    *status = closed_status_;
    return nullptr;
  }
  auto cached = statement_cache_.find(sql);
  if (cached != statement_cache_.end()) {
    *entry = statement_cache_.extract(cached);
    return entry->mapped();
  }
  sqlite3_stmt* statement = nullptr;
  int result =
      sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  // SQL that is empty or only a comment also gives SQLITE_OK, but with a null statement.
  if (result == SQLITE_OK) return statement;
  // The message is copied before MapResult, which may close the connection it belongs to.
  std::string message = sqlite3_errmsg(handle_);
  BRANNIC_LOG(ERROR, "Failed to prepare query: %s\nError code: %d(%s)\n%s\n%s",
              std::string(sql).c_str(), result, sqlite3_errstr(result), message.c_str(),
              error_text.c_str());
  *status = MapResult(result);
  return nullptr;
}

void SqliteDatabase::ReturnStatement(const std::string& sql, sqlite3_stmt* statement,
                                     uint64_t generation, StatementCache::node_type* entry) {
  // A statement belongs to the connection that prepared it. If that one was closed, or another was
  // opened since, the statement must not enter the cache, and finalizing it lets the old
  // connection go.
  if (handle_ == nullptr || generation != generation_) {
    sqlite3_finalize(statement);
    return;
  }
  sqlite3_reset(statement);
  // sqlite3_reset keeps the bindings, so they are cleared separately. Otherwise the next user
  // could run with old values, or with pointers bound in place to memory that is gone.
  sqlite3_clear_bindings(statement);
  if (entry != nullptr && !entry->empty()) {
    entry->mapped() = statement;
    statement_cache_.insert(std::move(*entry));
  } else {
    statement_cache_.emplace(sql, statement);
  }
}

// The status outlives Release, so it can be read after the statement has gone back. After a failed
// Execute the statement is already released and this second Release does nothing.
Status SqliteDatabase::ExecuteQuery(std::string_view sql, const std::string& error_text) {
  SQLITE_SITE("ExecuteQuery");
  CheckThread(site);
  Statement statement = CreateUpdateStatement(this, sql, error_text);
  if (statement.status() == SUCCESS) statement.Execute(error_text);
  statement.Release();
  return statement.status();
}

Status SqliteDatabase::SetBusyTimeout(int milliseconds) {
  if (handle_ == nullptr) return closed_status_;
  return MapResult(sqlite3_busy_timeout(handle_, milliseconds));
}

Status SqliteDatabase::EnablePragmaInternal(const char* set_sql, const char* read_sql,
                                            int expected) {
  Status status = ExecuteQuery(set_sql, "");
  if (status != SUCCESS) return status;
  Statement read = CreateSelectStatement(this, read_sql, "");
  if (read.status() != SUCCESS) return read.status();
  StatusOr<RowIterator> rows = read.ExecuteSelect("");
  if (rows.HasError() || rows.IsEmpty() || (*rows.value).ColumnInt(0) != expected) {
    BRANNIC_LOG(ERROR, "Failed to enable pragma.");
    return rows.HasError() ? rows.status : DATABASE_ERROR;
  }
  return SUCCESS;
}

Status SqliteDatabase::EnableWriteAheadLogging() {
  Statement statement = CreateSelectStatement(this, "PRAGMA journal_mode = WAL", "");
  if (statement.status() != SUCCESS) return statement.status();
  StatusOr<RowIterator> rows = statement.ExecuteSelect("");
  if (rows.HasError()) return rows.status;
  if (rows.IsEmpty()) return DATABASE_ERROR;
  std::string mode = (*rows.value).ColumnString(0);
  if (mode != "WAL" && mode != "wal" && mode != "MEMORY" && mode != "memory") {
    BRANNIC_LOG(ERROR, "Failed to enable write ahead logging. Journal mode = %s", mode.c_str());
  }
  return SUCCESS;
}

Status SqliteDatabase::AddRegexMatching() {
  if (handle_ == nullptr) return closed_status_;
  // SQLite keeps a bare pointer to the cache. The cache belongs to this object rather than to one
  // connection, so compiled patterns also survive a reopen.
  int result = sqlite3_create_function(handle_, "regexp", 2, kUtf8Deterministic, regex_cache_.get(),
                                       RegexpFunction, nullptr, nullptr);
  if (result != SQLITE_OK) {
    BRANNIC_LOG(ERROR, "Couldn't add regex matching function: %d", result);
    return MapResult(result);
  }
  return SUCCESS;
}

Status SqliteDatabase::AddTitleCollators(SqliteCompareFunction compare) {
  if (handle_ == nullptr) return closed_status_;
  // `compare` replaces only the first collation; UTF8NOCASE uses the natural order either way.
  const std::pair<const char*, SqliteCompareFunction> collations[] = {
      {"CASEINSENSITIVE", compare != nullptr ? compare : CaseFoldingCompare},
      {"UTF8NOCASE", NaturalCollation}};
  for (const auto& [name, function] : collations) {
    int result = sqlite3_create_collation(handle_, name, kUtf8Deterministic, nullptr, function);
    if (result != SQLITE_OK) {
      BRANNIC_LOG(ERROR, "Couldn't add collation support: %d", result);
      return MapResult(result);
    }
  }
  return SUCCESS;
}

// Opens and configures a connection in a fixed order and stops at the first failure. These
// settings, functions and collations belong to the connection, so they are applied again at every
// open.
Status SqliteDatabase::InitializeInternal(SqliteCompareFunction compare) {
  SQLITE_SITE("InitializeInternal");
  CheckThread(site);
  if (sqlite_logging_) {
    // sqlite3_config is process-wide and refused once SQLite is initialized, which the first open
    // does. It therefore comes before sqlite3_open and runs once; a refusal is only logged.
    static std::once_flag once;
    std::call_once(once, [] {
      if (sqlite3_config(SQLITE_CONFIG_LOG, sqliteLogCallback, nullptr) != SQLITE_OK) {
        BRANNIC_LOG_SITE(ERROR, kLogPath, "InitializeInternal", __LINE__,
                         "Could not configure sqlite logging.");
      }
    });
  }
  Close();
  // Statements still held from the previous connection now carry an older number, so
  // ReturnStatement finalizes them instead of caching them.
  ++generation_;
  closed_status_ = DATABASE_ERROR;
  sqlite3* handle = nullptr;
  int result = sqlite3_open(path_.c_str(), &handle);
  if (result != SQLITE_OK) {
    BRANNIC_LOG(ERROR, "Failed to open db path: %s.", path_.c_str());
    BRANNIC_LOG(ERROR, "Error code: %d", result);
    // sqlite3_open usually returns a handle even on failure, and it must be closed.
    // SqliteCodeToStatus is used instead of MapResult, so a failed open writes no marker and runs
    // no callback.
    if (handle != nullptr) sqlite3_close_v2(handle);
    return SqliteCodeToStatus(result);
  }
  handle_ = handle;
  // Before the first statement: switching the journal mode, or a first start's tables, needs the
  // write lock, which another connection may hold for a moment.
  Status status = SetBusyTimeout(kBusyTimeoutMs);
  if (status != SUCCESS) return status;
  // SQLite leaves foreign keys unenforced by default.
  status = EnablePragmaInternal("PRAGMA foreign_keys = ON", "PRAGMA foreign_keys", 1);
  if (status != SUCCESS) return status;
  status = EnableWriteAheadLogging();
  if (status != SUCCESS) return status;
  // Each store operation runs in its own savepoint; its undo pages stay in memory rather than
  // going to a temporary file one write at a time. The write-ahead log alone makes a commit
  // durable, so nothing acknowledged depends on them.
  status = EnablePragmaInternal("PRAGMA temp_store = MEMORY", "PRAGMA temp_store", 2);
  if (status != SUCCESS) return status;
  if (synchronous_off_) {
    // With OFF, SQLite does not wait for data to reach the disk: writes are faster, but a power
    // loss can damage the file.
    status = EnablePragmaInternal("PRAGMA synchronous = OFF", "PRAGMA synchronous", 0);
    if (status != SUCCESS) return status;
  }
  status = AddRegexMatching();
  if (status != SUCCESS) return status;
  return AddTitleCollators(compare);
}

// quick_check returns a single row "ok" for a sound file and otherwise one row per problem. Unlike
// the full check, it does not compare index contents with their tables.
Status SqliteDatabase::RunIntegrityCheck() {
  Statement check = CreateSelectStatement(this, "PRAGMA quick_check", "");
  if (check.status() != SUCCESS) {
    BRANNIC_LOG(ERROR, "Failed to prepare quick integrity check");
    return check.status();
  }
  StatusOr<RowIterator> rows = check.ExecuteSelect("");
  if (rows.HasError()) {
    BRANNIC_LOG(ERROR, "Failed to execute quick integrity check.");
    return rows.status;
  }
  if (!rows.IsEmpty() && (*rows.value).ColumnString(0) == "ok") return SUCCESS;
  BRANNIC_LOG(ERROR, "Quick integrity check results:");
  // Starts at the row just tested, which has not been stepped past, so the first problem is logged
  // too.
  for (RowIterator row = rows.value; row != RowIterator(); ++row) {
    BRANNIC_LOG(ERROR, "%s", (*row).ColumnString(0).c_str());
  }
  return DATABASE_CORRUPT;
}

// Corruption found while opening is handled by OpenRecovering, so the owner's callback is swapped
// for an empty one and put back afterwards. The outcome reaches the caller through the status
// alone.
Status SqliteDatabase::Initialize(SqliteCompareFunction compare) {
  Callback saved = std::exchange(corruption_callback_, [] {});
  Status status = OpenRecovering(compare);
  corruption_callback_ = std::move(saved);
  return status;
}

// Recovery first drops the indexes, which can be rebuilt from the tables, and keeps the file if
// the rest passes the check. Otherwise the file is renamed and a new, empty database takes its
// place. The dropped indexes are not created again here.
Status SqliteDatabase::OpenRecovering(SqliteCompareFunction compare) {
  Status status = InitializeInternal(compare);
  const std::string marker = MarkerPath(path_);
  struct stat info;
  // A marker from an earlier run forces recovery although the open succeeded, because damage may
  // lie in pages the open never reads.
  if (status == SUCCESS && ::stat(marker.c_str(), &info) == 0) status = DATABASE_CORRUPT;
  if (status != DATABASE_CORRUPT) return status;

  Close();
  recovery_started_ = true;
  TraceFieldEvent(DATABASE_CORRUPTION);
  bool move_aside = true;
  sqlite3* handle = nullptr;
  if (sqlite3_open(path_.c_str(), &handle) == SQLITE_OK) {
    ++generation_;
    handle_ = handle;
    SetBusyTimeout(kBusyTimeoutMs);
    std::vector<std::string> indexes;
    {
      // The names are collected first and this scope ends before the drops, since a statement
      // still reading the schema can make DROP INDEX fail as locked.
      Statement names =
          CreateSelectStatement(this, "SELECT name FROM sqlite_master WHERE type == 'index'", "");
      StatusOr<RowIterator> rows = names.ExecuteSelect("");
      if (!rows.HasError()) {
        for (RowIterator row = rows.value; row != RowIterator(); ++row) {
          indexes.push_back((*row).ColumnString(0));
        }
      }
    }
    for (const std::string& name : indexes) {
      // Index names come from the file itself; quoting keeps any name a single identifier.
      char* quoted = sqlite3_mprintf("DROP INDEX IF EXISTS \"%w\"", name.c_str());
      // The result is ignored: indexes behind UNIQUE or PRIMARY KEY constraints cannot be dropped,
      // and RunIntegrityCheck decides in the end.
      ExecuteQuery(quoted, "");
      sqlite3_free(quoted);
    }
    // A drop that met corruption has closed the connection through MapResult, and the file is then
    // moved aside.
    if (handle_ != nullptr && RunIntegrityCheck() == SUCCESS) {
      TraceFieldEvent(DATABASE_CORRUPTION_RECOVERY_DROP_INDEXES);
      move_aside = false;
    }
    Close();
  } else {
    if (handle != nullptr) sqlite3_close_v2(handle);
    Close();
  }
  if (move_aside) {
    // The suffix is wall time in milliseconds, so 5000123 microseconds gives ".corrupt.5000".
    std::string moved = path_ + ".corrupt." + std::to_string(clock_->WallMicros() / 1000);
    Status renamed = RenameFile(path_, moved);
    if (renamed != SUCCESS) {
      BRANNIC_LOG(ERROR, "Failed to rename db to %s: %s", moved.c_str(),
                  Status_Name(renamed).c_str());
      return renamed;
    }
  }
  // Comes last because corruption met during recovery writes the marker again. If the process dies
  // before this point, the marker remains and the next open repeats the recovery. Recovery can
  // also start without a marker, as after SQLITE_NOTADB, so UNAVAILABLE_RESOURCE is accepted.
  Status removed = DeleteFile(marker);
  if (removed != SUCCESS && removed != UNAVAILABLE_RESOURCE) {
    BRANNIC_LOG(ERROR, "Could not remove file %s: %s", marker.c_str(),
                Status_Name(removed).c_str());
    return removed;
  }
  // Recovery is not repeated: if this open fails as well, its status goes to the caller.
  return InitializeInternal(compare);
}

// ---------------------------------------------------------------------------------------------
// Statements

Statement::Statement(SqliteDatabase* db, std::string_view sql, const std::string& error_text,
                     bool select)
    : db_(db), select_(select) {
  SQLITE_SITE(select ? "CreateSelectStatement" : "CreateUpdateStatement");
  db->CheckThread(site);
  // Remembers which connection the statement comes from; ReturnStatement compares this number
  // later.
  generation_ = db->generation();
  statement_ = db->PrepareSqliteStatement(sql, error_text, &status_, &cache_entry_);
  // After a cache hit the extracted node carries the SQL as its key, so only a newly prepared
  // statement needs its own copy.
  if (cache_entry_.empty()) sql_.assign(sql);
  // Iterators point at the holder, which lives on the heap so that moving the Statement does not
  // break them.
  if (select) row_holder_ = std::make_unique<RowHolder>();
}

Statement CreateUpdateStatement(SqliteDatabase* db, std::string_view sql,
                                const std::string& error_text) {
  return Statement(db, sql, error_text, false);
}

Statement CreateSelectStatement(SqliteDatabase* db, std::string_view sql,
                                const std::string& error_text) {
  return Statement(db, sql, error_text, true);
}

// The source loses its statement pointer, so its own Release does nothing and the statement is
// returned only once.
Statement::Statement(Statement&& other) noexcept
    : sql_(std::move(other.sql_)),
      statement_(std::exchange(other.statement_, nullptr)),
      status_(other.status_),
      db_(std::exchange(other.db_, nullptr)),
      generation_(other.generation_),
      cache_entry_(std::move(other.cache_entry_)),
      row_holder_(std::move(other.row_holder_)),
      select_(other.select_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this == &other) return *this;
  // The current statement must go back before the members are overwritten, because Release needs
  // its own database, generation and cache node.
  Release();
  sql_ = std::move(other.sql_);
  statement_ = std::exchange(other.statement_, nullptr);
  status_ = other.status_;
  db_ = std::exchange(other.db_, nullptr);
  generation_ = other.generation_;
  cache_entry_ = std::move(other.cache_entry_);
  row_holder_ = std::move(other.row_holder_);
  select_ = other.select_;
  other.status_ = kStatementMovedFrom;
  return *this;
}

// Clearing the holder first makes remaining iterators end at their next step instead of stepping a
// statement that someone else may have taken from the cache. Calling Release twice is harmless,
// and status_ is kept.
void Statement::Release() {
  if (statement_ == nullptr) return;
  if (row_holder_) row_holder_->statement = nullptr;
  if (db_ != nullptr) {
    db_->ReturnStatement(sql_, statement_, generation_, &cache_entry_);
  } else {
    sqlite3_finalize(statement_);
  }
  cache_entry_ = {};
  statement_ = nullptr;
}

void Statement::LogStepFailure(int code, const std::string& error_text, const char* what) {
  if (!error_text.empty()) {
    BRANNIC_LOG(ERROR, "Error code: %d, text: %s", code, error_text.c_str());
  } else {
    BRANNIC_LOG(ERROR, "%s %s", what, sql().c_str());
    BRANNIC_LOG(ERROR, "Error code: %d", code);
  }
}

void SetUpdateStepHookForTesting(UpdateStepHook hook) { update_step_hook.store(hook); }

// Expects the statement to finish in one step without returning a row. On success the statement is
// kept; on any other result it is released and false is returned.
bool Statement::Execute(const std::string& error_text) {
  if (UpdateStepHook hook = update_step_hook.load(std::memory_order_relaxed)) {
    hook(db_ != nullptr ? db_->handle() : nullptr, sql());
  }
  // No statement (an empty text, a failed prepare or bind) is SQLite's misuse.
  int code = statement_ != nullptr ? sqlite3_step(statement_) : SQLITE_MISUSE;
  if (code == SQLITE_DONE) return true;
  LogStepFailure(code, error_text, "Could not execute query");
  // Released before MapResult, which may close the connection. The result code was saved
  // beforehand.
  Release();
  // If the statement was missing because a prepare or bind failed, the earlier status says more
  // than SQLITE_MISUSE and is kept. An empty SQL text still has SUCCESS here and becomes
  // DATABASE_ERROR.
  if (status_ == SUCCESS || code != SQLITE_MISUSE) status_ = db_ ? db_->MapResult(code) : status_;
  return false;
}

// Takes the first step itself, so the returned iterator already stands on row 0, and a select
// without rows returns an empty result without an error. The iterator uses a holder owned by this
// Statement, so the Statement must outlive it.
StatusOr<RowIterator> Statement::ExecuteSelect(const std::string& error_text) {
  StatusOr<RowIterator> result;
  if (status_ != SUCCESS) {
    Release();
    result.status = status_;
    return result;
  }
  int code = statement_ != nullptr ? sqlite3_step(statement_) : SQLITE_MISUSE;
  if (code == SQLITE_ROW) {
    // Iterators of an earlier run are not read again; the holder serves this one.
    if (!row_holder_) row_holder_ = std::make_unique<RowHolder>();
    row_holder_->step_status = SUCCESS;
    row_holder_->statement = statement_;
    row_holder_->db = db_;
    result.value = RowIterator(row_holder_.get(), 0);
    return result;
  }
  if (code == SQLITE_DONE) return result;
  LogStepFailure(code, error_text, "Could not execute select query");
  Release();
  status_ = db_ ? db_->MapResult(code) : DATABASE_ERROR;
  result.status = status_;
  return result;
}

// Copies of an iterator share one SQLite cursor, so advancing one moves the row that the others
// read. At the end the iterator takes the values of a default one, which is what loops compare
// against. A failure ends the rows the same way, so only step_status tells it from a normal end.
RowIterator& RowIterator::operator++() {
  SQLITE_SITE("RowIterator");
  int code = holder_ != nullptr && holder_->statement != nullptr ? sqlite3_step(holder_->statement)
                                                                 : SQLITE_DONE;
  if (code == SQLITE_ROW) {
    ++row_;
    return *this;
  }
  if (code != SQLITE_DONE) {
    BRANNIC_LOG(ERROR, "Error while stepping statement.");
    BRANNIC_LOG(ERROR, "Error code: %d", code);
    // The rows end early; the statement reports why, with the corruption marker where due.
    holder_->step_status =
        holder_->db != nullptr ? holder_->db->MapResult(code) : SqliteCodeToStatus(code);
    if (holder_->step_status == SUCCESS) holder_->step_status = DATABASE_ERROR;
  }
  holder_ = nullptr;
  row_ = -1;
  return *this;
}

// NULL becomes an empty string, and the text ends at the first zero byte.
std::string Row::ColumnString(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt(), column);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// A failed bind releases the statement, so a following Execute finds none and keeps the status set
// here. An index outside the statement's parameters gives SQLITE_RANGE, hence INVALID_ARGUMENT.
bool Statement::CheckBind(int result, const std::string& error_text) {
  if (result == SQLITE_OK) return true;
  BRANNIC_LOG(ERROR, "Error code: %d, text: %s", result, error_text.c_str());
  Release();
  status_ = db_ ? db_->MapResult(result) : DATABASE_ERROR;
  return false;
}

bool Statement::BindText(const std::string& text, int index, const std::string& error_text,
                         sqlite3_destructor_type keep) {
  return CheckBind(
      sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), keep),
      error_text);
}

bool Statement::BindBlob(const std::string& bytes, int index, const std::string& error_text,
                         sqlite3_destructor_type keep) {
  // A null pointer would bind NULL; an empty value must stay an empty blob.
  static const char kEmpty = 0;
  return CheckBind(sqlite3_bind_blob(statement_, index, bytes.empty() ? &kEmpty : bytes.data(),
                                     static_cast<int>(bytes.size()), keep),
                   error_text);
}

// SQLite copies the text, so the caller may change or free it at once.
bool Statement::BindTextParam(const std::string& text, int index, const std::string& error_text) {
  return BindText(text, index, error_text, SQLITE_TRANSIENT);
}

bool Statement::BindBlobParam(const std::string& bytes, int index, const std::string& error_text) {
  return BindBlob(bytes, index, error_text, SQLITE_TRANSIENT);
}

// Nothing is copied: the string must stay alive and unchanged until the parameter is bound again
// or the statement is released. A temporary must not be passed here.
bool Statement::BindTextParamInPlace(const std::string& text, int index,
                                     const std::string& error_text) {
  return BindText(text, index, error_text, SQLITE_STATIC);
}

bool Statement::BindBlobParamInPlace(const std::string& bytes, int index,
                                     const std::string& error_text) {
  return BindBlob(bytes, index, error_text, SQLITE_STATIC);
}

bool Statement::BindIntParam(int32_t value, int index, const std::string& error_text) {
  return CheckBind(sqlite3_bind_int(statement_, index, value), error_text);
}

bool Statement::BindInt64Param(int64_t value, int index, const std::string& error_text) {
  return CheckBind(sqlite3_bind_int64(statement_, index, value), error_text);
}

// The name includes its prefix character, as in ":id". Indexes start at 1, so 0 means not found,
// and binding to 0 fails with SQLITE_RANGE.
int Statement::GetParamIndex(const std::string& name) {
  int index = statement_ != nullptr ? sqlite3_bind_parameter_index(statement_, name.c_str()) : 0;
  if (index == 0) BRANNIC_LOG(ERROR, "Could not find index for param: %s", name.c_str());
  return index;
}

void LogUnparsableColumn(const Row& row, int column) {
  static const Location site("ParseProtoStringFromColumn", kLogPath, __LINE__);
  const char* bytes = static_cast<const char*>(row.ColumnBlob(column));
  // A blob has no terminating zero, so strnlen stops at the column size. Only the bytes before the
  // first zero are logged.
  std::string text =
      bytes != nullptr ? std::string(bytes, strnlen(bytes, row.ColumnSize(column))) : std::string();
  if (site.threshold <= ERROR)
    LogPrintf(ERROR, &site, "Could not parse proto message %s", text.c_str());
}

// ---------------------------------------------------------------------------------------------
// Transactions

SqliteTransaction StartTransaction(SqliteDatabase* db, bool immediate, Status* status) {
  SQLITE_SITE("StartTransaction");
  db->CheckThread(site);
  // An immediate transaction takes the write lock now, so a busy database shows here. A plain
  // BEGIN takes it at the first write, which may then fail halfway through.
  Status begun = db->ExecuteQuery(immediate ? "BEGIN IMMEDIATE TRANSACTION;" : "BEGIN TRANSACTION;",
                                  "Failed to begin transaction.");
  if (status != nullptr) *status = begun;
  // When BEGIN fails the object holds no database, so Commit and Rollback return false and the
  // destructor does nothing.
  return SqliteTransaction(begun == SUCCESS ? db : nullptr);
}

bool SqliteTransaction::Commit() {
  if (state_ != kOpen || db_ == nullptr) return false;
  // A failed END leaves the transaction open on the connection: it is rolled back here so the
  // connection never stays inside a write transaction nobody owns.
  if (db_->ExecuteQuery("END TRANSACTION;", "Failed to end transaction.") == SUCCESS) {
    state_ = kCommitted;
    return true;
  }
  Rollback();
  return false;
}

bool SqliteTransaction::Rollback() {
  if (state_ != kOpen || db_ == nullptr) return false;
  // Set before the query runs, so a failed rollback is not tried again by the destructor. ROLLBACK
  // can fail because SQLite has already rolled back by itself after some errors, such as a full
  // disk.
  state_ = kRolledBack;
  return db_->ExecuteQuery("ROLLBACK;", "Failed to rollback transaction.") == SUCCESS;
}

SqliteTransaction::~SqliteTransaction() {
  // Leaving the scope without a Commit, by an early return for example, undoes the work.
  if (state_ == kOpen && db_ != nullptr) Rollback();
}

// ---------------------------------------------------------------------------------------------
// Process-wide configuration

void sqliteLogCallback(void*, int code, const char* message) {
  // Schema changes and constraint violations can occur in normal use and would flood the log.
  // SQLite may call this in the middle of an operation, so it must not call back into SQLite.
  if (code == SQLITE_OK || code == SQLITE_SCHEMA || code == SQLITE_CONSTRAINT) return;
  BRANNIC_LOG(INFO, "(%d) %s\n", code, message != nullptr ? message : "");
}

// Takes effect only before SQLite is initialized, so it must run before the first database is
// opened. In this mode SQLite does not guard a connection against use by two threads at once,
// which fits the thread checks in this class. The first result is kept and returned to later
// callers.
Status EnableSqliteMultiThreadedMode() {
  static std::once_flag once;
  static int kept = SQLITE_OK;
  std::call_once(once, [] {
    kept = sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
    if (kept != SQLITE_OK) {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "EnableSqliteMultiThreadedMode", __LINE__,
                       "Could not enable SQLite multi-threaded mode");
    }
  });
  return SqliteCodeToStatus(kept);
}

}  // namespace brannic
