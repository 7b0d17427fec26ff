// Shared pieces of the local-store tests: a connection opened on a file in a temporary folder,
// and small readers that look at a database the way a user would.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// Makes the record that holds the blob `blob` claim a longer blob than it holds, as a torn write
// would: stepping onto that row fails with SQLITE_CORRUPT, while the table's pages stay sound.
// Requires: every connection to the file is closed; `blob` (over 64 and under 8000 bytes) occurs
// once in the file, inside one page.
inline void DamageRecordHolding(const std::string& path, const std::string& blob) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t at = bytes.find(blob);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.find(blob, at + 1), std::string::npos);
  ASSERT_GE(at, 2u);
  // The blob's serial type, 12 + 2 * length, is the two-byte varint just before the record's
  // data when the blob is the record's only non-empty column.
  const size_t serial_type = 12 + 2 * blob.size();
  ASSERT_EQ(static_cast<unsigned char>(bytes[at - 2]), 0x80 | (serial_type >> 7));
  ASSERT_EQ(static_cast<unsigned char>(bytes[at - 1]), serial_type & 0x7f);
  const char longest[2] = {static_cast<char>(0xff), 0x7f};
  file.clear();
  file.seekp(static_cast<std::streamoff>(at - 2));
  file.write(longest, 2);
}

// Gives the table page that holds `marker` a page type SQLite does not know, as a torn write
// would: a scan that reaches the page then fails with SQLITE_CORRUPT. Requires: every
// connection to the file is closed, and `marker` occurs once in it, on a table leaf page.
inline void DamagePageHolding(const std::string& path, const std::string& marker) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos) << marker;
  ASSERT_EQ(bytes.find(marker, at + 1), std::string::npos) << marker;
  size_t page_size =
      (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
  if (page_size == 1) page_size = 65536;
  const size_t page_start = at / page_size * page_size;
  ASSERT_GT(page_start, 0u) << "the marker sits on the file's first page";
  constexpr char kTableLeafPage = 0x0d;
  ASSERT_EQ(bytes[page_start], kTableLeafPage) << marker;
  bytes[page_start] = 0x01;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace brannic::testing
