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

  // Walks an old and a new version of one record (either may be null).
  bool walk(const std::shared_ptr<const Record>& oldRecord,
            const std::shared_ptr<const Record>& newRecord);

  // The record of `key` on the new or the old side, lent by the side when it can, else held in
  // `holder`.
  const std::shared_ptr<const Record>& fetchNew(const NodeKey& key,
                                                std::shared_ptr<const Record>& holder) const;
  const std::shared_ptr<const Record>& fetchOld(const NodeKey& key,
                                                std::shared_ptr<const Record>& holder) const;

  // A hint that the new side's records of these references will be fetched soon.
  void prefetchNew(const std::vector<RecordReference>& references) const;

  bool complete() const { return complete_; }
  const NodeSource& oldSide() const { return oldSide_; }
  const NodeSource& newSide() const { return newSide_; }

 private:
  // A sub-walk of a field of a shape the caller holds.
  ChangeWalk(const ChangeWalk& parent, TreeShape::Resolver* resolver);

  void markIncomplete();

  nodestore::HashedNodeSourceBuilder& target_;
  std::shared_ptr<TreeShape::Resolver> ownedResolver_;
  TreeShape::Resolver* resolver_;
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
