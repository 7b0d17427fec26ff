/*
 * Supplies the default behavior of record sources, sinks and stores, building the bulk calls from
 * the single-record ones so that an implementation overrides them only to do better.
 */
#include "GraphStore/NodeSource.h"

#include "GraphStore/Record.h"

namespace velkor::mobile::graphstore {

NodeIterator::Impl::~Impl() = default;

bool NodeIterator::operator==(const NodeIterator& other) const {
  // Settles the empty handles first, so equals() is reached only with two positions.
  if (!impl_ || !other.impl_) return !impl_ && !other.impl_;
  return impl_->equals(*other.impl_);
}

NodeSource::~NodeSource() = default;

void NodeSource::advise(const std::set<NodeKey>&) const {}

std::vector<std::shared_ptr<const Record>> NodeSource::fetchNodes(
    const std::set<NodeKey>& keys) const {
  std::vector<std::shared_ptr<const Record>> found;
  // The set's order gives the result its key order; absent keys leave no gap.
  for (const auto& key : keys) {
    if (auto record = fetchNode(key)) found.push_back(std::move(record));
  }
  return found;
}

NodeSink::~NodeSink() = default;

void NodeSink::putAll(const std::vector<std::shared_ptr<const Record>>& records) {
  for (const auto& record : records) put(record);
}

NodeStore::~NodeStore() = default;
void NodeStore::clearCache() {}
void NodeStore::maintain() {}

}  // namespace velkor::mobile::graphstore
