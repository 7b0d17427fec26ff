// The local store's thin layer over SQLite: one connection with a cache of prepared statements
// keyed by SQL text, statements with bound parameters and forward row iteration, BEGIN/END
// transactions, the one mapping from SQLite result codes to Status, and the opening of a
// connection with its pragmas, functions, collations and recovery from a corrupt file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "client/FileSyncExport.h"
#include "client/base/thread_checker.h"
#include "client/base/trace.h"
#include "client/proto/status.pb.h"
#include "syncbase/clock.h"

namespace re2 {
class RE2;
}

namespace brannic {

class SqliteDatabase;

// How long a statement waits for a lock another connection holds before it gives up.
constexpr int kBusyTimeoutMs = 100;

// Status that a moved-from statement reports.
constexpr Status kStatementMovedFrom = static_cast<Status>(61);

// Compiled patterns of the "regexp" function, one cache per connection. Patterns run on RE2,
// whose matching takes time linear in the text and a bounded stack: titles come from the cloud.
class FILESYNC_EXPORT RegexCache {
 public:
  RegexCache();
  ~RegexCache();

  // The compiled case-insensitive pattern, owned by the cache; null when it does not compile.
  const re2::RE2* GetRegex(const std::string& pattern);

 private:
  ThreadChecker owner_;
  std::map<std::string, std::unique_ptr<re2::RE2>> regexes_;
};

// SQLite's collation signature.
using SqliteCompareFunction = int (*)(void*, int, const void*, int, const void*);

class FILESYNC_EXPORT SqliteDatabase {
 public:
  using Callback = std::function<void()>;

  // `flags` is (synchronous_off, sqlite_logging). Opens nothing. `clock` names moved-aside files.
  SqliteDatabase(std::string path, std::pair<bool, bool> flags, Callback disk_full_callback,
                 Callback corruption_callback, TraceRecorder* trace_recorder,
                 Clock* clock = Clock::System());
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Opens with corruption detection and recovery.
  Status Initialize(SqliteCompareFunction compare = nullptr);
  // Plain open with the client's pragmas, "regexp" and the title collations.
  Status InitializeInternal(SqliteCompareFunction compare = nullptr);
  void Close();
  Status ExecuteQuery(std::string_view sql, const std::string& error_text);
  Status SetBusyTimeout(int milliseconds);

  bool recovery_started() const { return recovery_started_; }
  const std::string& path() const { return path_; }
  std::pair<bool, bool> flags() const { return {synchronous_off_, sqlite_logging_}; }
  const Callback& disk_full_callback() const { return disk_full_callback_; }
  const Callback& corruption_callback() const { return corruption_callback_; }
  TraceRecorder* trace_recorder() const { return trace_recorder_; }
  Clock* clock() const { return clock_; }
  sqlite3* handle() const { return handle_; }
  bool is_open() const { return handle_ != nullptr; }
  // What every call answers while the connection is closed.
  Status closed_status() const { return closed_status_; }
  // Whether a transaction is open on the connection (BEGIN or an outermost SAVEPOINT).
  bool in_transaction() const { return handle_ != nullptr && sqlite3_get_autocommit(handle_) == 0; }
  // Number of cached statements for `sql` (all texts when empty).
  size_t CachedStatementCount(const std::string& sql) const;

  // The result-code mapping with its side effects on this connection.
  Status MapResult(int code);
  // Logs a failed owner-thread check at `caller`.
  void CheckThread(const Location& caller) const {
    owner_.AssertCalledOnConstructionThread(caller);
  }

  // Texts of one length are compared byte by byte only among themselves: many share their first
  // hundred bytes.
  // Transparent, so a text is looked up without being copied into a string first.
  struct ShorterFirst {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
  };
  using StatementCache = std::multimap<std::string, sqlite3_stmt*, ShorterFirst>;
  sqlite3_stmt* PrepareSqliteStatement(std::string_view sql, const std::string& error_text,
                                       Status* status);
  // The same; a statement taken from the cache comes with its cache entry in `entry`, so that
  // returning it needs neither a copy of its text nor an allocation.
  sqlite3_stmt* PrepareSqliteStatement(std::string_view sql, const std::string& error_text,
                                       Status* status, StatementCache::node_type* entry);
  // Takes back a statement that was out of the cache, into `entry` when one is given; one
  // prepared on an earlier open of this connection is finalized instead, so it never reaches a
  // later one.
  void ReturnStatement(const std::string& sql, sqlite3_stmt* statement, uint64_t generation,
                       StatementCache::node_type* entry = nullptr);
  uint64_t generation() const { return generation_; }

