// Reads a store's SQLite file through a connection of its own, so a test can prove that a failed
// transaction left nothing behind: every table's rows, as text, sorted.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace brannic::testing {

// One line per row of `sql`'s answer, columns separated by '|', blobs in hex.
inline std::vector<std::string> QueryRows(const std::string& database_path,
                                          const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {"cannot open " + database_path};
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    rows.push_back(std::string("cannot run: ") + sqlite3_errmsg(db));
  }
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      if (i > 0) row += '|';
      if (sqlite3_column_type(statement, i) == SQLITE_BLOB) {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, i));
        static const char kHex[] = "0123456789abcdef";
        for (int b = 0; b < sqlite3_column_bytes(statement, i); ++b) {
          row += kHex[bytes[b] >> 4];
          row += kHex[bytes[b] & 15];
        }
      } else if (const unsigned char* text = sqlite3_column_text(statement, i)) {
        row += reinterpret_cast<const char*>(text);
      } else {
        row += "NULL";
      }
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// Every table's name and sorted rows.
inline std::string DumpDatabase(const std::string& database_path) {
  std::string dump;
  for (const std::string& table : QueryRows(
           database_path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    std::vector<std::string> rows = QueryRows(database_path, "SELECT * FROM \"" + table + "\"");
    std::sort(rows.begin(), rows.end());
    dump += "[" + table + "]\n";
    for (const std::string& row : rows) dump += row + "\n";
  }
  return dump;
}

}  // namespace brannic::testing
