// A read cache and write buffer in front of a backend node store: repeated reads of a key cost
// one backend read, and writes are collected until flush() hands them to the backend in one
// putAll. Used by one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "GraphStore/GraphCoreExport.h"
#include "GraphStore/NodeSource.h"
#include "GraphStore/Record.h"
#include "GraphStore/util/KeyHash.h"

namespace velkor::mobile::graphstore::nodestore {

class GRAPHCORE_EXPORT BufferedNodeStore : public NodeStore {
 public:
  explicit BufferedNodeStore(std::shared_ptr<NodeStore> backend);
  // Flushes; a failure is logged, not thrown.
  ~BufferedNodeStore() override;
  BufferedNodeStore(const BufferedNodeStore&) = delete;
  BufferedNodeStore& operator=(const BufferedNodeStore&) = delete;

  int size() const override { return 0; }
  std::shared_ptr<const Record> fetchNode(const NodeKey& key) const override;
  // fetchNode, lending the entry's own pointer: good until the entry goes (evictClean,
  // clearCache) or is written again.
  const std::shared_ptr<const Record>& lend(const NodeKey& key) const;
  // lend() of every key the buffer holds loaded, for a walk over a list of references: the
  // memory reads of all of them (index, item, record, its fields) start at once, so the walk
  // waits for memory about once instead of once per key. records[i] is null for a key to lend()
  // at its turn (absent or not loaded: this never reads the backend); hashes[i] receives
  // hashOf(*keys[i]). Changes nothing.
  void lendAll(const NodeKey* const* keys, size_t count,
               const std::shared_ptr<const Record>** records, size_t* hashes) const;
  // The hash the buffer keys records by: their primary key's alone (util::hashKey); the type
  // value takes part only in equality.
  static size_t hashOf(const NodeKey& key) { return util::hashKey(key.primaryKey); }
  std::vector<std::shared_ptr<const Record>> fetchNodes(
      const std::set<NodeKey>& keys) const override;
  NodeIterator begin() const override { return NodeIterator(); }
  NodeIterator end() const override { return NodeIterator(); }

  std::shared_ptr<const Record> put(const std::shared_ptr<const Record>& record) override;

  // fetchNode(key), then put(update(record)) when that gives another record (of the same key),
  // with one lookup for both. True when it put one.
  template <typename Update>
  bool fetchThenPut(const NodeKey& key, Update&& update);

  // Writes every dirty record to the backend with one putAll.
  void flush();
  // Drops cached reads and misses, keeping the writes not yet flushed.
  void evictClean();
  // Flushes the writes, then drops every entry and clears the backend's cache.
  void clearCache() override;

 private:
  struct Entry {
    bool dirty = false;
    bool loaded = false;
    std::shared_ptr<const Record> record;
  };
  // A key the index has just hashed is hashed once more by the table on insertion; the table
  // takes that hash instead.
  struct KnownHash {
    const NodeKey* key = nullptr;
    size_t hash = 0;
  };
  struct KeyHash {
    const KnownHash* known;
    size_t operator()(const NodeKey& key) const {
      return &key == known->key ? known->hash : hashOf(key);
    }
  };
  using Item = std::pair<const NodeKey, Entry>;

  // Hands every dirty record to the backend in one putAll, leaving the entries as they are, or
  // with `release` moving the records out of entries about to go; false when nothing was dirty.
  bool writeDirty(bool release);
  // The entry of `key`, noting a new one as a cached read for evictClean.
  Entry& readEntry(const NodeKey& key) const;
  // The entry of `key`, created when absent (second: created).
  std::pair<Entry*, bool> findOrCreate(const NodeKey& key) const;
  Entry* findEntry(const NodeKey& key) const;

  // The table's own search walks its bucket through a node of another bucket: three dependent
  // reads. Once the store is read (lend, prefetch), finds go through a flat index of the
  // table's items instead (one read, then the item), kept from then on; a store that only takes
  // writes never makes it. The table still decides the order of write-back.
  struct Slot {
    size_t hash = 0;
    Item* item = nullptr;  // null: empty
  };
  size_t indexFind(const NodeKey& key, size_t hash) const;  // the slot of key, or an empty one
  void indexAdd(size_t slot, size_t hash, Item* item) const;
  void indexRemove(size_t slot) const;
  void buildIndex() const {
    if (index_.empty()) fillIndex();
  }
  void fillIndex() const;

  std::shared_ptr<NodeStore> backend_;
  mutable KnownHash known_;
  mutable std::unordered_map<NodeKey, Entry, KeyHash> entries_;
  // Open addressing with linear probes, a power of two at most three quarters full; empty
  // until built.
  mutable std::vector<Slot> index_;
  // Keys of entries that became clean (read or flushed) since the last evictClean.
  mutable std::vector<NodeKey> readKeys_;
  bool anyDirty_ = false;
};

template <typename Update>
bool BufferedNodeStore::fetchThenPut(const NodeKey& key, Update&& update) {
  auto inserted = findOrCreate(key);
  Entry& entry = *inserted.first;
  if (!entry.loaded) {
    entry.record = backend_->fetchNode(key);
    entry.loaded = true;
  }
  std::shared_ptr<const Record> next = update(static_cast<const Entry&>(entry).record);
  const bool changed = next && next != entry.record;
  if (changed) {
    entry.record = std::move(next);
    entry.dirty = true;
    anyDirty_ = true;
  }
  // A new entry that stays clean is a cached read for evictClean; a dirty one stays anyway.
  if (inserted.second && !entry.dirty) readKeys_.push_back(key);
  return changed;
}

}  // namespace velkor::mobile::graphstore::nodestore
