#include "GraphQL/providerdetail/PrimaryKeyMappingNodeStore.h"

#include <utility>

#include "GraphStore/Record.h"

namespace velkor::graphservice_jni::provider::detail {

using mobile::graphstore::NodeIterator;
using mobile::graphstore::NodeKey;
using mobile::graphstore::Record;

PrimaryKeyMappingNodeStore::PrimaryKeyMappingNodeStore(
    std::shared_ptr<mobile::graphstore::NodeStore> inner)
    : inner_(std::move(inner)) {}

PrimaryKeyMappingNodeStore::~PrimaryKeyMappingNodeStore() = default;

void PrimaryKeyMappingNodeStore::remember(const std::shared_ptr<const Record>& record) const {
  if (!record || !record->hasPrimaryKey()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  types_[record->primaryKeyValue()] = record->typeValue();
}

int PrimaryKeyMappingNodeStore::typeForKey(const mobile::graphstore::FancyString& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = types_.find(key);
  return found == types_.end() ? 0 : found->second;
}

int PrimaryKeyMappingNodeStore::size() const { return inner_->size(); }

void PrimaryKeyMappingNodeStore::advise(const std::set<NodeKey>& keys) const {
  inner_->advise(keys);
}

std::shared_ptr<const Record> PrimaryKeyMappingNodeStore::fetchNode(const NodeKey& key) const {
  auto record = inner_->fetchNode(key);
  remember(record);
  return record;
}

NodeIterator PrimaryKeyMappingNodeStore::begin() const { return inner_->begin(); }
NodeIterator PrimaryKeyMappingNodeStore::end() const { return inner_->end(); }

std::shared_ptr<const Record> PrimaryKeyMappingNodeStore::put(
    const std::shared_ptr<const Record>& record) {
  auto kept = inner_->put(record);
  remember(record);
  return kept;
}

void PrimaryKeyMappingNodeStore::putAll(const std::vector<std::shared_ptr<const Record>>& records) {
  inner_->putAll(records);
  for (const auto& record : records) remember(record);
}

void PrimaryKeyMappingNodeStore::clearCache() { inner_->clearCache(); }
void PrimaryKeyMappingNodeStore::maintain() { inner_->maintain(); }

}  // namespace velkor::graphservice_jni::provider::detail
