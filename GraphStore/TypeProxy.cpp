/*
 * Holds the values of record fields behind one interface: scalars, scalar lists, a reference to a
 * record and lists of references. Values can be merged with a report of whether anything changed,
 * compared for equality, or walked old against new so that a ChangeWalk reaches the records behind
 * references. A reference is an inline record, merged and compared by content, or a node key,
 * compared as a key and resolved through a source or the walk. merge() and additiveMerge() settle
 * unset and null fields first and leave real values to the mergeValue() functions.
 */
#include "GraphStore/TypeProxy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

#include "GraphStore/ChangeWalk.h"
#include "GraphStore/Exception.h"
#include "GraphStore/Record.h"

namespace velkor::mobile::graphstore {

namespace {

template <typename T>
bool scalarEqual(const T& a, const T& b) {
  return a == b;
}

template <>
bool scalarEqual<double>(const double& a, const double& b) {
  // The tolerance grows with the numbers: 1.0 and the next double above it are one epsilon apart
  // against a bound of about four, so they count as equal. The second test is for values at or
  // near zero: for 0 and 0 the first one reads 0 < 0, which is false.
  const double diff = std::fabs(a - b);
  return diff < std::fabs(a + b) * std::numeric_limits<double>::epsilon() * 2 ||
         diff < std::numeric_limits<double>::min();
}

constexpr uint16_t kMaxRefCount = std::numeric_limits<uint16_t>::max();

const std::shared_ptr<const Record>* inlineRecord(const RecordReference& reference) {
  // The pointer form of boost::get gives null when the reference holds the other kind, so keyOf()
  // may be dereferenced only after inlineRecord() gave null.
  return boost::get<std::shared_ptr<const Record>>(&reference);
}

const NodeKey* keyOf(const RecordReference& reference) { return boost::get<NodeKey>(&reference); }

std::shared_ptr<const Record> resolve(const RecordReference& reference, const NodeSource& source) {
  if (const auto* record = inlineRecord(reference)) return *record;
  return source.fetchNode(*keyOf(reference));
}

// The record a reference names on one side of a walk, lent by that side where it can (else kept
// in `holder`).
const std::shared_ptr<const Record>& resolveOn(const RecordReference& reference,
                                               const ChangeWalk& walk, bool newSide,
                                               std::shared_ptr<const Record>& holder) {
  // The result may refer to `holder`, so the holder must outlive its use, and two records needed
  // at the same time need two holders.
  if (const auto* record = inlineRecord(reference)) return *record;
  return newSide ? walk.fetchNew(*keyOf(reference), holder)
                 : walk.fetchOld(*keyOf(reference), holder);
}

bool referencesEqual(const RecordReference& a, const RecordReference& b) {
  const auto* recordA = inlineRecord(a);
  const auto* recordB = inlineRecord(b);
  if (recordA && recordB) {
    if (*recordA == *recordB) return true;
    if (!*recordA || !*recordB) return false;
    return **recordA == **recordB;
  }
  if (!recordA && !recordB) return *keyOf(a) == *keyOf(b);
  return false;
}

// The merge of two references; false when the result is `existing` unchanged.
bool combineReferences(const RecordReference& existing, const RecordReference& incoming,
                       bool additive, RecordReference* result) {
  const auto* existingRecord = inlineRecord(existing);
  const auto* incomingRecord = inlineRecord(incoming);
  if (existingRecord && incomingRecord) {
    auto merged = additive ? additiveMergeRecords(*existingRecord, *incomingRecord)
                           : mergeRecords(*existingRecord, *incomingRecord);
    // Compares pointers, not contents: getting the existing record back counts as no change.
    // `result` is written only when true is returned, so callers keep their old reference on
    // false.
    if (merged == *existingRecord) return false;
    *result = std::move(merged);
    return true;
  }
  // `additive` plays no part here: equal keys leave the reference as it is, while another key, or
  // a switch between key and inline record, takes the incoming one.
  if (!existingRecord && !incomingRecord && *keyOf(existing) == *keyOf(incoming)) return false;
  *result = incoming;
  return true;
}

// The record a reference names on the new side: the one lent ahead, else fetched now.
const std::shared_ptr<const Record>& resolveNew(const RecordReference& reference,
                                                const ChangeWalk::Lent& lent,
                                                const ChangeWalk& walk,
                                                std::shared_ptr<const Record>& holder) {
  // A null pointer means that nothing was lent, which differs from a lent record that is itself
  // null; only the former leads to a fetch.
  if (lent.record != nullptr) return *lent.record;
  return resolveOn(reference, walk, true, holder);
}

// One cell of the reference table of the change walk: old and new references, either may be
// absent; `lent` is what lendNew gave for the new one.
bool referenceDiffers(const RecordReference* oldRef, const RecordReference* newRef,
                      const ChangeWalk::Lent& lent, ChangeWalk& walk) {
  if (newRef == nullptr) return oldRef != nullptr;
  if (const auto* newRecord = inlineRecord(*newRef)) {
    const auto* oldRecord = oldRef ? inlineRecord(*oldRef) : nullptr;
    // With an inline record on both sides the walk decides. Otherwise the new one is walked
    // against null and the field counts as changed whatever the walk says.
    if (oldRecord) return walk.walk(*oldRecord, *newRecord);
    walk.walk(nullptr, *newRecord);
    return true;
  }
  const NodeKey& newKey = *keyOf(*newRef);
  std::shared_ptr<const Record> oldHolder;
  std::shared_ptr<const Record> newHolder;
  if (oldRef == nullptr) {
    walk.walk(nullptr, resolveNew(*newRef, lent, walk, newHolder), &lent);
    return true;
  }
  // Both sides are looked up under the new key, so a node is compared with its own earlier state,
  // not with the node the old reference named. The walk runs before the result is settled, so it
  // reaches the node even when the field has changed anyway. Going from key A to key B with B
  // unaltered, the walk gives false and the unequal keys give true.
  const bool changed = walk.walk(walk.fetchOld(newKey, oldHolder),
                                 resolveNew(*newRef, lent, walk, newHolder), &lent);
  if (inlineRecord(*oldRef)) return true;
  return changed || *keyOf(*oldRef) != newKey;
}

// Walks one reference as it resolves on each side. With isOldSide only a change in the record
// behind it counts; without it, the reference is new and that alone is a change.
bool referenceDiffersFromAbsent(const RecordReference& reference, const ChangeWalk::Lent& lent,
                                ChangeWalk& walk, bool isOldSide) {
  std::shared_ptr<const Record> oldHolder;
  std::shared_ptr<const Record> newHolder;
  const bool changed = walk.walk(resolveOn(reference, walk, false, oldHolder),
                                 resolveNew(reference, lent, walk, newHolder), &lent);
  return changed || !isOldSide;
}

// Calls visit(i, lent) for each reference of the list in turn, their new-side records lent a
// batch at a time.
template <typename Visit>
void walkLent(const std::vector<RecordReference>& references, const ChangeWalk& walk, Visit visit) {
  ChangeWalk::Lent lent[ChangeWalk::kLendBatch];
  // The last batch is cut to what is left, and an empty list makes no lendNew call. The array is
  // reused between batches, so visit must be done with its Lent when it returns.
  for (size_t start = 0; start < references.size(); start += ChangeWalk::kLendBatch) {
    const size_t count = std::min(ChangeWalk::kLendBatch, references.size() - start);
    walk.lendNew(&references[start], count, lent);
    for (size_t i = 0; i < count; ++i) visit(start + i, lent[i]);
  }
}

// Type codes by value type: a lower-case letter for a scalar and its upper-case form for a list.
// The primary template stays undefined, so using a type without codes does not compile.
template <typename T>
struct Code;
template <>
struct Code<bool> {
  static constexpr char scalar = 'b', list = 'B';
};
template <>
struct Code<double> {
  static constexpr char scalar = 'd', list = 'D';
};
template <>
struct Code<int> {
  static constexpr char scalar = 'i', list = 'I';
};
template <>
struct Code<TimePoint> {
  static constexpr char scalar = 'c', list = 'C';
};
template <>
struct Code<FancyString> {
  static constexpr char scalar = 's', list = 'S';
};

}  // namespace

// ---- TypeProxy

TypeProxy::~TypeProxy() = default;

void TypeProxy::copyReachable(const NodeSource&, NodeStore*) const {}

bool TypeProxy::additiveMergeValue(const TypeProxy& incoming) { return mergeValue(incoming); }

bool TypeProxy::differs(const TypeProxy& other, ChangeWalk&) const {
  if (isSet() != other.isSet()) return true;
  return isSet() && !equals(&other);
}

// A field that only the new record has is a change; one that only the old record has is not.
bool TypeProxy::differsFromAbsent(ChangeWalk&, bool isOldSide) const { return !isOldSide; }

namespace {

// Settles what does not depend on the value type, so mergeValue runs only for an incoming field
// that is set and not null. An unset incoming field leaves self alone, whereas a null one
// overwrites it and counts as a change unless self was set to null already.
template <typename MergeValue>
bool mergeWith(TypeProxy& self, const TypeProxy& incoming, MergeValue mergeValue) {
  if (&self == &incoming || !incoming.isSet()) return false;
  if (incoming.hasValue()) return mergeValue();
  if (self.isSet() && !self.hasValue()) return false;
  // ScalarProxy's setNull() leaves the set flag alone, so an unset field must be marked here as
  // well.
  self.setIsSet(true);
  self.setNull();
  return true;
}

}  // namespace

bool TypeProxy::merge(const TypeProxy& incoming) {
  return mergeWith(*this, incoming, [&] { return mergeValue(incoming); });
}

bool TypeProxy::additiveMerge(const TypeProxy& incoming) {
  return mergeWith(*this, incoming, [&] { return additiveMergeValue(incoming); });
}

// ---- TypeProxyRef

TypeProxyRef::TypeProxyRef(std::unique_ptr<TypeProxy> owned) : proxy_(owned.release()) {
  if (proxy_) proxy_->refCount_.store(1);
}

TypeProxyRef::TypeProxyRef(const TypeProxyRef& other) : proxy_(other.proxy_) {
  if (!proxy_) return;
  uint16_t count = proxy_->refCount_.load();
  // A failed exchange reloads `count`, so the limit is tested again before the next try. The count
  // has 16 bits: one more increment at 65535 would wrap it to 0 and break the test for the last
  // reference.
  while (count < kMaxRefCount) {
    if (proxy_->refCount_.compare_exchange_weak(count, count + 1)) return;
  }
  // The count is exhausted: a private copy serves just as well, since shared proxies never change.
  auto copy = proxy_->clone();
  copy->refCount_.store(1);
  proxy_ = copy.release();
}

TypeProxyRef::~TypeProxyRef() {
  // fetch_sub gives the count from before the subtraction, so 1 means this was the last reference.
  if (proxy_ && proxy_->refCount_.fetch_sub(1) == 1) delete proxy_;
}

// ---- ScalarProxy

template <typename T>
void ScalarProxy<T>::set(T value) {
  using std::swap;
  swap(value_, value);
  nonNull_ = true;
  setIsSet(true);
}

template <typename T>
const T& ScalarProxy<T>::nullValue() {
  // Allocated once and never freed, so references to it stay valid even while static objects are
  // destroyed at exit.
  static const T* const kNull = new T();
  return *kNull;
}

template <typename T>
std::unique_ptr<TypeProxy> ScalarProxy<T>::clone() const {
  return std::make_unique<ScalarProxy<T>>(*this);
}

template <typename T>
char ScalarProxy<T>::typeChar() const {
  return Code<T>::scalar;
}

template <typename T>
void ScalarProxy<T>::accept(TypeProxyVisitor& visitor) const {
  visitor.visit(*this);
}

template <typename T>
void ScalarProxy<T>::accept(MutableTypeProxyVisitor& visitor) {
  visitor.visit(*this);
}

// A null scalar holds the default value rather than its last one. The set flag is left as it was.
template <typename T>
void ScalarProxy<T>::setNull() {
  nonNull_ = false;
  value_ = nullValue();
}

template <typename T>
bool ScalarProxy<T>::mergeValue(const TypeProxy& incoming) {
  const auto& other = dynamic_cast<const ScalarProxy<T>&>(incoming);
  // The null test is needed because a null holds the default value: merging 0 into a null int
  // would otherwise compare 0 with 0, report no change and leave the field null.
  if (nonNull_ && scalarEqual(value_, other.value_)) return false;
  value_ = other.value_;
  nonNull_ = true;
  setIsSet(true);
  return true;
}

template <typename T>
bool ScalarProxy<T>::equals(const TypeProxy* other) const {
  const auto* proxy = dynamic_cast<const ScalarProxy<T>*>(other);
  if (proxy == nullptr || nonNull_ != proxy->nonNull_) return false;
  return !nonNull_ || scalarEqual(value_, proxy->value_);
}

// ---- ScalarVectorProxy

template <typename T>
void ScalarVectorProxy<T>::set(std::vector<T>& values) {
  // Takes the elements by swapping, so the caller's vector comes back with this field's earlier
  // contents.
  value_.swap(values);
  nonNull_ = true;
  setIsSet(true);
}

template <typename T>
const std::vector<T>& ScalarVectorProxy<T>::emptyVector() {
  static const std::vector<T>* const kEmpty = new std::vector<T>();
  return *kEmpty;
}

template <typename T>
std::unique_ptr<TypeProxy> ScalarVectorProxy<T>::clone() const {
  return std::make_unique<ScalarVectorProxy<T>>(*this);
}

template <typename T>
char ScalarVectorProxy<T>::typeChar() const {
  return Code<T>::list;
}

template <typename T>
void ScalarVectorProxy<T>::accept(TypeProxyVisitor& visitor) const {
  visitor.visit(*this);
}

template <typename T>
void ScalarVectorProxy<T>::accept(MutableTypeProxyVisitor& visitor) {
  visitor.visit(*this);
}

template <typename T>
bool ScalarVectorProxy<T>::mergeValue(const TypeProxy& incoming) {
  const auto& other = dynamic_cast<const ScalarVectorProxy<T>&>(incoming);
  // Lists are replaced whole, never merged by element. Elements are compared with ==, so the
  // tolerance for single doubles does not apply here.
  if (nonNull_ && value_ == other.value_) return false;
  value_ = other.value_;
  nonNull_ = true;
  setIsSet(true);
  return true;
}

template <typename T>
bool ScalarVectorProxy<T>::equals(const TypeProxy* other) const {
  const auto* proxy = dynamic_cast<const ScalarVectorProxy<T>*>(other);
  if (proxy == nullptr || nonNull_ != proxy->nonNull_) return false;
  return !nonNull_ || value_ == proxy->value_;
}

template class ScalarProxy<bool>;
template class ScalarProxy<double>;
template class ScalarProxy<int>;
template class ScalarProxy<TimePoint>;
template class ScalarProxy<FancyString>;
template class ScalarVectorProxy<bool>;
template class ScalarVectorProxy<double>;
template class ScalarVectorProxy<int>;
template class ScalarVectorProxy<TimePoint>;
template class ScalarVectorProxy<FancyString>;

// ---- RecordSourceProxy and RecordProxy

std::shared_ptr<const Record> RecordSourceProxy::fetchRecordImpl(const NodeSource& source) const {
  if (!reference_) return nullptr;
  return resolve(*reference_, source);
}

void RecordSourceProxy::setProxy(const std::shared_ptr<const RecordReference>& reference) {
  reference_ = reference;
  setIsSet(true);
}

// Keeps a keyed record as its key alone, even without a sink; the record must then be found in the
// source the field is later read with. A record without a key has nothing to be looked up by and
// is kept inline.
std::shared_ptr<const Record> RecordSourceProxy::storeRecord(
    const std::shared_ptr<const Record>& record, NodeSink* sink) {
  setIsSet(true);
  if (!record) {
    reference_.reset();
    return nullptr;
  }
  if (record->hasPrimaryKey()) {
    auto kept = sink ? sink->put(record) : record;
    if (!kept) kept = record;
    reference_ = std::make_shared<const RecordReference>(kept->nodeKeyValue());
    return kept;
  }
  reference_ = std::make_shared<const RecordReference>(record);
  return record;
}

void RecordSourceProxy::copyReachable(const NodeSource& source, NodeStore* store) const {
  if (reference_) shrinkSource(resolve(*reference_, source), source, store);
}

bool RecordSourceProxy::mergeReference(const TypeProxy& incoming, bool additive) {
  const auto& other = dynamic_cast<const RecordSourceProxy&>(incoming);
  // Combining needs a reference on both sides; otherwise the incoming one is shared as it is and
  // the merge reports a change.
  if (isSet() && reference_ && other.reference_) {
    RecordReference result;
    if (!combineReferences(*reference_, *other.reference_, additive, &result)) return false;
    reference_ = std::make_shared<const RecordReference>(std::move(result));
    return true;
  }
  setIsSet(true);
  reference_ = other.reference_;
  return true;
}

bool RecordSourceProxy::mergeValue(const TypeProxy& incoming) {
  return mergeReference(incoming, false);
}

bool RecordSourceProxy::additiveMergeValue(const TypeProxy& incoming) {
  return mergeReference(incoming, true);
}

bool RecordSourceProxy::differs(const TypeProxy& other, ChangeWalk& walk) const {
  const auto* newProxy = dynamic_cast<const RecordSourceProxy*>(&other);
  const RecordReference* newRef =
      newProxy && newProxy->reference_ ? newProxy->reference_.get() : nullptr;
  if (!reference_ && !newRef) return false;
  return referenceDiffers(reference_.get(), newRef, ChangeWalk::Lent(), walk);
}

bool RecordSourceProxy::differsFromAbsent(ChangeWalk& walk, bool isOldSide) const {
  if (!reference_) return !isOldSide;
  return referenceDiffersFromAbsent(*reference_, ChangeWalk::Lent(), walk, isOldSide);
}

bool RecordSourceProxy::equals(const TypeProxy* other) const {
  const auto* proxy = dynamic_cast<const RecordSourceProxy*>(other);
  // The cast also lets through other classes derived from RecordSourceProxy, so the type codes are
  // compared too.
  if (proxy == nullptr || proxy->typeChar() != typeChar()) return false;
  if (reference_ == proxy->reference_) return true;
  if (!reference_ || !proxy->reference_) return false;
  return referencesEqual(*reference_, *proxy->reference_);
}

RecordProxy::RecordProxy(const std::shared_ptr<const Record>& record) {
  storeRecord(record, nullptr);
}

RecordProxy::RecordProxy(int32_t typeValue, const std::string& primaryKey) {
  setProxy(std::make_shared<const RecordReference>(NodeKey(typeValue, primaryKey)));
}

std::unique_ptr<TypeProxy> RecordProxy::clone() const {
  return std::make_unique<RecordProxy>(*this);
}

void RecordProxy::accept(TypeProxyVisitor& visitor) const { visitor.visit(*this); }
void RecordProxy::accept(MutableTypeProxyVisitor& visitor) { visitor.visit(*this); }

// ---- RecordVectorSourceProxy and RecordVectorProxy

std::shared_ptr<const Record> RecordVectorSourceProxy::fetchRecord(size_t index,
                                                                   const NodeSource& source) const {
  // at() throws std::out_of_range when the index is past the end.
  return resolve(entries_.at(index), source);
}

void RecordVectorSourceProxy::setVector(std::vector<RecordReference>&& entries) {
  entries_ = std::move(entries);
  entries_.shrink_to_fit();
  nonNull_ = true;
  setIsSet(true);
}

std::vector<std::shared_ptr<const Record>> RecordVectorSourceProxy::storeRecords(
    std::vector<std::shared_ptr<const Record>> records, NodeSink* sink) {
  setIsSet(true);
  nonNull_ = true;
  entries_.clear();
  std::vector<std::shared_ptr<const Record>> kept;
  kept.reserve(records.size());
  entries_.reserve(records.size());
  for (const auto& record : records) {
    // Null records are skipped, so positions can shift: A, null, B gives two entries with B at
    // index 1. `kept` has the same length and order as the entries.
    if (!record) continue;
    if (record->hasPrimaryKey()) {
      auto stored = sink ? sink->put(record) : record;
      if (!stored) stored = record;
      entries_.emplace_back(stored->nodeKeyValue());
      kept.push_back(std::move(stored));
    } else {
      entries_.emplace_back(record);
      kept.push_back(record);
    }
  }
  return kept;
}

void RecordVectorSourceProxy::copyReachable(const NodeSource& source, NodeStore* store) const {
  for (const auto& entry : entries_) shrinkSource(resolve(entry, source), source, store);
}

// A null list holds no entries, which copyReachable() relies on, since it loops over them without
// testing for null.
void RecordVectorSourceProxy::setNull() {
  nonNull_ = false;
  entries_.clear();
  entries_.shrink_to_fit();
}

namespace {

bool sameEntries(const std::vector<RecordReference>& a, const std::vector<RecordReference>& b) {
  // Order matters: the same references in another order make a different list.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!referencesEqual(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace

bool RecordVectorSourceProxy::mergeValue(const TypeProxy& incoming) {
  const auto& other = dynamic_cast<const RecordVectorSourceProxy&>(incoming);
  // Read before the flag is raised, since the old state decides below whether an equal or null
  // list is a change.
  const bool wasSet = isSet();
  setIsSet(true);
  if (other.nonNull_) {
    if (wasSet && nonNull_ && sameEntries(entries_, other.entries_)) return false;
    entries_ = other.entries_;
    nonNull_ = true;
    return true;
  }
  if (nonNull_) {
    setNull();
    return true;
  }
  return !wasSet;
}

bool RecordVectorSourceProxy::additiveMergeValue(const TypeProxy& incoming) {
  const auto& other = dynamic_cast<const RecordVectorSourceProxy&>(incoming);
  const bool wasSet = isSet();
  setIsSet(true);
  if (!other.nonNull_) return nonNull_ ? false : !wasSet;
  if (!wasSet || !nonNull_) {
    entries_ = other.entries_;
    nonNull_ = true;
    return true;
  }
  if (sameEntries(entries_, other.entries_)) return false;
  std::vector<RecordReference> merged;
  merged.reserve(other.entries_.size());
  // Pairs entries by position, and the result has the incoming length. With [k1, x] here and [k2,
  // y, k3] incoming, where x and y are inline records, the result is [k2, x merged with y, k3].
  // When this list is the longer one, its entries past the incoming length are dropped.
  for (size_t j = 0; j < other.entries_.size(); ++j) {
    if (j < entries_.size()) {
      RecordReference result;
      merged.push_back(combineReferences(entries_[j], other.entries_[j], true, &result)
                           ? std::move(result)
                           : entries_[j]);
    } else {
      merged.push_back(other.entries_[j]);
    }
  }
  entries_ = std::move(merged);
  nonNull_ = true;
  return true;
}

bool RecordVectorSourceProxy::differs(const TypeProxy& other, ChangeWalk& walk) const {
  const auto& newEntries = dynamic_cast<const RecordVectorSourceProxy&>(other).entries_;
  const bool sameSize = entries_.size() == newEntries.size();
  bool changed = false;
  // Does not stop at the first difference, so the walk reaches the record behind each new entry.
  walkLent(newEntries, walk, [&](size_t i, const ChangeWalk::Lent& lent) {
    // Lists of other lengths are walked entry by entry against the old side's records.
    if (sameSize ? referenceDiffers(&entries_[i], &newEntries[i], lent, walk)
                 : referenceDiffersFromAbsent(newEntries[i], lent, walk, true)) {
      changed = true;
    }
  });
  // From [A, B] to [A, B, C], with C known before and no record altered, `changed` stays false and
  // the sizes alone make the result true.
  return changed || !sameSize;
}

bool RecordVectorSourceProxy::differsFromAbsent(ChangeWalk& walk, bool isOldSide) const {
  // A list on the new side is a change even when it is empty; one on the old side is a change only
  // through the records behind its entries.
  bool changed = !isOldSide;
  walkLent(entries_, walk, [&](size_t i, const ChangeWalk::Lent& lent) {
    if (referenceDiffersFromAbsent(entries_[i], lent, walk, isOldSide)) changed = true;
  });
  return changed;
}

bool RecordVectorSourceProxy::equals(const TypeProxy* other) const {
  if (other == this) return true;
  const auto* proxy = dynamic_cast<const RecordVectorSourceProxy*>(other);
  if (proxy == nullptr || proxy->typeChar() != typeChar() || nonNull_ != proxy->nonNull_) {
    return false;
  }
  return !nonNull_ || sameEntries(entries_, proxy->entries_);
}

void RecordVectorProxy::set(const std::vector<std::shared_ptr<const Record>>& records) {
  storeRecords(records, nullptr);
}

std::vector<std::shared_ptr<const Record>> RecordVectorProxy::operator()(
    const NodeSource& source) const {
  std::vector<std::shared_ptr<const Record>> records;
  records.reserve(size());
  for (const auto& entry : entries()) {
    // Entries whose record is not found are left out, so an index into the result need not match
    // the entry's index, as it does in fetchRecord().
    if (auto record = resolve(entry, source)) records.push_back(std::move(record));
  }
  return records;
}

std::unique_ptr<TypeProxy> RecordVectorProxy::clone() const {
  return std::make_unique<RecordVectorProxy>(*this);
}

void RecordVectorProxy::accept(TypeProxyVisitor& visitor) const { visitor.visit(*this); }
void RecordVectorProxy::accept(MutableTypeProxyVisitor& visitor) { visitor.visit(*this); }

// ---- BSTypeProxy

std::unique_ptr<TypeProxy> BSTypeProxy::clone() const {
  return std::make_unique<BSTypeProxy>(*this);
}

bool BSTypeProxy::equals(const TypeProxy* other) const {
  return other != nullptr && other->typeChar() == ' ';
}

TypeProxyVisitor::~TypeProxyVisitor() = default;
MutableTypeProxyVisitor::~MutableTypeProxyVisitor() = default;

// ---- Free helpers

const TypeProxy* nullProxyFor(char code) {
  // Each proxy returned is shared and created at first use, and it is never freed, so callers may
  // keep the pointer but must not delete it.
  switch (code) {
    case ' ': {
      static const TypeProxy* const kNull = new BSTypeProxy();
      return kNull;
    }
#define GRAPHSTORE_NULL_PROXY(c, Proxy)                \
  case c: {                                            \
    static const TypeProxy* const kNull = new Proxy(); \
    return kNull;                                      \
  }
      GRAPHSTORE_NULL_PROXY('b', ScalarProxy<bool>)
      GRAPHSTORE_NULL_PROXY('d', ScalarProxy<double>)
      GRAPHSTORE_NULL_PROXY('i', ScalarProxy<int>)
      GRAPHSTORE_NULL_PROXY('c', ScalarProxy<TimePoint>)
      GRAPHSTORE_NULL_PROXY('s', ScalarProxy<FancyString>)
      GRAPHSTORE_NULL_PROXY('B', ScalarVectorProxy<bool>)
      GRAPHSTORE_NULL_PROXY('D', ScalarVectorProxy<double>)
      GRAPHSTORE_NULL_PROXY('I', ScalarVectorProxy<int>)
      GRAPHSTORE_NULL_PROXY('C', ScalarVectorProxy<TimePoint>)
      GRAPHSTORE_NULL_PROXY('S', ScalarVectorProxy<FancyString>)
#undef GRAPHSTORE_NULL_PROXY
    case 'r':
    case '0': {
      static const TypeProxy* const kNull = new RecordProxy();
      return kNull;
    }
    case 'v':
    case 'E': {
      static const TypeProxy* const kNull = new RecordVectorProxy();
      return kNull;
    }
    default:
      throw Exception(std::string("unknown field type for getting: ") + code);
  }
}

int fieldTypeNumber(char code) {
  // The number is the place in this string counted from 1: 'b' gives 1, 'S' 10, 'r' 11 and 'v' 12,
  // while unlisted codes such as ' ', '0' and 'E' give 0. Reordering the string would change what
  // Tree::Field::fieldType() returns.
  static constexpr char kCodes[] = "bdicsBDICSrv";
  for (int i = 0; kCodes[i] != '\0'; ++i) {
    if (kCodes[i] == code) return i + 1;
  }
  return 0;
}

void shrinkSource(const std::shared_ptr<const Record>& record, const NodeSource& source,
                  NodeStore* store) {
  if (!record) return;
  if (record->hasPrimaryKey()) {
    // A keyed record already in the store is taken as done, along with what it reaches. As put()
    // comes before the fields are followed, this also ends cycles: for A to B and back to A, the
    // second visit finds A and returns.
    if (store->fetchNode(record->nodeKeyValue())) return;
    store->put(record);
  }
  // An inline record is not put in the store itself, but its fields are still followed, since they
  // can hold keys.
  for (const auto& field : *record) field.second->copyReachable(source, store);
}

}  // namespace velkor::mobile::graphstore
