/*
 * Collects records under their type value and primary key, then freezes them into a sorted vector
 * that answers lookups by binary search. The map-based builders send their records through
 * storeWith with a merge function or, for plain replacement, straight into the map. The hashed
 * builder keeps records in arrival order beside a table of indexes and sorts them once, in
 * takeSnapshot. These paths end in a Snapshot, which does not sort and relies on being handed
 * records already in compareKeys order.
 */
#include "GraphStore/NodeStore/NodeSourceBuilder.h"

#include <algorithm>
#include <functional>

#include "GraphStore/Record.h"
#include "GraphStore/util/KeyHash.h"

namespace velkor::mobile::graphstore::nodestore {

namespace {

// Points into the snapshot's vector without owning it, so an iterator must not outlive its
// snapshot. The position is not checked: current() requires an iterator that is not at the end.
class VectorIteratorAdapter : public NodeIterator::Impl {
 public:
  VectorIteratorAdapter(const std::vector<std::shared_ptr<const Record>>* records, size_t position)
      : records_(records), position_(position) {}
  bool equals(const Impl& other) const override {
    // Positions compare only within one vector; an iterator of another source or another Impl type
    // is simply unequal.
    const auto* adapter = dynamic_cast<const VectorIteratorAdapter*>(&other);
    return adapter != nullptr && adapter->records_ == records_ && adapter->position_ == position_;
  }
  std::shared_ptr<const Record> current() const override { return (*records_)[position_]; }
  void advance() override { ++position_; }

 private:
  const std::vector<std::shared_ptr<const Record>>* records_;
  size_t position_;
};

// Key order without building keys: type value as unsigned, then the primary key.
int compareKeys(const Record& record, int32_t typeValue, const std::string& primaryKey) {
  // The casts decide where negative type values go: -1 becomes 4294967295 and sorts after 5.
  const auto a = static_cast<uint32_t>(record.typeValue());
  const auto b = static_cast<uint32_t>(typeValue);
  if (a != b) return a < b ? -1 : 1;
  return record.primaryKeyValue().compare(primaryKey);
}

bool keyLess(const std::shared_ptr<const Record>& a, const std::shared_ptr<const Record>& b) {
  return compareKeys(*a, b->typeValue(), b->primaryKeyValue()) < 0;
}

// An immutable source over records sorted by key.
class Snapshot : public NodeSource {
 public:
  explicit Snapshot(std::vector<std::shared_ptr<const Record>> records)
      : records_(std::move(records)) {}

  int size() const override { return static_cast<int>(records_.size()); }
  std::shared_ptr<const Record> fetchNode(const NodeKey& key) const override {
    auto it =
        std::lower_bound(records_.begin(), records_.end(), key,
                         [](const std::shared_ptr<const Record>& record, const NodeKey& wanted) {
                           return compareKeys(*record, wanted.typeValue, wanted.primaryKey) < 0;
                         });
    // lower_bound stops at the first record not below the key, which may hold another key. With b
    // and d held, asking for c lands on d and must give null. Where equal keys were kept, the
    // first of them answers.
    if (it == records_.end() || compareKeys(**it, key.typeValue, key.primaryKey) != 0) {
      return nullptr;
    }
    return *it;
  }
  NodeIterator begin() const override {
    return NodeIterator(std::make_shared<VectorIteratorAdapter>(&records_, 0));
  }
  NodeIterator end() const override {
    return NodeIterator(std::make_shared<VectorIteratorAdapter>(&records_, records_.size()));
  }

