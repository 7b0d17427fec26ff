// Several node sources read as one, in priority order: the first source that holds a key answers.
#pragma once

#include <vector>

#include "GraphStore/GraphCoreExport.h"
#include "GraphStore/NodeSource.h"

namespace velkor::mobile::graphstore::nodestore {

class GRAPHCORE_EXPORT StackedNodeSource : public NodeSource {
 public:
  // Requires: every source outlives this one.
  explicit StackedNodeSource(std::vector<const NodeSource*> sources);

  int size() const override { return 0; }
  std::shared_ptr<const Record> fetchNode(const NodeKey& key) const override;
  NodeIterator begin() const override { return NodeIterator(); }
  NodeIterator end() const override { return NodeIterator(); }

 private:
  std::vector<const NodeSource*> sources_;
};

}  // namespace velkor::mobile::graphstore::nodestore
