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

BufferedNodeStore::Entry* BufferedNodeStore::findEntry(const NodeKey& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

std::pair<BufferedNodeStore::Entry*, bool> BufferedNodeStore::findOrCreate(
    const NodeKey& key) const {
  auto inserted = entries_.try_emplace(key);
  return {&inserted.first->second, inserted.second};
}

BufferedNodeStore::~BufferedNodeStore() {
  try {
    writeDirty(true);
  } catch (const std::exception& e) {
    LOG(ERROR) << "Exception while flushing buffer: " << e.what();
  } catch (...) {
    LOG(ERROR) << "Unknown exception while flushing buffer.";
  }
}

BufferedNodeStore::Entry& BufferedNodeStore::readEntry(const NodeKey& key) const {
  auto inserted = findOrCreate(key);
  if (inserted.second) readKeys_.push_back(key);
  return *inserted.first;
}

std::shared_ptr<const Record> BufferedNodeStore::fetchNode(const NodeKey& key) const {
  return lend(key);
}

const std::shared_ptr<const Record>& BufferedNodeStore::lend(const NodeKey& key) const {
  auto& entry = readEntry(key);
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
    const Entry* entry = findEntry(key);
    if (entry != nullptr && entry->loaded) {
      if (entry->record) found.push_back(entry->record);
    } else {
      missing.insert(key);
    }
  }
  if (missing.empty()) return found;

  auto fetched = backend_->fetchNodes(missing);
  for (const auto& record : fetched) {
    if (!record) continue;
    auto& entry = readEntry(record->nodeKeyValue());
    entry.record = record;
    entry.loaded = true;
    found.push_back(record);
  }
  if (fetched.size() < missing.size()) {
    for (const auto& key : missing) {
      auto& entry = readEntry(key);
      if (!entry.loaded) entry.loaded = true;
    }
  }
  return found;
}

std::shared_ptr<const Record> BufferedNodeStore::put(const std::shared_ptr<const Record>& record) {
  if (!record || !record->hasPrimaryKey()) return record;
  Entry& entry = *findOrCreate(record->nodeKeyValue()).first;
  if (entry.record != record) {
    entry.record = record;
    entry.loaded = true;
    entry.dirty = true;
    anyDirty_ = true;
  }
  return record;
}

bool BufferedNodeStore::writeDirty(bool release) {
  if (!anyDirty_) return false;
  std::vector<std::shared_ptr<const Record>> dirty;
  for (auto& item : entries_) {
    if (!item.second.dirty) continue;
    if (release) {
      dirty.push_back(std::move(item.second.record));
    } else {
      dirty.push_back(item.second.record);
    }
  }
  backend_->putAll(dirty);
  return true;
}

void BufferedNodeStore::flush() {
  if (!writeDirty(false)) return;
  for (auto& item : entries_) {
    if (!item.second.dirty) continue;
    item.second.dirty = false;
    readKeys_.push_back(item.first);  // now a clean entry like a cached read
  }
  anyDirty_ = false;
}

void BufferedNodeStore::evictClean() {
  // Only reads create clean entries, and every clean entry was dropped at the last call, so the
  // keys read since then are all there is to look at.
  for (const auto& key : readKeys_) {
    auto it = entries_.find(key);
    if (it != entries_.end() && !it->second.dirty) entries_.erase(it);
  }
  readKeys_.clear();
}

void BufferedNodeStore::clearCache() {
  // Writes not yet handed to the backend would otherwise be lost.
  flush();
  entries_.clear();
  readKeys_.clear();
  backend_->clearCache();
}

}  // namespace velkor::mobile::graphstore::nodestore
