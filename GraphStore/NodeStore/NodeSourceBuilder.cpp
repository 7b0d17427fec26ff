#include "GraphStore/NodeStore/NodeSourceBuilder.h"

#include <algorithm>

#include "GraphStore/Record.h"

namespace velkor::mobile::graphstore::nodestore {

namespace {

class VectorIteratorAdapter : public NodeIterator::Impl {
 public:
  VectorIteratorAdapter(const std::vector<std::shared_ptr<const Record>>* records, size_t position)
      : records_(records), position_(position) {}
  bool equals(const Impl& other) const override {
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
  if (!record || !record->hasPrimaryKey()) return record;
  auto& held = records_[record->nodeKeyValue()];
  held = held ? combine(held, record) : record;
  return held;
}

std::shared_ptr<const Record> NodeSourceBuilderBase::mergeRecord(
    const std::shared_ptr<const Record>& record) {
  return storeWith(record, &mergeRecords);
}

void NodeSourceBuilderBase::merge(const NodeSource& source) {
  for (auto it = source.begin(), end = source.end(); it != end; ++it) mergeRecord(*it);
}

std::shared_ptr<const NodeSource> NodeSourceBuilderBase::snapshot() const {
  std::vector<std::shared_ptr<const Record>> records;
  records.reserve(records_.size());
  for (const auto& item : records_) records.push_back(item.second);
  return std::make_shared<Snapshot>(std::move(records));
}

std::shared_ptr<const NodeSource> NodeSourceBuilderBase::make(
    std::vector<std::shared_ptr<const Record>> records) {
  records.erase(std::remove(records.begin(), records.end(), nullptr), records.end());
  std::sort(records.begin(), records.end(), keyLess);
  return std::make_shared<Snapshot>(std::move(records));
}

std::shared_ptr<const NodeSource> NodeSourceBuilderBase::makeLastWins(
    std::vector<std::pair<NodeKey, std::shared_ptr<const Record>>> keyed) {
  auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(keyed.begin(), keyed.end(), byKey)) {
    std::stable_sort(keyed.begin(), keyed.end(), byKey);
  }
  std::vector<std::shared_ptr<const Record>> records;
  records.reserve(keyed.size());
  for (size_t i = 0; i < keyed.size(); ++i) {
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
    records_[std::move(key)] = record;
  }
  return record;
}

std::shared_ptr<const Record> MergingNodeSourceBuilder::put(
    const std::shared_ptr<const Record>& record) {
  return mergeRecord(record);
}

std::shared_ptr<const Record> AdditiveMergingNodeSourceBuilder::mergeRecord(
    const std::shared_ptr<const Record>& record) {
  return storeWith(record, &additiveMergeRecords);
}

std::shared_ptr<const Record> AdditiveMergingNodeSourceBuilder::put(
    const std::shared_ptr<const Record>& record) {
  return mergeRecord(record);
}

bool sharesAnyKey(const NodeSource& a, const NodeSource& b) {
  const NodeSource& iterated = a.size() <= b.size() ? a : b;
  const NodeSource& probed = &iterated == &a ? b : a;
  for (auto it = iterated.begin(), end = iterated.end(); it != end; ++it) {
    if (probed.fetchNode((*it)->nodeKeyValue())) return true;
  }
  return false;
}

}  // namespace velkor::mobile::graphstore::nodestore
