// The store that keeps nothing: every read misses and every write is dropped. One per process.
#pragma once

#include <memory>

#include "GraphStore/GraphCoreExport.h"
#include "GraphStore/NodeSource.h"

namespace velkor::mobile::graphstore::nodestore {

class GRAPHCORE_EXPORT EmptyNodeStore : public NodeStore {
 public:
  static std::shared_ptr<EmptyNodeStore> instance();

  int size() const override { return 0; }
  std::shared_ptr<const Record> fetchNode(const NodeKey&) const override { return nullptr; }
  NodeIterator begin() const override;
  NodeIterator end() const override;
  // Keeps nothing; returns `record`.
  std::shared_ptr<const Record> put(const std::shared_ptr<const Record>& record) override {
    return record;
  }
  void clearCache() override {}
  void maintain() override {}
};

}  // namespace velkor::mobile::graphstore::nodestore
