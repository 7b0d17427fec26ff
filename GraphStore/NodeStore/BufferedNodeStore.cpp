/*
 * Keeps an entry per key that is unloaded, loaded (a null record is a remembered miss) or dirty,
 * and asks the backend only for keys not loaded. Entries live in a hash table; lend() and
 * lendAll() add a flat index of pointers to its items, which stay valid because a rehash does not
 * move the table's elements. Once the index exists, insertions and erasures must update both.
 * Writes stay dirty until flush() makes them clean entries, and evictClean() finds clean entries
 * through readKeys_ instead of walking the table.
 */
#include "GraphStore/NodeStore/BufferedNodeStore.h"

#include <algorithm>
#include <exception>

#include <jotlog/Logging.h>

#include "GraphStore/Record.h"

namespace velkor::mobile::graphstore::nodestore {

namespace {
constexpr size_t kInitialBuckets = 10;
constexpr size_t kInitialSlots = 32;
}  // namespace

// The hasher keeps the address of known_, so known_ must be declared before entries_ and the store
// must stay where it was built.
BufferedNodeStore::BufferedNodeStore(std::shared_ptr<NodeStore> backend)
    : backend_(std::move(backend)), entries_(kInitialBuckets, KeyHash{&known_}) {
  entries_.max_load_factor(1.0f);
}

// Needs a built index, since a size of 0 would wrap the mask. The search ends because at least a
// quarter of the slots are empty. Comparing hashes first avoids reading items that cannot match.
size_t BufferedNodeStore::indexFind(const NodeKey& key, size_t hash) const {
  const size_t mask = index_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = index_[i];
    if (slot.item == nullptr) return i;
    if (slot.hash == hash && slot.item->first == key) return i;
  }
}

void BufferedNodeStore::indexAdd(size_t slot, size_t hash, Item* item) const {
  index_[slot] = Slot{hash, item};
  // entries_ already counts the new item: in 32 slots the 24th fits (96 <= 96), while the 25th
  // doubles the index to 64.
  if (entries_.size() * 4 <= index_.size() * 3) return;
  std::vector<Slot> old(index_.size() * 2);
  old.swap(index_);
  const size_t mask = index_.size() - 1;
  for (const Slot& moved : old) {
    if (moved.item == nullptr) continue;
    // The keys are known to be distinct, so the stored hash and the first free slot are enough; no
    // item is read.
    size_t i = moved.hash & mask;
    while (index_[i].item != nullptr) i = (i + 1) & mask;
    index_[i] = moved;
  }
}

void BufferedNodeStore::indexRemove(size_t slot) const {
  // Moves later items of the probe run back so that no search stops early at the hole.
  const size_t mask = index_.size() - 1;
  size_t hole = slot;
  for (size_t i = (slot + 1) & mask; index_[i].item != nullptr; i = (i + 1) & mask) {
    // With the hole at 5 and an item at 6, home 6 gives 0 < 1 and the item stays; home 5 gives 1 <
    // 1, so it moves to 5 and 6 becomes the hole. Masking keeps the distances right when a run
    // wraps past the last slot.
    const size_t home = index_[i].hash & mask;
    // Stays when its home lies cyclically within (hole, i].
    if (((i - home) & mask) < ((i - hole) & mask)) continue;
    index_[hole] = index_[i];
    hole = i;
  }
  index_[hole] = Slot();
}

void BufferedNodeStore::fillIndex() const {
  // The size is settled before filling, so that indexFind meets an empty slot: 25 entries take 64
  // slots.
  size_t slots = kInitialSlots;
  while (entries_.size() * 4 > slots * 3) slots *= 2;
  index_.assign(slots, Slot());
  for (auto& item : entries_) {
    const size_t hash = hashOf(item.first);
    index_[indexFind(item.first, hash)] = Slot{hash, &item};
  }
}

