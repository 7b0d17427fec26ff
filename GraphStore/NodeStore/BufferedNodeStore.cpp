#include "GraphStore/NodeStore/BufferedNodeStore.h"

#include <jotlog/Logging.h>

#include <exception>

#include "GraphStore/Record.h"

namespace velkor::mobile::graphstore::nodestore {

namespace {
constexpr size_t kInitialBuckets = 10;
}  // namespace

BufferedNodeStore::BufferedNodeStore(std::shared_ptr<NodeStore> backend)
    : backend_(std::move(backend)), entries_(kInitialBuckets) {
  entries_.max_load_factor(1.0f);
}

BufferedNodeStore::~BufferedNodeStore() {
  try {
    flush();
  } catch (const std::exception& e) {
    LOG(ERROR) << "Exception while flushing buffer: " << e.what();
  } catch (...) {
    LOG(ERROR) << "Unknown exception while flushing buffer.";
  }
}

std::shared_ptr<const Record> BufferedNodeStore::fetchNode(const NodeKey& key) const {
  auto& entry = entries_[key];
  if (!entry.loaded) {
    entry.record = backend_->fetchNode(key);
    entry.loaded = true;
  }
  return entry.record;
}

std::vector<std::shared_ptr<const Record>> BufferedNodeStore::fetchNodes(
    const std::set<NodeKey>& keys) const {
  std::vector<std::shared_ptr<const Record>> found;
  std::set<NodeKey> missing;
  for (const auto& key : keys) {
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.loaded) {
      if (it->second.record) found.push_back(it->second.record);
    } else {
      missing.insert(key);
    }
  }
  if (missing.empty()) return found;

  auto fetched = backend_->fetchNodes(missing);
  for (const auto& record : fetched) {
    if (!record) continue;
    auto& entry = entries_[record->nodeKeyValue()];
    // A buffered write is newer than anything the backend holds.
    if (entry.dirty) continue;
    entry.record = record;
    entry.loaded = true;
    found.push_back(record);
  }
  if (fetched.size() < missing.size()) {
    for (const auto& key : missing) {
      auto& entry = entries_[key];
      if (!entry.loaded) entry.loaded = true;
    }
  }
  return found;
}

std::shared_ptr<const Record> BufferedNodeStore::put(const std::shared_ptr<const Record>& record) {
  if (!record || !record->hasPrimaryKey()) return record;
  auto& entry = entries_[record->nodeKeyValue()];
  if (entry.record != record) {
    entry.record = record;
    entry.loaded = true;
    entry.dirty = true;
    anyDirty_ = true;
  }
  return record;
}

void BufferedNodeStore::flush() {
  if (!anyDirty_) return;
  std::vector<std::shared_ptr<const Record>> dirty;
  for (const auto& item : entries_) {
    if (item.second.dirty) dirty.push_back(item.second.record);
  }
  backend_->putAll(dirty);
  for (auto& item : entries_) item.second.dirty = false;
  anyDirty_ = false;
}

void BufferedNodeStore::evictClean() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.dirty) {
      ++it;
    } else {
      it = entries_.erase(it);
    }
  }
}

void BufferedNodeStore::clearCache() {
  // Writes not yet handed to the backend would otherwise be lost.
  flush();
  entries_.clear();
  backend_->clearCache();
}

}  // namespace velkor::mobile::graphstore::nodestore
