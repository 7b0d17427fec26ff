/*
 * Provides a shared store without records, whose iterators compare equal at once, so a loop from
 * begin() to end() never runs its body.
 */
#include "GraphStore/NodeStore/EmptyNodeStore.h"

namespace velkor::mobile::graphstore::nodestore {

namespace {

class EmptyIterator : public NodeIterator::Impl {
 public:
  bool equals(const Impl&) const override { return true; }
  std::shared_ptr<const Record> current() const override { return nullptr; }
  void advance() override {}
};

}  // namespace

std::shared_ptr<EmptyNodeStore> EmptyNodeStore::instance() {
  // The pointer is never deleted, so the instance outlasts static destruction and other static
  // objects can still use it then.
  static const auto* const kInstance =
      new std::shared_ptr<EmptyNodeStore>(std::make_shared<EmptyNodeStore>());
  return *kInstance;
}

NodeIterator EmptyNodeStore::begin() const {
  return NodeIterator(std::make_shared<EmptyIterator>());
}

NodeIterator EmptyNodeStore::end() const { return NodeIterator(std::make_shared<EmptyIterator>()); }

}  // namespace velkor::mobile::graphstore::nodestore
