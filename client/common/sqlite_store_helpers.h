// Statement helpers the SQLite store's source files share: one-value updates, row walks and
// assertion sites. Internal to the store; not exported.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/base/logging.h"
#include "client/common/sqlite_api.h"

namespace brannic::store_internal {

constexpr char kLogPath[] = "client/common/sqlite_local_store";
constexpr char kReadPropertySql[] = "SELECT * FROM properties WHERE property = ?";
constexpr char kWritePropertySql[] =
    "INSERT OR REPLACE INTO properties (property, value) VALUES (?,?)";

#define STORE_SITE(name) static const Location site(name, store_internal::kLogPath, __LINE__)
#define STORE_ASSERT(condition, name)                       \
  do {                                                      \
    STORE_SITE(name);                                       \
    Assert(static_cast<bool>(condition), #condition, site); \
  } while (0)
#define STORE_ASSERT_TEXT(condition, text, name)      \
  do {                                                \
    STORE_SITE(name);                                 \
    Assert(static_cast<bool>(condition), text, site); \
  } while (0)
#define STORE_LOG(level, name, ...)                                      \
  do {                                                                   \
    STORE_SITE(name);                                                    \
    if (site.threshold <= (level)) LogPrintf(level, &site, __VA_ARGS__); \
  } while (0)

inline Status ExecuteInt64Statement(int64_t value, std::string_view sql, SqliteDatabase* db) {
  Statement statement = CreateUpdateStatement(db, sql, "");
  if (statement.status() == SUCCESS && statement.BindInt64Param(value, 1, "")) {
    statement.Execute("");
  }
  return statement.status();
}

inline Status ExecuteTextStatement(const std::string& value, std::string_view sql,
                                   SqliteDatabase* db) {
  Statement statement = CreateUpdateStatement(db, sql, "");
  // The value outlives the statement, which runs and goes back here.
  if (statement.status() == SUCCESS && statement.BindTextParamInPlace(value, 1, "")) {
    statement.Execute("");
  }
  return statement.status();
}

// Runs a select, binding through `bind`, and hands each row to `on_row` until it says false.
template <typename Bind, typename OnRow>
Status SelectEach(SqliteDatabase* db, std::string_view sql, Bind bind, OnRow on_row) {
  Statement statement = CreateSelectStatement(db, sql, "");
  if (statement.status() != SUCCESS) return statement.status();
  if (!bind(statement)) return statement.status();
  StatusOr<RowIterator> rows = statement.ExecuteSelect("");
  if (rows.HasError()) return rows.status;
  for (RowIterator row = rows.value; row != RowIterator(); ++row) {
    if (!on_row(*row)) break;
  }
  return statement.status();
}

inline bool NoBind(Statement&) { return true; }

inline bool IsSuccessStatus(Status status) {
  return status == SUCCESS || status == PARTIAL_RESULTS;
}

// Runs the writes of `body` so that one store operation lands whole or not at all. Inside a
// caller's transaction they get a savepoint of their own. Outside one they get a transaction that
// takes the write lock first: a deferred one that reads before it writes cannot wait for a lock
// another connection holds (SQLite gives up at once rather than risk a deadlock), so a brief lock
// would fail the operation where a single statement waits it out. A failed body is rolled back.
template <typename Body>
Status InSavepoint(SqliteDatabase* db, Body body) {
  const bool nested = db->in_transaction();
  Status status = db->ExecuteQuery(nested ? "SAVEPOINT store_operation" : "BEGIN IMMEDIATE", "");
  if (status != SUCCESS) return status;
  Status result = body();
  if (IsSuccessStatus(result)) {
    if (db->ExecuteQuery(nested ? "RELEASE SAVEPOINT store_operation" : "COMMIT", "") == SUCCESS) {
      return result;
    }
    result = DATABASE_ERROR;
  }
  if (nested) {
    db->ExecuteQuery("ROLLBACK TO SAVEPOINT store_operation", "");
    db->ExecuteQuery("RELEASE SAVEPOINT store_operation", "");
  } else if (db->in_transaction()) {
    db->ExecuteQuery("ROLLBACK", "");
  }
  return result;
}

// Writes one property row; `bind` binds the value at index 2.
template <typename Bind>
Status WriteProperty(SqliteDatabase* db, const char* key, Bind bind) {
  Statement statement = CreateUpdateStatement(db, kWritePropertySql, "");
  if (statement.status() == SUCCESS && statement.BindTextParam(key, 1, "") && bind(statement)) {
    statement.Execute("");
  }
  return statement.status();
}

}  // namespace brannic::store_internal