 private:
  Status OpenRecovering(SqliteCompareFunction compare);
  Status EnablePragmaInternal(const char* set_sql, const char* read_sql, int expected);
  Status EnableWriteAheadLogging();
  Status AddRegexMatching();
  Status AddTitleCollators(SqliteCompareFunction compare);
  Status RunIntegrityCheck();
  void TraceFieldEvent(int32_t field_event);

  std::string path_;
  bool synchronous_off_;
  bool sqlite_logging_;
  Callback disk_full_callback_;
  Callback corruption_callback_;
  sqlite3* handle_ = nullptr;
  TraceRecorder* trace_recorder_;
  StatementCache statement_cache_;
  Status closed_status_ = DATABASE_ERROR;
  std::unique_ptr<RegexCache> regex_cache_;
  ThreadChecker owner_;
  bool recovery_started_ = false;
  Clock* clock_;
  uint64_t generation_ = 0;
};

// SQLite result code to Status, with the corruption and full-disk side effects on `db`.
FILESYNC_EXPORT Status SqliteStatusToBrannicStatus(SqliteDatabase* db, int code);
// The mapping table alone.
FILESYNC_EXPORT Status SqliteCodeToStatus(int code);

// The row a select statement stands on; every iterator of one statement reads it. A step that
// fails past the first row ends the rows and leaves its mapped status here for the statement.
struct RowHolder {
  sqlite3_stmt* statement = nullptr;
  SqliteDatabase* db = nullptr;
  Status step_status = SUCCESS;
};

class FILESYNC_EXPORT Row {
 public:
  explicit Row(RowHolder* holder) : holder_(holder) {}
  bool ColumnBool(int column) const { return sqlite3_column_int(stmt(), column) != 0; }
  int32_t ColumnInt(int column) const { return sqlite3_column_int(stmt(), column); }
  int64_t ColumnInt64(int column) const { return sqlite3_column_int64(stmt(), column); }
  int ColumnSize(int column) const { return sqlite3_column_bytes(stmt(), column); }
  std::string ColumnString(int column) const;
  const void* ColumnBlob(int column) const { return sqlite3_column_blob(stmt(), column); }
  bool ColumnIsNull(int column) const { return sqlite3_column_type(stmt(), column) == SQLITE_NULL; }

 private:
  sqlite3_stmt* stmt() const { return holder_->statement; }
  RowHolder* holder_;
};

class FILESYNC_EXPORT RowIterator {
 public:
  RowIterator() = default;
  RowIterator(RowHolder* holder, int32_t row) : holder_(holder), row_(row) {}
  RowIterator& operator++();
  Row operator*() const { return Row(holder_); }
  bool operator==(const RowIterator& other) const {
    return holder_ == other.holder_ && (holder_ == nullptr || row_ == other.row_);
  }
  bool operator!=(const RowIterator& other) const { return !(*this == other); }
  int32_t row() const { return row_; }

 private:
  RowHolder* holder_ = nullptr;
  int32_t row_ = -1;
};

template <typename T>
struct StatusOr {
  Status status = SUCCESS;
  T value{};
  bool HasError() const { return status != SUCCESS; }
  bool IsEmpty() const { return value == T(); }
};

class FILESYNC_EXPORT Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { Release(); }

  // Update form: true when the step finished (SQLITE_DONE).
  bool Execute(const std::string& error_text);
  // Select form: the first row, or the end iterator when there is none.
  StatusOr<RowIterator> ExecuteSelect(const std::string& error_text);

