// Builders that collect keyed records in key order and freeze them into immutable snapshots. The
// three builders differ in how a record meets one already held under its key.
#pragma once

#include <map>
#include <memory>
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

// True when the two sources hold a record under a common key. Iterates the smaller source.
GRAPHCORE_EXPORT bool sharesAnyKey(const NodeSource& a, const NodeSource& b);

}  // namespace velkor::mobile::graphstore::nodestore
