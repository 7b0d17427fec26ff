// Builders that collect keyed records in key order and freeze them into immutable snapshots. The
// three builders differ in how a record meets one already held under its key.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "GraphStore/GraphCoreExport.h"
#include "GraphStore/NodeSource.h"

namespace velkor::mobile::graphstore::nodestore {

class GRAPHCORE_EXPORT NodeSourceBuilderBase : public NodeStore {
 public:
  ~NodeSourceBuilderBase() override;

  int size() const override { return static_cast<int>(records_.size()); }
  std::shared_ptr<const Record> fetchNode(const NodeKey& key) const override;
  // Builders are read by key or through snapshot().
  NodeIterator begin() const override { return NodeIterator(); }
  NodeIterator end() const override { return NodeIterator(); }

  // Stores `record` under its key, merged into a record already there; returns the record kept.
  virtual std::shared_ptr<const Record> mergeRecord(const std::shared_ptr<const Record>& record);
  // mergeRecord of every record `source` iterates.
  void merge(const NodeSource& source);
  // The current records, frozen.
  std::shared_ptr<const NodeSource> snapshot() const;

  // An immutable source over `records` sorted by key; equal keys are kept.
  static std::shared_ptr<const NodeSource> make(std::vector<std::shared_ptr<const Record>> records);
  // What a NodeSourceBuilder given these records in turn would snapshot (the last record of each
  // key stays), from records paired with their keys; cheapest when they come in key order.
  static std::shared_ptr<const NodeSource> makeLastWins(
      std::vector<std::pair<NodeKey, std::shared_ptr<const Record>>> keyed);

 protected:
  using Combine = std::shared_ptr<const Record> (*)(const std::shared_ptr<const Record>&,
                                                    const std::shared_ptr<const Record>&);
  std::shared_ptr<const Record> storeWith(const std::shared_ptr<const Record>& record,
                                          Combine combine);

  std::map<NodeKey, std::shared_ptr<const Record>> records_;
};

// put replaces the held record.
class GRAPHCORE_EXPORT NodeSourceBuilder : public NodeSourceBuilderBase {
 public:
  std::shared_ptr<const Record> put(const std::shared_ptr<const Record>& record) override;
};

// put merges into the held record.
class GRAPHCORE_EXPORT MergingNodeSourceBuilder : public NodeSourceBuilderBase {
 public:
  std::shared_ptr<const Record> put(const std::shared_ptr<const Record>& record) override;
};

// put merges into the held record, record lists additively.
class GRAPHCORE_EXPORT AdditiveMergingNodeSourceBuilder : public NodeSourceBuilderBase {
 public:
  std::shared_ptr<const Record> mergeRecord(const std::shared_ptr<const Record>& record) override;
  std::shared_ptr<const Record> put(const std::shared_ptr<const Record>& record) override;
};

// A NodeSourceBuilder (put replaces the held record) for the store's shape walks, which put and
// ask for every record they reach: the records sit in a hash table under views of their own keys
// (held records never change) and are sorted once, when frozen.
class GRAPHCORE_EXPORT HashedNodeSourceBuilder : public NodeStore {
 public:
  HashedNodeSourceBuilder();
  ~HashedNodeSourceBuilder() override;
  HashedNodeSourceBuilder(const HashedNodeSourceBuilder&) = delete;
  HashedNodeSourceBuilder& operator=(const HashedNodeSourceBuilder&) = delete;

  int size() const override { return static_cast<int>(held_.size()); }
  std::shared_ptr<const Record> fetchNode(const NodeKey& key) const override;
  NodeIterator begin() const override { return NodeIterator(); }
  NodeIterator end() const override { return NodeIterator(); }
  std::shared_ptr<const Record> put(const std::shared_ptr<const Record>& record) override;

  // Where a key is held, or would go; good until the builder next changes.
  struct Position {
    size_t slot;
    size_t hash;
    bool found;
  };
  Position locate(int32_t typeValue, std::string_view primaryKey) const;
  // The same for a caller that has util::hashKey(primaryKey) at hand.
  Position locate(int32_t typeValue, std::string_view primaryKey, size_t primaryKeyHash) const;
  // Stores a record under the key located (not found), `primaryKey` viewing the record's own key.
  void addAt(const Position& position, std::string_view primaryKey,
             const std::shared_ptr<const Record>& record);
  // Puts a keyed record whose key is not held yet; false (nothing stored) when it is held.
  bool add(const std::shared_ptr<const Record>& record);
  // What snapshot() of a NodeSourceBuilder with these records gives; the builder is left empty.
  std::shared_ptr<const NodeSource> takeSnapshot();

 private:
  struct Held {
    int32_t typeValue;
    std::string_view primaryKey;  // the record's own key
    size_t hash;
    uint64_t prefix;  // of the key, for sorting
    std::shared_ptr<const Record> record;
  };
  static size_t hashOf(int32_t typeValue, size_t primaryKeyHash);
  // The slot holding the key, or the empty slot where it would go.
  size_t probe(int32_t typeValue, std::string_view primaryKey, size_t hash) const;
  void insert(size_t slot, Held held);
  void grow();

  std::vector<Held> held_;
  // Open addressing over held_: index + 1 (0: empty) and the hash's upper half.
  struct Slot {
    uint32_t index = 0;
    uint32_t tag = 0;
  };
  std::vector<Slot> slots_;
};

// True when the two sources hold a record under a common key. Iterates the smaller source.
GRAPHCORE_EXPORT bool sharesAnyKey(const NodeSource& a, const NodeSource& b);

}  // namespace velkor::mobile::graphstore::nodestore
