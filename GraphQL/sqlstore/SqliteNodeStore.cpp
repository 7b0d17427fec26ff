/*
 * Keeps keyed records as rows of one SQLite table, turning each into bytes by wrapping it in a
 * shapeless tree for the tree serializer, and back by loading that tree and taking its record.
 * Writes encode first and then take the mutex for the SQL; reads copy the bytes out under the
 * mutex and decode after releasing it. The mutex is not recursive and the private SQL helper does
 * not lock, so its callers hold the lock or, as in the constructor, run before the store is
 * shared.
 */
#include "GraphQL/sqlstore/SqliteNodeStore.h"

#include <sstream>
#include <utility>

#include <cereal/archives/binary.hpp>
#include <sqlite3.h>

#include "GraphStore/Exception.h"
#include "GraphStore/NodeStore/EmptyNodeStore.h"
#include "GraphStore/Record.h"
#include "GraphStore/Tree.h"
#include "GraphStore/TreeShapeUtil.h"
#include "GraphStore/serial/TreeSerializer.h"

namespace velkor::mobile::graphstore::sqlite {

namespace {

// Type and key together are the primary key, so User 1 and Page 1 are two rows, while a second
// User 1 replaces the first.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS nodes (type TEXT NOT NULL, key TEXT NOT NULL, record BLOB NOT "
    "NULL, PRIMARY KEY (type, key))";

// One prepared statement, finalized with its holder.
class Statement {
 public:
  // When preparing fails SQLite leaves the handle null, so nothing is left to finalize although
  // the destructor will not run.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
      throw Exception(std::string("sqlite: ") + sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Indexes count from 1 here but columns from 0 below. SQLITE_TRANSIENT makes SQLite copy the
  // bytes, so the argument may die before the statement runs.
  void bindText(int index, const std::string& text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  void bindBlob(int index, const std::string& bytes) {
    sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
  }
  // True while a row is there.
  bool step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    throw Exception(std::string("sqlite: ") + sqlite3_errmsg(db_));
  }
  std::string text(int column) const {
    const auto* data = sqlite3_column_text(statement_, column);
    return std::string(reinterpret_cast<const char*>(data),
                       static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
  }
  std::string blob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    // SQLite gives a null pointer for a blob of length zero.
    return data == nullptr ? std::string() : std::string(data, static_cast<size_t>(size));
  }
  int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

class SnapshotIterator : public NodeIterator::Impl {
 public:
  explicit SnapshotIterator(std::vector<std::shared_ptr<const Record>> records)
      : records_(std::move(records)) {}
  // Walks that are over are equal, so every finished walk equals end().
  bool equals(const Impl& other) const override {
    const auto* snapshot = dynamic_cast<const SnapshotIterator*>(&other);
    if (snapshot == nullptr) return false;
    if (done() && snapshot->done()) return true;
    return snapshot == this;
  }
  std::shared_ptr<const Record> current() const override {
    return position_ < records_.size() ? records_[position_] : nullptr;
  }
  void advance() override { ++position_; }
  bool done() const { return position_ >= records_.size(); }

 private:
  std::vector<std::shared_ptr<const Record>> records_;
  size_t position_ = 0;
};

}  // namespace

SqliteNodeStore::SqliteNodeStore(const std::string& path, const NodeFactory& factory)
    : factory_(factory) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails; its message is copied before closing
    // frees it.
    std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw Exception("cannot open " + path + ": " + why);
  }
  try {
    // SQLite reads the file lazily, so this first statement is what turns away a file that is not
    // a database. The destructor does not run for a constructor that throws, hence the close
    // below.
    execute(kSchema);
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

SqliteNodeStore::~SqliteNodeStore() { sqlite3_close(db_); }

void SqliteNodeStore::execute(const char* sql) const {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string why = error ? error : "failed";
    sqlite3_free(error);
    throw Exception("sqlite: " + why);
  }
}

std::string SqliteNodeStore::encode(const Record& record, const NodeFactory& factory) {
  std::ostringstream out;
  {
    cereal::BinaryOutputArchive archive(out);
    // Borrows the caller's record: the empty deleter keeps the tree from freeing it, so the tree
    // must not leave this function.
    auto shared = std::shared_ptr<const Record>(&record, [](const Record*) {});
    Tree tree(shared, nodestore::EmptyNodeStore::instance(), TreeShapeUtil::emptyShape());
    save(archive, tree, factory);
  }
  return out.str();
}

std::shared_ptr<const Record> SqliteNodeStore::decode(const std::string& bytes,
                                                      const NodeFactory& factory) {
  std::istringstream in(bytes);
  cereal::BinaryInputArchive archive(in);
  auto tree = loadTree(archive, factory, TreeShapeUtil::emptyResolver());
  if (!tree || !tree->record()) throw Exception("stored row holds no record");
  // A valid record followed by leftover bytes is refused too, so a blob must be used up exactly.
  if (in.peek() != std::char_traits<char>::eof()) throw Exception("stored row has extra bytes");
  return tree->record();
}

int SqliteNodeStore::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement count(db_, "SELECT COUNT(*) FROM nodes");
  return count.step() ? static_cast<int>(count.integer(0)) : 0;
}

std::shared_ptr<const Record> SqliteNodeStore::fetchNode(const NodeKey& key) const {
  // Rows are kept under type names, not numeric type values; a value the factory cannot name has
  // no row to look for.
  const char* type = factory_.typeNameOf(key.typeValue);
  if (type == nullptr) return nullptr;
  std::string bytes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Declared after the lock, so the statement is finalized while the lock is still held.
    Statement select(db_, "SELECT record FROM nodes WHERE type = ?1 AND key = ?2");
    select.bindText(1, type);
    select.bindText(2, key.primaryKey);
    if (!select.step()) return nullptr;
    bytes = select.blob(0);
  }
  try {
    auto record = decode(bytes, factory_);
    // Changed bytes can still decode: if the row of User 1 holds a blob whose key now reads 3,
    // returning it would hand out the wrong record.
    if (record->typeValue() != key.typeValue || record->primaryKeyValue() != key.primaryKey) {
      throw Exception("stored row holds another record");
    }
    return record;
  } catch (const Exception&) {
    throw;
  } catch (const std::exception& e) {
    throw Exception(std::string("damaged row: ") + e.what());
  }
}

