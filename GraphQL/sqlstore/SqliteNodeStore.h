// A node store in one SQLite file: one row per keyed record, under its class name and primary
// key, holding the record in the tree serializer's encoding. Rows are outside input when read:
// a damaged blob is an error of that fetch, never a partial record.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GraphQL/sqlstore/GraphSqlStoreExport.h"
#include "GraphStore/NodeFactory.h"
#include "GraphStore/NodeSource.h"

struct sqlite3;

namespace velkor::mobile::graphstore::sqlite {

class GRAPHSQLSTORE_EXPORT SqliteNodeStore : public NodeStore {
 public:
  // Opens or creates the file. Throws Exception when it cannot be opened or is no store of
  // ours. `factory` must outlive the store.
  SqliteNodeStore(const std::string& path, const NodeFactory& factory);
  ~SqliteNodeStore() override;
  SqliteNodeStore(const SqliteNodeStore&) = delete;
  SqliteNodeStore& operator=(const SqliteNodeStore&) = delete;

  int size() const override;
  // Throws Exception for a row that cannot be read.
  std::shared_ptr<const Record> fetchNode(const NodeKey& key) const override;
  // Iterates a snapshot of the rows taken at begin(); rows that cannot be read are skipped.
  NodeIterator begin() const override;
  NodeIterator end() const override;
  // Records without a primary key are not stored; returns what is kept.
  std::shared_ptr<const Record> put(const std::shared_ptr<const Record>& record) override;
  void putAll(const std::vector<std::shared_ptr<const Record>>& records) override;

  static std::string encode(const Record& record, const NodeFactory& factory);
  // Throws Exception (or cereal::Exception) for bytes that are no record.
  static std::shared_ptr<const Record> decode(const std::string& bytes, const NodeFactory& factory);

 private:
  void execute(const char* sql) const;

  const NodeFactory& factory_;
  mutable std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace velkor::mobile::graphstore::sqlite
