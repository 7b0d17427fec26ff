#include "GraphStore/NodeStore/BufferedNodeStore.h"

#include <jotlog/Logging.h>

#include <exception>

#include "GraphStore/Record.h"
#include "GraphStore/util/KeyHash.h"

namespace velkor::mobile::graphstore::nodestore {

namespace {
constexpr size_t kInitialBuckets = 10;
constexpr size_t kInitialSlots = 16;  // a power of two

size_t hashOf(const NodeKey& key) { return util::hashKey(key.primaryKey); }
}  // namespace

BufferedNodeStore::BufferedNodeStore(std::shared_ptr<NodeStore> backend)
    : backend_(std::move(backend)),
      entries_(kInitialBuckets),
      index_(kInitialSlots) {
  entries_.max_load_factor(1.0f);
}

size_t BufferedNodeStore::probe(const NodeKey& key, size_t hash) const {
  const size_t mask = index_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const IndexSlot& slot = index_[i];
    if (slot.node == nullptr || (slot.hash == hash && slot.node->first == key)) return i;
  }
}

void BufferedNodeStore::resizeIndex(size_t slots) const {
  std::vector<IndexSlot> grown(slots);
  const size_t mask = grown.size() - 1;
  for (const IndexSlot& slot : index_) {
    if (slot.node == nullptr) continue;
    size_t i = slot.hash & mask;
    while (grown[i].node != nullptr) i = (i + 1) & mask;
    grown[i] = slot;
  }
  index_.swap(grown);
}

void BufferedNodeStore::unindex(size_t slot) const {
  // Backward-shift deletion: later slots of the run move up unless their home lies after the gap.
  const size_t mask = index_.size() - 1;
  size_t gap = slot;
  for (size_t i = (slot + 1) & mask; index_[i].node != nullptr; i = (i + 1) & mask) {
    const size_t home = index_[i].hash & mask;
    const bool stays = gap <= i ? (gap < home && home <= i) : (gap < home || home <= i);
    if (!stays) {
      index_[gap] = index_[i];
      gap = i;
    }
  }
  index_[gap] = IndexSlot();
}

BufferedNodeStore::Entry* BufferedNodeStore::findEntry(const NodeKey& key) const {
  Node* node = index_[probe(key, hashOf(key))].node;
  return node == nullptr ? nullptr : &node->second;
}

std::pair<BufferedNodeStore::Entry*, bool> BufferedNodeStore::findOrCreate(
    const NodeKey& key) const {
  const size_t hash = hashOf(key);
  size_t slot = probe(key, hash);
  if (Node* node = index_[slot].node) return {&node->second, false};
  // Grown first, so that a failure leaves table and index agreeing. At most half full.
  if ((entries_.size() + 1) * 2 > index_.size()) {
    resizeIndex(index_.size() * 2);
    slot = probe(key, hash);
  }
  Node* node = &*entries_.try_emplace(key).first;
  index_[slot] = IndexSlot{hash, node};
  return {&node->second, true};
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
    const size_t slot = probe(key, hashOf(key));
    Node* node = index_[slot].node;
    if (node == nullptr || node->second.dirty) continue;
    unindex(slot);
    entries_.erase(key);
  }
  readKeys_.clear();
}

void BufferedNodeStore::clearCache() {
  // Writes not yet handed to the backend would otherwise be lost.
  flush();
  entries_.clear();
  index_.assign(kInitialSlots, IndexSlot());
  readKeys_.clear();
  backend_->clearCache();
}

}  // namespace velkor::mobile::graphstore::nodestore