 private:
  std::vector<std::shared_ptr<const Record>> records_;
};

}  // namespace

NodeSourceBuilderBase::~NodeSourceBuilderBase() = default;

std::shared_ptr<const Record> NodeSourceBuilderBase::fetchNode(const NodeKey& key) const {
  auto it = records_.find(key);
  return it == records_.end() ? nullptr : it->second;
}

std::shared_ptr<const Record> NodeSourceBuilderBase::storeWith(
    const std::shared_ptr<const Record>& record, Combine combine) {
  // A record without a usable key is handed back unstored, so a non-null result does not prove
  // that the builder holds it.
  if (!record || !record->hasPrimaryKey()) return record;
  // operator[] creates a null entry for a new key and the next line fills it, so combine runs only
  // with a record on both sides.
  auto& held = records_[record->nodeKeyValue()];
  held = held ? combine(held, record) : record;
  return held;
}

std::shared_ptr<const Record> NodeSourceBuilderBase::mergeRecord(
    const std::shared_ptr<const Record>& record) {
  return storeWith(record, &mergeRecords);
}

void NodeSourceBuilderBase::merge(const NodeSource& source) {
  // mergeRecord is virtual, so the additive builder's override applies here too.
  for (auto it = source.begin(), end = source.end(); it != end; ++it) mergeRecord(*it);
}

// Copies the pointers, so later puts leave the snapshot as it was and the builder can go on.
// Nothing is sorted here: NodeKey's order in the map has to agree with compareKeys, or the binary
// search would miss records.
std::shared_ptr<const NodeSource> NodeSourceBuilderBase::snapshot() const {
  std::vector<std::shared_ptr<const Record>> records;
  records.reserve(records_.size());
  for (const auto& item : records_) records.push_back(item.second);
  return std::make_shared<Snapshot>(std::move(records));
}

std::shared_ptr<const NodeSource> NodeSourceBuilderBase::make(
    std::vector<std::shared_ptr<const Record>> records) {
  // Nulls go first because keyLess dereferences both sides.
  records.erase(std::remove(records.begin(), records.end(), nullptr), records.end());
  std::sort(records.begin(), records.end(), keyLess);
  return std::make_shared<Snapshot>(std::move(records));
}

std::shared_ptr<const NodeSource> NodeSourceBuilderBase::makeLastWins(
    std::vector<std::pair<NodeKey, std::shared_ptr<const Record>>> keyed) {
  auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(keyed.begin(), keyed.end(), byKey)) {
    // Stable, because "last" means last in arrival: records with equal keys must keep their order
    // for the loop below. Input already in order, equal neighbours included, skips the sort.
    std::stable_sort(keyed.begin(), keyed.end(), byKey);
  }
  std::vector<std::shared_ptr<const Record>> records;
  records.reserve(keyed.size());
  for (size_t i = 0; i < keyed.size(); ++i) {
    // Only the last of a run of equal keys passes. For keys a, a, b the first a is skipped, and
    // the second a and b are kept.
    if (i + 1 < keyed.size() && keyed[i + 1].first == keyed[i].first) continue;
    records.push_back(std::move(keyed[i].second));
  }
  return std::make_shared<Snapshot>(std::move(records));
}

std::shared_ptr<const Record> NodeSourceBuilder::put(const std::shared_ptr<const Record>& record) {
  if (!record || !record->hasPrimaryKey()) return record;
  NodeKey key = record->nodeKeyValue();
  // Records often come in key order (from a snapshot): then the new key goes at the end.
  if (records_.empty() || records_.rbegin()->first < key) {
    records_.emplace_hint(records_.end(), std::move(key), record);
  } else {
    // Also taken when the key equals the last one held: assignment replaces the record, where
    // emplace_hint would leave the old one in place.
    records_[std::move(key)] = record;
  }
  return record;
}

std::shared_ptr<const Record> MergingNodeSourceBuilder::put(
    const std::shared_ptr<const Record>& record) {
  return mergeRecord(record);
}

// Overriding this as well as put makes merge() additive, since merge() calls mergeRecord.
std::shared_ptr<const Record> AdditiveMergingNodeSourceBuilder::mergeRecord(
    const std::shared_ptr<const Record>& record) {
  return storeWith(record, &additiveMergeRecords);
}

std::shared_ptr<const Record> AdditiveMergingNodeSourceBuilder::put(
    const std::shared_ptr<const Record>& record) {
  return mergeRecord(record);
}

