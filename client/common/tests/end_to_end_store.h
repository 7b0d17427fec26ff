// Reads what a client left in its SQLite file through a connection of its own: the items and the
// queued operations, parsed. The end-to-end test checks a killed client's file with it before
// anything opens the file again; a test may set a stored operation as a client would have left it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "client/proto/item.pb.h"
#include "client/proto/operation.pb.h"
#include "testing/filesync/store_dump.h"

namespace brannic::testing {

inline std::string FromHex(const std::string& hex) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
  }
  return bytes;
}

struct StoredState {
  std::map<int64_t, fenwel::ds::Item> items;  // by stable id
  std::vector<Operation> operations;
  std::vector<std::string> errors;  // rows that did not read or parse
};

inline StoredState ReadStoredState(const std::string& database_path) {
  StoredState state;
  for (const std::string& row : QueryRows(database_path, "SELECT stable_id, proto FROM items")) {
    size_t bar = row.find('|');
    fenwel::ds::Item item;
    if (bar == std::string::npos || !item.ParseFromString(FromHex(row.substr(bar + 1)))) {
      state.errors.push_back(row);
      continue;
    }
    state.items[std::stoll(row.substr(0, bar))] = item;
  }
  for (const std::string& row : QueryRows(database_path, "SELECT proto FROM operations")) {
    Operation operation;
    if (!operation.ParseFromString(FromHex(row))) {
      state.errors.push_back(row);
      continue;
    }
    state.operations.push_back(operation);
  }
  return state;
}

// Whether the store holds an item titled `title`: the start-up fetch has stored the root folder
// once it holds its title, and creates are made locally from then on.
inline bool StoresItemTitled(const std::string& database_path, const std::string& title) {
  for (const auto& [stable_id, item] : ReadStoredState(database_path).items) {
    if (item.title() == title) return true;
  }
  return false;
}

// Writes `operation` over the stored one of its id, as a client that made it would have; false
// when the file did not take it.
inline bool WriteStoredOperation(const std::string& database_path, const Operation& operation) {
  sqlite3* db = nullptr;
  bool written = false;
  if (sqlite3_open_v2(database_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    const std::string proto = operation.SerializeAsString();
    if (sqlite3_prepare_v2(db, "UPDATE operations SET proto = ? WHERE id = ?", -1, &statement,
                           nullptr) == SQLITE_OK &&
        sqlite3_bind_blob(statement, 1, proto.data(), static_cast<int>(proto.size()),
                          SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_bind_int64(statement, 2, operation.id()) == SQLITE_OK) {
      written = sqlite3_step(statement) == SQLITE_DONE && sqlite3_changes(db) == 1;
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return written;
}

}  // namespace brannic::testing
