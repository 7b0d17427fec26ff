// Walks a list-of-references field of a tree and pairs each record it reaches with the nested
// shape for the record's type; and lists every keyed record that a shape reaches from a root.
#pragma once

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "GraphStore/GraphCoreExport.h"
#include "GraphStore/NodeSource.h"
#include "GraphStore/TreeShape.h"
#include "GraphStore/TypeProxy.h"

namespace velkor::mobile::graphstore::util {

class GRAPHCORE_EXPORT RecordsExtractor {
 public:
  using Pair = std::pair<std::shared_ptr<const Record>, std::shared_ptr<TreeShape>>;

  // Requires: `list` and `source` outlive the extractor.
  RecordsExtractor(const RecordVectorSourceProxy* list, const NodeSource& source,
                   std::shared_ptr<TreeShape::Field> shapeField);

  size_t count() const { return count_; }
  // The next record that resolves, with its shape (null when the resolver gives none); null when
  // the entries are exhausted.
  std::unique_ptr<Pair> next();

 private:
  const RecordVectorSourceProxy* list_;
  const NodeSource& source_;
  std::shared_ptr<TreeShape::Field> shapeField_;
  size_t count_;
  size_t next_ = 0;
  // By the identity of the class's type-name string.
  std::unordered_map<const char*, std::shared_ptr<TreeShape>> shapes_;
};

// Every keyed record the shape reaches from `root`, each with the merge of the shapes it was met
// with. Ordered by record identity.
GRAPHCORE_EXPORT std::vector<std::pair<std::shared_ptr<const Record>, std::shared_ptr<TreeShape>>>
extractRecordsAndSubfragments(const std::shared_ptr<const Record>& root,
                              const std::shared_ptr<TreeShape>& shape, const NodeSource& source);

}  // namespace velkor::mobile::graphstore::util
