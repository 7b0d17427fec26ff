#include "GraphStore/NodeStore/BufferedNodeStore.h"

#include <jotlog/Logging.h>

#include <exception>

#include "GraphStore/Record.h"
#include "GraphStore/util/KeyHash.h"

namespace velkor::mobile::graphstore::nodestore {

namespace {
constexpr size_t kInitialSlots = 16;
}  // namespace

BufferedNodeStore::Table::Table() : slots_(kInitialSlots), mask_(kInitialSlots - 1) {}

BufferedNodeStore::Table::~Table() { clear(); }

size_t BufferedNodeStore::Table::hashOf(const NodeKey& key) {
  return static_cast<size_t>(util::hashKey(key.primaryKey));
}

// The slot holding `key`, else the empty slot where it would go.
size_t BufferedNodeStore::Table::slotOf(size_t hash, const NodeKey& key) const {
  size_t at = hash & mask_;
  for (;;) {
    const Slot& slot = slots_[at];
    if (slot.node == nullptr || (slot.hash == hash && slot.node->key == key)) return at;
    at = (at + 1) & mask_;
  }
}

BufferedNodeStore::Entry* BufferedNodeStore::Table::find(const NodeKey& key) const {
  Node* node = slots_[slotOf(hashOf(key), key)].node;
  return node == nullptr ? nullptr : &node->entry;
}

std::pair<BufferedNodeStore::Entry*, bool> BufferedNodeStore::Table::findOrCreate(
    const NodeKey& key) {
  const size_t hash = hashOf(key);
  size_t at = slotOf(hash, key);
  if (slots_[at].node != nullptr) return {&slots_[at].node->entry, false};
  // At most half full, so that probes stay short.
  if ((count_ + 1) * 2 > slots_.size()) {
    grow();
    at = slotOf(hash, key);
  }
  slots_[at] = Slot{hash, new Node{key, Entry{}}};
  ++count_;
  return {&slots_[at].node->entry, true};
}

void BufferedNodeStore::Table::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.node == nullptr) continue;
    size_t at = slot.hash & mask_;
    while (slots_[at].node != nullptr) at = (at + 1) & mask_;
    slots_[at] = slot;
  }
}

void BufferedNodeStore::Table::erase(const NodeKey& key) {
  size_t at = slotOf(hashOf(key), key);
  if (slots_[at].node == nullptr) return;
  delete slots_[at].node;
  --count_;
  // Moves back each later slot of the run that may sit in the hole, so no probe stops early.
  size_t hole = at;
  for (size_t next = (hole + 1) & mask_; slots_[next].node != nullptr; next = (next + 1) & mask_) {
    const size_t home = slots_[next].hash & mask_;
    // Whether `home` lies cyclically outside (hole, next]: then the slot may fill the hole.
    const bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
    if (movable) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole] = Slot{};
}

void BufferedNodeStore::Table::clear() {
  for (Slot& slot : slots_) {
    delete slot.node;
    slot = Slot{};
  }
  count_ = 0;
}

BufferedNodeStore::BufferedNodeStore(std::shared_ptr<NodeStore> backend)
    : backend_(std::move(backend)) {}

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
  auto inserted = entries_.findOrCreate(key);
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
    const Entry* entry = entries_.find(key);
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
  Entry& entry = *entries_.findOrCreate(record->nodeKeyValue()).first;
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
  entries_.forEach([&](const NodeKey&, Entry& entry) {
    if (!entry.dirty) return;
    if (release) {
      dirty.push_back(std::move(entry.record));
    } else {
      dirty.push_back(entry.record);
    }
  });
  backend_->putAll(dirty);
  return true;
}

void BufferedNodeStore::flush() {
  if (!writeDirty(false)) return;
  entries_.forEach([&](const NodeKey& key, Entry& entry) {
    if (!entry.dirty) return;
    entry.dirty = false;
    readKeys_.push_back(key);  // now a clean entry like a cached read
  });
  anyDirty_ = false;
}

void BufferedNodeStore::evictClean() {
  // Only reads create clean entries, and every clean entry was dropped at the last call, so the
  // keys read since then are all there is to look at.
  for (const auto& key : readKeys_) {
    const Entry* entry = entries_.find(key);
    if (entry != nullptr && !entry->dirty) entries_.erase(key);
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