namespace {

constexpr size_t kInitialSlots = 128;  // a power of two

// The first eight bytes of a key as a big-endian number, zeros past its end: numbers in the
// order of the keys, except that equal numbers leave the order to the whole keys.
uint64_t prefixOf(std::string_view key) {
  uint64_t prefix = 0;
  const size_t size = std::min<size_t>(key.size(), 8);
  for (size_t i = 0; i < size; ++i) {
    // The first byte lands in the top eight bits: "ab" gives 0x6162000000000000. The unsigned char
    // cast keeps bytes from 0x80 up from sign-extending over the bytes before them.
    prefix |= static_cast<uint64_t>(static_cast<unsigned char>(key[i])) << (56 - 8 * i);
  }
  return prefix;
}

// The hash's upper half, kept in the slot to skip most unequal keys without reading them.
uint32_t tagOf(size_t hash) { return static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 32); }

}  // namespace

// Room for 64 records, as many as 128 slots take before the 65th makes the table grow.
HashedNodeSourceBuilder::HashedNodeSourceBuilder() : slots_(kInitialSlots) {
  held_.reserve(kInitialSlots / 2);
}

HashedNodeSourceBuilder::~HashedNodeSourceBuilder() = default;

// Mixes the type value in, so that one primary key under two types usually starts at different
// slots. Type value 0 leaves the primary key's hash unchanged.
size_t HashedNodeSourceBuilder::hashOf(int32_t typeValue, size_t primaryKeyHash) {
  return primaryKeyHash ^
         static_cast<size_t>(static_cast<uint64_t>(static_cast<uint32_t>(typeValue)) *
                             0x9E3779B97F4A7C15ull);
}

size_t HashedNodeSourceBuilder::probe(int32_t typeValue, std::string_view primaryKey,
                                      size_t hash) const {
  // The mask replaces a modulo and needs a power-of-two slot count. It also wraps the walk: with
  // 128 slots, slot 127 is followed by slot 0.
  const size_t mask = slots_.size() - 1;
  const auto tag = tagOf(hash);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    // An empty slot proves the key absent, because single entries are never removed. The loop ends
    // because the table is kept at most half full.
    if (slot.index == 0) return i;
    if (slot.tag == tag) {
      const Held& held = held_[slot.index - 1];
      // Equal tags are only a hint; type and key decide.
      if (held.typeValue == typeValue && held.primaryKey == primaryKey) return i;
    }
  }
}

void HashedNodeSourceBuilder::insert(size_t slot, Held held) {
  // Read before the move below. The slot passed in must be the empty one probe found for this key,
  // with no change to the builder since.
  const size_t hash = held.hash;
  held_.push_back(std::move(held));
  // At most half full, so that probes stay short.
  if (held_.size() * 2 > slots_.size()) {
    // The slot found earlier belongs to the old table size. grow places every held entry, the one
    // just pushed included, so nothing is left to store.
    grow();
    return;
  }
  slots_[slot] = Slot{static_cast<uint32_t>(held_.size()), tagOf(hash)};
}

void HashedNodeSourceBuilder::grow() {
  slots_.assign(slots_.size() * 2, Slot());
  const size_t mask = slots_.size() - 1;
  // Keys in held_ are distinct, so an entry needs just the next empty slot, and the stored hashes
  // spare rehashing the keys.
  for (size_t index = 0; index < held_.size(); ++index) {
    const size_t hash = held_[index].hash;
    size_t i = hash & mask;
    while (slots_[i].index != 0) i = (i + 1) & mask;
    slots_[i] = Slot{static_cast<uint32_t>(index + 1), tagOf(hash)};
  }
}

HashedNodeSourceBuilder::Position HashedNodeSourceBuilder::locate(
    int32_t typeValue, std::string_view primaryKey) const {
  return locate(typeValue, primaryKey, util::hashKey(primaryKey));
}

HashedNodeSourceBuilder::Position HashedNodeSourceBuilder::locate(int32_t typeValue,
                                                                  std::string_view primaryKey,
                                                                  size_t primaryKeyHash) const {
  const size_t hash = hashOf(typeValue, primaryKeyHash);
  const size_t slot = probe(typeValue, primaryKey, hash);
  return Position{slot, hash, slots_[slot].index != 0};
}

