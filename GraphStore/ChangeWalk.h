// The shape walk of the graph store: compares an old and a new version of a fragment along a
// tree shape, reports whether anything the shape reaches changed, and copies the new-side data
// into a target store. Reference proxies drive the recursion into the records they reach.
#pragma once

#include <memory>
#include <vector>

#include "GraphStore/GraphCoreExport.h"
#include "GraphStore/NodeSource.h"
#include "GraphStore/TreeShape.h"
#include "GraphStore/TypeProxy.h"

namespace velkor::mobile::graphstore {

namespace nodestore {
class BufferedNodeStore;
class HashedNodeSourceBuilder;
}  // namespace nodestore

class GRAPHCORE_EXPORT ChangeWalk {
 public:
  // A strict walk throws IncompleteFragmentException when it finds the fragment incomplete.
  ChangeWalk(nodestore::HashedNodeSourceBuilder& target,
             std::shared_ptr<TreeShape::Resolver> resolver, const NodeSource& newSide,
             const NodeSource& oldSide, bool strict);

  // A reference's new-side record, read ahead of its walk by lendNew.
  struct Lent {
    // Null: not read ahead; fetchNew it at its turn.
    const std::shared_ptr<const Record>* record = nullptr;
    // The key it was lent under and util::hashKey of its primary key; null for an inline record.
    const NodeKey* key = nullptr;
    size_t keyHash = 0;
  };
  static constexpr size_t kLendBatch = 16;

  // Walks an old and a new version of one record (either may be null); `lent`, when given, is
  // what lendNew gave for the new one (which was fetched when it gave none).
  bool walk(const std::shared_ptr<const Record>& oldRecord,
            const std::shared_ptr<const Record>& newRecord, const Lent* lent = nullptr);

  // The record of `key` on the new or the old side, lent by the side when it can, else held in
  // `holder`.
  const std::shared_ptr<const Record>& fetchNew(const NodeKey& key,
                                                std::shared_ptr<const Record>& holder) const;
  const std::shared_ptr<const Record>& fetchOld(const NodeKey& key,
                                                std::shared_ptr<const Record>& holder) const;

  // The new side's records of `count` (at most kLendBatch) references about to be walked, read
  // together when the new side is the store's buffer, so that their memory reads overlap: what
  // fetchNew would give, or no record where fetchNew has to read further. Changes nothing; what
  // it lends stays good for the walk, which neither drops nor rewrites the buffer's entries.
  void lendNew(const RecordReference* references, size_t count, Lent* lent) const;

  bool complete() const { return complete_; }
  const NodeSource& oldSide() const { return oldSide_; }
  const NodeSource& newSide() const { return newSide_; }

 private:
  // A sub-walk of a field of a shape the caller holds.
  ChangeWalk(const ChangeWalk& parent, TreeShape::Resolver* resolver);

  void markIncomplete();
  // Adds the new record to the target unless it is there; `lent` may name its hash.
  void addNew(const std::shared_ptr<const Record>& newRecord, const Lent* lent);
  bool walkFields(const std::shared_ptr<const Record>& oldRecord,
                  const std::shared_ptr<const Record>& newRecord);
  // resolver_'s shape for records of that class, asked once per walk: a resolver answers alike
  // for a type name, and some lock or allocate on every ask. Null when it gives none; held by
  // the walk, or by `holder` when the walk keeps no more shapes.
  TreeShape* shapeFor(const Record& record, std::shared_ptr<TreeShape>& holder);

  struct ResolvedShape {
    TreeShape::Resolver* resolver;
    const char* typeName;  // the class's own, compared by address
    std::shared_ptr<TreeShape> shape;
  };

  nodestore::HashedNodeSourceBuilder& target_;
  std::shared_ptr<TreeShape::Resolver> ownedResolver_;
  TreeShape::Resolver* resolver_;
  // The shapes the whole walk resolved; sub-walks use their root's.
  std::vector<ResolvedShape> ownedResolved_;
  std::vector<ResolvedShape>* resolved_;
  const NodeSource& newSide_;
  const NodeSource& oldSide_;
  // The new side when it is the store's buffer, which lends its records.
  const nodestore::BufferedNodeStore* newBuffer_;
  // The old side holds nothing (the empty store of a first lookup).
  bool oldEmpty_;
  bool strict_;
  bool complete_ = true;
};

}  // namespace velkor::mobile::graphstore
