// Shared pieces of the local-store tests: a connection opened on a file in a temporary folder,
// and small readers that look at a database the way a user would.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/common/sqlite_api.h"

namespace brannic::testing {

inline std::unique_ptr<SqliteDatabase> OpenDatabase(const std::string& path,
                                                    SqliteDatabase::Callback disk_full = {},
                                                    SqliteDatabase::Callback corrupt = {},
                                                    Clock* clock = Clock::System()) {
  auto db = std::make_unique<SqliteDatabase>(
      path, std::make_pair(false, false), std::move(disk_full), std::move(corrupt), nullptr, clock);
  EXPECT_EQ(db->Initialize(), SUCCESS);
  return db;
}

// Column 0 of every row of `sql`, as text.
inline std::vector<std::string> Texts(SqliteDatabase* db, const std::string& sql) {
  std::vector<std::string> out;
  Statement statement = CreateSelectStatement(db, sql, "");
  StatusOr<RowIterator> rows = statement.ExecuteSelect("");
  EXPECT_FALSE(rows.HasError()) << sql;
  for (RowIterator row = rows.value; row != RowIterator(); ++row) {
    out.push_back((*row).ColumnString(0));
  }
  return out;
}

inline int64_t Int64(SqliteDatabase* db, const std::string& sql) {
  Statement statement = CreateSelectStatement(db, sql, "");
  StatusOr<RowIterator> rows = statement.ExecuteSelect("");
  EXPECT_FALSE(rows.HasError() || rows.IsEmpty()) << sql;
  return rows.HasError() || rows.IsEmpty() ? -1 : (*rows.value).ColumnInt64(0);
}

inline bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace brannic::testing