void HashedNodeSourceBuilder::addAt(const Position& position, std::string_view primaryKey,
                                    const std::shared_ptr<const Record>& record) {
  // The type value is the record's own and must be the one located, since position.hash was made
  // from it. Holding the record keeps the string behind the key view alive.
  insert(position.slot,
         Held{record->typeValue(), primaryKey, position.hash, prefixOf(primaryKey), record});
}

std::shared_ptr<const Record> HashedNodeSourceBuilder::fetchNode(const NodeKey& key) const {
  const uint32_t index = slots_[probe(key.typeValue, key.primaryKey,
                                      hashOf(key.typeValue, util::hashKey(key.primaryKey)))]
                             .index;
  return index == 0 ? nullptr : held_[index - 1].record;
}

std::shared_ptr<const Record> HashedNodeSourceBuilder::put(
    const std::shared_ptr<const Record>& record) {
  const std::string* key = record ? record->primaryKeyIfSet() : nullptr;
  if (key == nullptr) return record;
  const Position position = locate(record->typeValue(), *key);
  if (position.found) {
    Held& held = held_[slots_[position.slot].index - 1];
    // The key is equal, so slot, hash and prefix stay right, but the view must leave the old
    // record, which the next assignment may free.
    held.primaryKey = *key;  // the view now points into the record held
    held.record = record;
  } else {
    addAt(position, *key, record);
  }
  return record;
}

// Unlike put, the first record of a key stays.
bool HashedNodeSourceBuilder::add(const std::shared_ptr<const Record>& record) {
  const std::string* key = record ? record->primaryKeyIfSet() : nullptr;
  if (key == nullptr) return false;
  const Position position = locate(record->typeValue(), *key);
  if (position.found) return false;
  addAt(position, *key, record);
  return true;
}

std::shared_ptr<const NodeSource> HashedNodeSourceBuilder::takeSnapshot() {
  struct Order {
    uint32_t typeValue;
    uint32_t index;
    uint64_t prefix;
  };
  std::vector<Order> order;
  order.reserve(held_.size());
  for (size_t i = 0; i < held_.size(); ++i) {
    order.push_back(Order{static_cast<uint32_t>(held_[i].typeValue), static_cast<uint32_t>(i),
                          held_[i].prefix});
  }
  // Type and prefix settle most comparisons without touching the keys. Keys are distinct, so no
  // two items tie and an unstable sort will do.
  auto less = [this](const Order& a, const Order& b) {
    if (a.typeValue != b.typeValue) return a.typeValue < b.typeValue;
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return held_[a.index].primaryKey < held_[b.index].primaryKey;
  };
  // Walks reach records mostly in key order: an insertion sort, unless it has to move records
  // far.
  size_t moves = 0;
  // About eight moves a record. For 100 records in reverse order the budget is 800, and the loop
  // gives up after the item at index 40, at 820 moves.
  const size_t moveBudget = 8 * order.size();
  for (size_t i = 1; i < order.size() && moves <= moveBudget; ++i) {
    const Order item = order[i];
    size_t j = i;
    for (; j > 0 && less(item, order[j - 1]); --j) order[j] = order[j - 1];
    order[j] = item;
    moves += i - j;
  }
  // Each insertion leaves the list complete, only partly ordered, so the full sort can take over
  // wherever the loop stopped.
  if (moves > moveBudget) std::sort(order.begin(), order.end(), less);
  std::vector<std::shared_ptr<const Record>> records;
  records.reserve(order.size());
  for (const Order& item : order) records.push_back(std::move(held_[item.index].record));
  // Both are reset together, since the slots index into held_. Positions located earlier are void
  // from here on.
  held_.clear();
  slots_.assign(kInitialSlots, Slot());
  return std::make_shared<Snapshot>(std::move(records));
}

bool sharesAnyKey(const NodeSource& a, const NodeSource& b) {
  // On equal sizes a is iterated. The address comparison below then picks the other source.
  const NodeSource& iterated = a.size() <= b.size() ? a : b;
  const NodeSource& probed = &iterated == &a ? b : a;
  for (auto it = iterated.begin(), end = iterated.end(); it != end; ++it) {
    if (probed.fetchNode((*it)->nodeKeyValue())) return true;
  }
  return false;
}

}  // namespace velkor::mobile::graphstore::nodestore
