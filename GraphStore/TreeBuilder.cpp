/*
 * Fills a record, a node set and a shape side by side, so that each field added is stored,
 * resolvable and visible in the tree that moveResult() wraps around them. Nested trees hand over
 * the nodes of their source as well as their root record, because a keyed record is stored in its
 * parent as a key alone.
 */
#include "GraphStore/TreeBuilder.h"

#include "GraphStore/Exception.h"
#include "GraphStore/TreeShapeUtil.h"

namespace velkor::mobile::graphstore {

TreeBuilder::TreeBuilder(const ClassMetadata* metadata)
    : record_(std::make_shared<Record>(metadata)) {}

void TreeBuilder::setTree(const std::string& name, const std::shared_ptr<Tree>& tree) {
  auto* proxy = static_cast<RecordProxy*>(record_->fieldByChar(name, 'r'));
  if (!tree) {
    shapeBuilder_.add(TreeShapeUtil::makeInlineField(TreeShapeUtil::InlineField(name)));
    proxy->setIsSet(true);
    proxy->setNull();
    return;
  }
  shapeBuilder_.add(
      TreeShapeUtil::makeInlineField(TreeShapeUtil::InlineField(name, tree->shape())));
  if (tree->source()) nodes_.merge(*tree->source());
  proxy->storeRecord(tree->record(), &nodes_);
}

void TreeBuilder::setTreeList(const std::string& name) {
  shapeBuilder_.add(TreeShapeUtil::makeInlineField(TreeShapeUtil::InlineField(name)));
  auto* proxy = record_->fieldByChar(name, 'v');
  proxy->setIsSet(true);
  proxy->setNull();
}

void TreeBuilder::setTreeList(const std::string& name, std::vector<std::shared_ptr<Tree>>&& trees) {
  auto* proxy = static_cast<RecordVectorProxy*>(record_->fieldByChar(name, 'v'));
  std::vector<std::shared_ptr<TreeShape::Resolver>> resolvers;
  std::vector<std::shared_ptr<const Record>> records;
  resolvers.reserve(trees.size());
  records.reserve(trees.size());
  for (const auto& tree : trees) {
    // Null trees are left out of the shapes and the records alike; if none remains, the field is
    // an empty list, not a null one.
    if (!tree) continue;
    resolvers.push_back(
        TreeShapeUtil::makeInlineField(TreeShapeUtil::InlineField(name, tree->shape())));
    if (tree->source()) nodes_.merge(*tree->source());
    records.push_back(tree->record());
  }
  // One field serves the whole list, so its nested shape is the union of what the single trees
  // show.
  shapeBuilder_.add(TreeShapeUtil::asField(TreeShapeUtil::merge(resolvers), name));
  proxy->storeRecords(std::move(records), &nodes_);
}

std::shared_ptr<Tree> TreeBuilder::moveResult() {
  if (!record_) throw Exception("tree builder already used");
  std::shared_ptr<const Record> record = std::move(record_);
  // The root goes in before the snapshot is taken, so that the snapshot holds it too, and the tree
  // is rooted at the record put() hands back.
  if (record->hasPrimaryKey()) record = nodes_.put(record);
  auto snapshot = nodes_.snapshot();
  return std::make_shared<Tree>(record, snapshot, shapeBuilder_.build());
}

}  // namespace velkor::mobile::graphstore
