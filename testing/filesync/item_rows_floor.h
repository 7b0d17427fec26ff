// A benchmark floor: the rows the store keeps for one item, written by hand through statements
// prepared once on a bare connection to a store's file. Each item goes in its own savepoint, its
// stable id is looked up both ways and mapped when a cloud id has no mapping yet, its item row,
// parent links and local-only property rows are rewritten.
#pragma once

#include <string>
#include <vector>

#include <sqlite3.h>

#include "client/proto/item.pb.h"

namespace brannic::testing {

class ItemRowsFloor {
 public:
  // `with_local_title` matches a store that keeps the local title column.
  ItemRowsFloor(sqlite3* db, bool with_local_title);
  ~ItemRowsFloor();
  ItemRowsFloor(const ItemRowsFloor&) = delete;
  ItemRowsFloor& operator=(const ItemRowsFloor&) = delete;

  // False when a statement did not prepare.
  bool ok() const { return ok_; }
  // `bytes` is the item's serialized form; false when a step failed.
  bool Write(const fenwel::ds::Item& item, const std::string& bytes);

 private:
  // `found`, when given, tells whether the statement returned a row.
  bool Step(int which, bool* found = nullptr);
  void BindText(int which, int index, const std::string& text);

  std::vector<sqlite3_stmt*> statements_;
  bool with_local_title_;
  bool ok_ = true;
};

}  // namespace brannic::testing