NodeIterator SqliteNodeStore::begin() const {
  std::vector<std::string> rows;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement all(db_, "SELECT record FROM nodes ORDER BY type, key");
    while (all.step()) rows.push_back(all.blob(0));
  }
  std::vector<std::shared_ptr<const Record>> records;
  for (const auto& bytes : rows) {
    try {
      records.push_back(decode(bytes, factory_));
    } catch (const std::exception&) {
      // A damaged row is left out of the walk; fetching it reports the damage.
    }
  }
  return NodeIterator(std::make_shared<SnapshotIterator>(std::move(records)));
}

NodeIterator SqliteNodeStore::end() const {
  // An empty snapshot is over from the start, so it equals any walk that has run out.
  return NodeIterator(
      std::make_shared<SnapshotIterator>(std::vector<std::shared_ptr<const Record>>()));
}

std::shared_ptr<const Record> SqliteNodeStore::put(const std::shared_ptr<const Record>& record) {
  // Null and keyless records come back unstored and are no error, so a batch may hold them.
  if (!record || !record->hasPrimaryKey()) return record;
  const std::string bytes = encode(*record, factory_);
  std::lock_guard<std::mutex> lock(mutex_);
  Statement insert(db_, "INSERT OR REPLACE INTO nodes (type, key, record) VALUES (?1, ?2, ?3)");
  // This name must match what the factory gives for the record's type value, since fetches look
  // the row up by that.
  insert.bindText(1, record->typeName());
  insert.bindText(2, record->primaryKeyValue());
  insert.bindBlob(3, bytes);
  insert.step();
  return record;
}

void SqliteNodeStore::putAll(const std::vector<std::shared_ptr<const Record>>& records) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // put takes the mutex itself, so it is released after BEGIN; holding it through the loop would
    // deadlock.
    execute("BEGIN");
  }
  try {
    for (const auto& record : records) put(record);
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    execute("ROLLBACK");
    throw;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  execute("COMMIT");
}

}  // namespace velkor::mobile::graphstore::sqlite
