// Reads what a client left in its SQLite file through a connection of its own: the items and the
// queued operations, parsed. The end-to-end test checks a killed client's file with it before
// anything opens the file again.
#pragma once

#include <map>
#include <string>
#include <vector>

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

}  // namespace brannic::testing