  bool BindTextParam(const std::string& text, int index, const std::string& error_text);
  bool BindBlobParam(const std::string& bytes, int index, const std::string& error_text);
  // The same without SQLite's copy of the value, for statements of the item write path: the
  // value must stay where it is, unchanged, until the statement has run. A temporary cannot be
  // bound so.
  bool BindTextParamInPlace(const std::string& text, int index, const std::string& error_text);
  bool BindTextParamInPlace(std::string&&, int, const std::string&) = delete;
  bool BindBlobParamInPlace(const std::string& bytes, int index, const std::string& error_text);
  bool BindBlobParamInPlace(std::string&&, int, const std::string&) = delete;
  bool BindIntParam(int32_t value, int index, const std::string& error_text);
  bool BindInt64Param(int64_t value, int index, const std::string& error_text);
  int GetParamIndex(const std::string& name);
  void Release();

  // A failed later step of a select counts as the statement's failure.
  Status status() const {
    return status_ == SUCCESS && row_holder_ ? row_holder_->step_status : status_;
  }
  bool is_held() const { return statement_ != nullptr; }
  const std::string& sql() const { return cache_entry_.empty() ? sql_ : cache_entry_.key(); }

 private:
  friend Statement CreateUpdateStatement(SqliteDatabase*, std::string_view, const std::string&);
  friend Statement CreateSelectStatement(SqliteDatabase*, std::string_view, const std::string&);
  Statement(SqliteDatabase* db, std::string_view sql, const std::string& error_text, bool select);
  bool CheckBind(int result, const std::string& error_text);
  bool BindText(const std::string& text, int index, const std::string& error_text,
                sqlite3_destructor_type keep);
  bool BindBlob(const std::string& bytes, int index, const std::string& error_text,
                sqlite3_destructor_type keep);
  void LogStepFailure(int code, const std::string& error_text, const char* what);

  // The text, kept here only when the statement came without a cache entry holding it.
  std::string sql_;
  sqlite3_stmt* statement_ = nullptr;
  Status status_ = SUCCESS;
  SqliteDatabase* db_ = nullptr;
  uint64_t generation_ = 0;
  // The statement's cache entry while it is out of the cache (empty for a new one).
  SqliteDatabase::StatementCache::node_type cache_entry_;
  std::unique_ptr<RowHolder> row_holder_;
  bool select_ = false;
};

// Called with the connection and the text of each update statement just before it steps; null
// outside tests, which use it to stop a process between two statements of one operation.
using UpdateStepHook = void (*)(sqlite3* connection, const std::string& sql);
FILESYNC_EXPORT void SetUpdateStepHookForTesting(UpdateStepHook hook);

FILESYNC_EXPORT Statement CreateUpdateStatement(SqliteDatabase* db, std::string_view sql,
                                                const std::string& error_text);
FILESYNC_EXPORT Statement CreateSelectStatement(SqliteDatabase* db, std::string_view sql,
                                                const std::string& error_text);

// Parses a serialized message out of a blob column; false (and a log line) when it does not parse.
FILESYNC_EXPORT void LogUnparsableColumn(const Row& row, int column);
template <typename Message>
std::unique_ptr<Message> ParseProtoStringFromColumn(const Row& row, int column) {
  auto message = std::make_unique<Message>();
  if (!message->ParseFromArray(row.ColumnBlob(column), row.ColumnSize(column))) {
    LogUnparsableColumn(row, column);
    return nullptr;
  }
  return message;
}

class FILESYNC_EXPORT SqliteTransaction {
 public:
  enum State : int32_t { kOpen = 0, kCommitted = 1, kRolledBack = 2 };
  explicit SqliteTransaction(SqliteDatabase* db) : db_(db) {}
  SqliteTransaction(SqliteTransaction&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), state_(other.state_) {}
  SqliteTransaction& operator=(SqliteTransaction&&) = delete;
  ~SqliteTransaction();

  bool Commit();
  bool Rollback();
  SqliteDatabase* db() const { return db_; }
  State state() const { return state_; }

 private:
  SqliteDatabase* db_;
  State state_ = kOpen;
};

// A deferred transaction, or with `immediate` one that takes the write lock at once, waiting for
// it through the busy handler. `status`, when given, receives the begin's status.
FILESYNC_EXPORT SqliteTransaction StartTransaction(SqliteDatabase* db, bool immediate = false,
                                                   Status* status = nullptr);

// Process-wide, once: SQLite's multi-threaded mode; every call returns the kept result's status.
FILESYNC_EXPORT Status EnableSqliteMultiThreadedMode();
FILESYNC_EXPORT void sqliteLogCallback(void* user_data, int code, const char* message);

}  // namespace brannic
