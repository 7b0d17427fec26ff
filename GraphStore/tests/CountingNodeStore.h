// An in-memory backend node store that counts every read and write it is asked for, and can be
// told to fail writes.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "GraphStore/NodeSource.h"
#include "GraphStore/Record.h"

namespace graphtest {

// Keeps records in a map by key. Reads are const, so their counters are mutable. Tests compare the
// public counters directly; seed and stored go around them to set up and inspect the contents.
class CountingNodeStore : public velkor::mobile::graphstore::NodeStore {
 public:
  using Key = velkor::mobile::graphstore::NodeKey;
  using RecordPtr = std::shared_ptr<const velkor::mobile::graphstore::Record>;

  int size() const override { return static_cast<int>(records_.size()); }
  RecordPtr fetchNode(const Key& key) const override {
    // Counted before the search, so a miss counts too.
    ++fetches;
    ++fetchesOf[key];
    auto it = records_.find(key);
    return it == records_.end() ? nullptr : it->second;
  }
  std::vector<RecordPtr> fetchNodes(const std::set<Key>& keys) const override {
    // One call adds one here and one per key in fetchesOf, while `fetches` stays as it is. Missing
    // keys are left out of the result: asking for two keys with one stored returns one record.
    ++batchFetches;
    std::vector<RecordPtr> found;
    for (const auto& key : keys) {
      ++fetchesOf[key];
      auto it = records_.find(key);
      if (it != records_.end()) found.push_back(it->second);
    }
    return found;
  }
  velkor::mobile::graphstore::NodeIterator begin() const override { return {}; }
  velkor::mobile::graphstore::NodeIterator end() const override { return {}; }
  RecordPtr put(const RecordPtr& record) override {
    ++puts;
    records_[record->nodeKeyValue()] = record;
    return record;
  }
  void putAll(const std::vector<RecordPtr>& records) override {
    // Thrown before any counter or record changes, so a failed batch leaves no trace in the store.
    if (failWrites) throw std::runtime_error("disk full");
    ++putAlls;
    written += static_cast<int>(records.size());
    lastPutAll = records;
    for (const auto& record : records) records_[record->nodeKeyValue()] = record;
  }
  // Only counted; the records stay.
  void clearCache() override { ++clears; }

  // Seeds a record without counting it.
  void seed(const RecordPtr& record) { records_[record->nodeKeyValue()] = record; }
  RecordPtr stored(const Key& key) const {
    auto it = records_.find(key);
    return it == records_.end() ? nullptr : it->second;
  }

  mutable int fetches = 0;
  mutable int batchFetches = 0;
  mutable std::map<Key, int> fetchesOf;
  int puts = 0;
  int putAlls = 0;
  int written = 0;
  std::vector<RecordPtr> lastPutAll;
  int clears = 0;
  bool failWrites = false;

 private:
  std::map<Key, RecordPtr> records_;
};

}  // namespace graphtest
