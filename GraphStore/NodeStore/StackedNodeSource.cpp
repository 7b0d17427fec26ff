/*
 * Asks the sources in list order and stops at the first non-null record; an empty list, or a miss
 * everywhere, gives null.
 */
#include "GraphStore/NodeStore/StackedNodeSource.h"

namespace velkor::mobile::graphstore::nodestore {

StackedNodeSource::StackedNodeSource(std::vector<const NodeSource*> sources)
    : sources_(std::move(sources)) {}

std::shared_ptr<const Record> StackedNodeSource::fetchNode(const NodeKey& key) const {
  for (const auto* source : sources_) {
    if (auto record = source->fetchNode(key)) return record;
  }
  return nullptr;
}

}  // namespace velkor::mobile::graphstore::nodestore