void BufferedNodeStore::lendAll(const NodeKey* const* keys, size_t count,
                                const std::shared_ptr<const Record>** records,
                                size_t* hashes) const {
  buildIndex();
  constexpr size_t kBatch = 16;
  const size_t mask = index_.size() - 1;
  // 40 keys run as batches of 16, 16 and 8. Each step has its own pass, so reads for the whole
  // batch are requested before the first is needed; merging the passes would wait on each key in
  // turn.
  for (size_t start = 0; start < count; start += kBatch) {
    const size_t n = std::min(kBatch, count - start);
    const NodeKey* const* batchKeys = keys + start;
    size_t* batchHashes = hashes + start;
    const std::shared_ptr<const Record>** lent = records + start;
    for (size_t i = 0; i < n; ++i) {
      batchHashes[i] = hashOf(*batchKeys[i]);
      __builtin_prefetch(&index_[batchHashes[i] & mask]);
    }
    // The first item of a matching hash is almost always the one; its key is checked below,
    // once the reads of all the items are under way.
    Item* items[kBatch];
    for (size_t i = 0; i < n; ++i) {
      items[i] = nullptr;
      for (size_t at = batchHashes[i] & mask; index_[at].item != nullptr; at = (at + 1) & mask) {
        if (index_[at].hash != batchHashes[i]) continue;
        items[i] = index_[at].item;
        __builtin_prefetch(items[i]);
        break;
      }
    }
    for (size_t i = 0; i < n; ++i) {
      Item* item = items[i];
      // Keys {1, "a"} and {2, "a"} share a hash, since the type value is not hashed, so the first
      // match may be the other class's record. The full search then decides.
      if (item != nullptr && item->first != *batchKeys[i]) {
        item = index_[indexFind(*batchKeys[i], batchHashes[i])].item;
      }
      // A null here sends the caller to lend(); a pointer to a null record is a miss already
      // known.
      lent[i] = item != nullptr && item->second.loaded ? &item->second.record : nullptr;
      if (lent[i] != nullptr && *lent[i]) __builtin_prefetch(lent[i]->get());
    }
    for (size_t i = 0; i < n; ++i) {
      if (lent[i] != nullptr && *lent[i]) (*lent[i])->prefetchFields();
    }
    for (size_t i = 0; i < n; ++i) {
      if (lent[i] != nullptr && *lent[i]) (*lent[i])->prefetchFieldValues();
    }
  }
}

BufferedNodeStore::Entry* BufferedNodeStore::findEntry(const NodeKey& key) const {
  if (index_.empty()) {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  Item* item = index_[indexFind(key, hashOf(key))].item;
  return item == nullptr ? nullptr : &item->second;
}

std::pair<BufferedNodeStore::Entry*, bool> BufferedNodeStore::findOrCreate(
    const NodeKey& key) const {
  if (index_.empty()) {
    auto inserted = entries_.try_emplace(key);
    return {&inserted.first->second, inserted.second};
  }
  const size_t hash = hashOf(key);
  const size_t slot = indexFind(key, hash);
  if (Item* item = index_[slot].item) return {&item->second, false};
  struct Forget {
    KnownHash& known;
    ~Forget() { known.key = nullptr; }  // also when the insertion throws
  };
  // The hasher recognizes the key by its address, so this must be cleared after the insertion: a
  // different key at the same address would get the wrong hash.
  known_ = KnownHash{&key, hash};
  std::pair<std::unordered_map<NodeKey, Entry, KeyHash>::iterator, bool> inserted;
  {
    Forget forget{known_};
    inserted = entries_.try_emplace(key);
  }
  // The slot is still right, because the insertion changed only the table.
  indexAdd(slot, hash, &*inserted.first);
  return {&inserted.first->second, inserted.second};
}

BufferedNodeStore::~BufferedNodeStore() {
  try {
    // An exception leaving a destructor would end the process, so it stops here. Records can be
    // moved out because the entries are about to go.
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
  buildIndex();
  auto& entry = readEntry(key);
  if (!entry.loaded) {
    // If this throws, the entry stays unloaded and the next call asks again; evictClean can still
    // drop it, as its key is already noted.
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
  // With 5 keys missing and 3 records returned, the other 2 become loaded entries with a null
  // record, so asking again costs no backend read.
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
  // Skips readEntry because the entry turns dirty and flush() will note its key. Putting the very
  // pointer already held writes nothing.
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
  // Flags are cleared only after putAll returns; if it throws, the entries still hold their
  // records and stay dirty for another flush.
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
  if (index_.empty()) {
    for (const auto& key : readKeys_) {
      auto it = entries_.find(key);
      if (it != entries_.end() && !it->second.dirty) entries_.erase(it);
    }
    readKeys_.clear();
    return;
  }
  for (const auto& key : readKeys_) {
    const size_t slot = indexFind(key, hashOf(key));
    const Item* item = index_[slot].item;
    if (item == nullptr || item->second.dirty) continue;
    // The index slot goes before the item it points to. A key noted twice finds nothing the second
    // time.
    indexRemove(slot);
    entries_.erase(key);
  }
  readKeys_.clear();
}

void BufferedNodeStore::clearCache() {
  // Writes not yet handed to the backend would otherwise be lost.
  flush();
  entries_.clear();
  // Its pointers would dangle once the entries are gone; left empty, it is rebuilt by the next
  // lend().
  index_.clear();
  readKeys_.clear();
  backend_->clearCache();
}

}  // namespace velkor::mobile::graphstore::nodestore
