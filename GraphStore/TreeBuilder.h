// Builds a new tree field by field: the root record, the records of nested trees and the shape
// of the fields added so far. To set a scalar field, add makeInlineField(InlineField(name)) to
// shapeBuilder() and set record()->fieldByChar(name, code).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "GraphStore/GraphCoreExport.h"
#include "GraphStore/NodeStore/NodeSourceBuilder.h"
#include "GraphStore/Record.h"
#include "GraphStore/Tree.h"
#include "GraphStore/TreeShape.h"

namespace velkor::mobile::graphstore {

class GRAPHCORE_EXPORT TreeBuilder {
 public:
  // Requires: `metadata` outlives the trees built.
  explicit TreeBuilder(const ClassMetadata* metadata);

  const std::shared_ptr<Record>& record() { return record_; }
  nodestore::MergingNodeSourceBuilder& nodes() { return nodes_; }
  TreeShapeBuilder& shapeBuilder() { return shapeBuilder_; }

  // A nested tree under `name`; a null tree sets the field to null.
  void setTree(const std::string& name, const std::shared_ptr<Tree>& tree);
  // A null list under `name`.
  void setTreeList(const std::string& name);
  void setTreeList(const std::string& name, std::vector<std::shared_ptr<Tree>>&& trees);

  // The tree built. The builder is empty afterwards and is not reused.
  std::shared_ptr<Tree> moveResult();

 private:
  std::shared_ptr<Record> record_;
  nodestore::MergingNodeSourceBuilder nodes_;
  TreeShapeBuilder shapeBuilder_;
};

}  // namespace velkor::mobile::graphstore
