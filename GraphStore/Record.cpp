/*
 * Keeps a record's fields in a vector sorted by name, so lookups can halve it, and comparing or
 * merging two records walks both lists side by side. Field proxies are shared between records by
 * reference count: mutableClone copies only the references, and the mutable fieldByChar clones a
 * shared proxy before handing it out. The position of the primary-key field is cached until a new
 * field is inserted. Merges gather their changes before building a record, so an unchanged merge
 * can return the existing object.
 */
#include "GraphStore/Record.h"

#include <algorithm>

#include "GraphStore/Exception.h"

namespace velkor::mobile::graphstore {

using util::StringPiece;

namespace {

const std::string& emptyString() {
  // Never freed, so references returned by primaryKeyValue stay valid even while statics are
  // destroyed at exit.
  static const std::string* const kEmpty = new std::string();
  return *kEmpty;
}

void checkCode(const TypeProxy& stored, char code) {
  if (code != ' ' && stored.typeChar() != code) throw MismatchException(code, stored.typeChar());
}

bool isNamed(const Record::Entry& entry, const StringPiece& name) {
  return StringPiece(entry.name) == name;
}

// Byte order of names, without a library call for the short names fields have.
inline int compareNames(std::string_view a, std::string_view b) {
  // Must order names as StringPiece::compare does, since that order placed the fields FieldFinder
  // searches.
  const size_t common = std::min(a.size(), b.size());
  if (common > 16) return a.compare(b);
  for (size_t i = 0; i < common; ++i) {
    if (a[i] != b[i]) {
      // Bytes compare unsigned: 0xC3 sorts above 'z' (0x7A), where a signed char would put it
      // below.
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    }
  }
  // With the common part equal, the shorter name comes first: "id" before "ids".
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

Record::const_iterator::const_iterator(std::vector<Entry>::const_iterator at,
                                       std::vector<Entry>::const_iterator end)
    : at_(at), end_(end) {
  // The first entry may itself be unset. With no field set, this runs to the end and begin()
  // equals end().
  skipUnset();
}

Record::const_iterator& Record::const_iterator::operator++() {
  ++at_;
  skipUnset();
  return *this;
}

void Record::const_iterator::skipUnset() {
  while (at_ != end_ && !at_->proxy->isSet()) ++at_;
}

Record::Record(const ClassMetadata* metadata) : metadata_(metadata) {}

Record::~Record() = default;

std::vector<Record::Entry>::iterator Record::lowerBound(const StringPiece& name) {
  return std::lower_bound(fields_.begin(), fields_.end(), name,
                          [](const Entry& entry, const StringPiece& wanted) {
                            return StringPiece(entry.name).compare(wanted) < 0;
                          });
}

std::vector<Record::Entry>::const_iterator Record::lowerBound(const StringPiece& name) const {
  return std::lower_bound(fields_.begin(), fields_.end(), name,
                          [](const Entry& entry, const StringPiece& wanted) {
                            return StringPiece(entry.name).compare(wanted) < 0;
                          });
}

TypeProxy* Record::fieldByChar(const StringPiece& name, char code) {
  auto it = lowerBound(name);
  if (it != fields_.end() && isNamed(*it, name)) {
    checkCode(*it->proxy, code);
    // Another record shares this proxy, so the caller gets a private copy; writing to the shared
    // one would change that record too.
    if (it->proxy->refCount() > 1) it->proxy = TypeProxyRef(it->proxy->clone());
    return it->proxy.get();
  }
  // The lower bound is the place that keeps the names sorted, which every lookup and merge here
  // depends on.
  it = fields_.insert(it, Entry{name.str(), TypeProxyRef(nullProxyFor(code)->clone())});
  primaryKeyIndex_.store(kUnknown, std::memory_order_relaxed);  // positions moved
  return it->proxy.get();
}

const TypeProxy* Record::fieldByChar(const StringPiece& name, char code) const {
  if (const TypeProxy* stored = findField(name)) {
    checkCode(*stored, code);
    return stored;
  }
  return nullProxyFor(code);
}

const TypeProxy* Record::findField(const StringPiece& name) const {
  auto it = lowerBound(name);
  if (it != fields_.end() && isNamed(*it, name)) return it->proxy.get();
  return nullptr;
}

// A null record leaves the iterators equal, so find returns null before it reads an entry.
Record::FieldFinder::FieldFinder(const Record* record) {
  if (record != nullptr) {
    begin_ = from_ = record->fields_.begin();
    end_ = record->fields_.end();
  }
}

const TypeProxy* Record::FieldFinder::search(const StringPiece& name) {
  // Fields before from_ sort below last_; a name not above it searches from the start.
  if (started_ && compareNames(name.view(), last_.view()) <= 0) from_ = begin_;
  started_ = true;
  last_ = name;
  // The field asked for is usually a few steps on: those are read in turn, the rest halved.
  constexpr int kSteps = 4;
  // At most four entries are compared in turn; from the fifth on, the binary search takes over.
  auto it = from_;
  int order = 1;
  for (int step = 0; it != end_; ++it, ++step) {
    if (step == kSteps) {
      it = std::lower_bound(it, end_, name, [](const Entry& entry, const StringPiece& wanted) {
        return compareNames(entry.name, wanted.view()) < 0;
      });
      // lower_bound does not tell a hit from the next higher name, so the entry is compared once
      // more.
      order = it != end_ ? compareNames(it->name, name.view()) : 1;
      break;
    }
    order = compareNames(it->name, name.view());
    if (order >= 0) break;
  }
  if (it == end_) order = 1;
  if (order == 0) {
    // Names are unique, so a higher name can only lie past the match.
    from_ = it + 1;
    return it->proxy.get();
  }
  // After a miss the finder stays on the first field above the name, which may be the next one
  // asked for. With fields a and c, asking for b stops at c, and asking for c then matches at
  // once.
  from_ = it;
  return nullptr;
}

ScalarProxy<FancyString>* Record::primaryKeyProxy() {
  if (metadata_->primaryKey == nullptr) return nullptr;
  // Creates the field when it is absent and unshares it, so the caller may write to it.
  return static_cast<ScalarProxy<FancyString>*>(fieldByChar(metadata_->primaryKey, 's'));
}

int32_t Record::primaryKeyIndex() const {
  int32_t index = primaryKeyIndex_.load(std::memory_order_relaxed);
  if (index != kUnknown) return index;
  const StringPiece name(metadata_->primaryKey);
  auto it = lowerBound(name);
  index = kAbsent;
  if (it != fields_.end() && isNamed(*it, name)) {
    // Checked once: a field keeps its type (only a new field moves positions, and resets this).
    // A field of another type is never remembered, so every ask throws.
    checkCode(*it->proxy, 's');
    index = static_cast<int32_t>(it - fields_.begin());
  }
  // Readers of a shared record may race to store it; they store the same value.
  primaryKeyIndex_.store(index, std::memory_order_relaxed);
  return index;
}

const ScalarProxy<FancyString>* Record::primaryKeyProxy() const {
  if (metadata_->primaryKey == nullptr) return nullptr;
  const int32_t index = primaryKeyIndex();
  // An absent field yields the shared null proxy, so nullptr from this method means only that the
  // class names no primary key.
  if (index == kAbsent) return static_cast<const ScalarProxy<FancyString>*>(nullProxyFor('s'));
  return static_cast<const ScalarProxy<FancyString>*>(
      fields_[static_cast<size_t>(index)].proxy.get());
}

bool Record::hasPrimaryKey() const {
  const auto* proxy = primaryKeyProxy();
  return proxy != nullptr && proxy->isSet() && proxy->hasValue();
}

const std::string& Record::primaryKeyValue() const {
  const auto* proxy = primaryKeyProxy();
  return proxy == nullptr ? emptyString() : proxy->value();
}

const std::string* Record::primaryKeyIfSet() const {
  const auto* proxy = primaryKeyProxy();
  if (proxy == nullptr || !proxy->isSet() || !proxy->hasValue()) return nullptr;
  // Points into the field's proxy, so it is good only while this record keeps that proxy
  // unchanged.
  return &proxy->value();
}

// Without a key value the string part may be empty and would be the same for many records, which
// is why builders check for a key before storing.
NodeKey Record::nodeKeyValue() const { return NodeKey(typeValue(), primaryKeyValue()); }

std::shared_ptr<Record> Record::mutableClone() const {
  auto clone = std::make_shared<Record>(metadata_);
  // Copies references, not values: a shared proxy is cloned when the new record first asks for it
  // through the mutable fieldByChar. The cached key position starts unknown.
  clone->fields_ = fields_;
  return clone;
}

bool Record::equals(const Record& other) const {
  if (this == &other) return true;
  if (typeValue() != other.typeValue()) return false;
  auto a = fields_.begin();
  auto b = other.fields_.begin();
  // Both lists are sorted, so one pass suffices. A name found on one side only is harmless while
  // its field is unset; a list that has run out counts as above any name left in the other.
  while (a != fields_.end() || b != other.fields_.end()) {
    int order;
    if (a == fields_.end()) {
      order = 1;
    } else if (b == other.fields_.end()) {
      order = -1;
    } else {
      order = StringPiece(a->name).compare(StringPiece(b->name));
    }
    if (order < 0) {
      if (a->proxy->isSet()) return false;
      ++a;
    } else if (order > 0) {
      if (b->proxy->isSet()) return false;
      ++b;
    } else {
      if (a->proxy->isSet() != b->proxy->isSet()) return false;
      if (a->proxy->isSet() && !a->proxy->equals(b->proxy.get())) return false;
      ++a;
      ++b;
    }
  }
  return true;
}

template <typename Caller>
std::shared_ptr<const Record> mergeRecordsWith(const std::shared_ptr<const Record>& existing,
                                               const std::shared_ptr<const Record>& incoming,
                                               Caller call) {
  if (!incoming || incoming == existing) return existing;
  if (!existing) return incoming;
  // Fields of different classes are not mixed; the incoming record wins whole.
  if (existing->typeValue() != incoming->typeValue()) return incoming;
  const auto& current = existing->fields_;
  const auto& added = incoming->fields_;
  if (added.empty()) return existing;
  if (current.empty()) return incoming;

  // Changes are collected first, so that an unchanged merge copies nothing.
  struct Change {
    size_t position;  // index into `current`
    bool replaces;    // replaces current[position], else goes before it
    TypeProxyRef proxy;
    const std::string* name;
  };
  std::vector<Change> changes;
  // Never moves back, since both lists are in name order. With a, c held and b, c coming in, b is
  // recorded as an insertion before index 1 and a differing c as a replacement at index 1.
  size_t position = 0;
  for (const auto& entry : added) {
    // An unset incoming field changes nothing, so a merge cannot clear a field this way.
    if (!entry.proxy->isSet()) continue;
    const StringPiece name(entry.name);
    while (position < current.size() && StringPiece(current[position].name).compare(name) < 0) {
      ++position;
    }
    if (position < current.size() && StringPiece(current[position].name) == name) {
      const TypeProxy& stored = *current[position].proxy;
      // Equal fields are skipped before the clone, which spares the copy in the common case.
      if (!(stored.isSet() && stored.equals(entry.proxy.get()))) {
        auto merged = stored.clone();
        // The merge works on a clone because the stored proxy belongs to a record that must not
        // change. When the caller reports no change, the clone is dropped.
        if (call(*merged, *entry.proxy)) {
          changes.push_back({position, true, TypeProxyRef(std::move(merged)), &entry.name});
        }
      }
      ++position;
    } else {
      // A field new to the record shares the incoming proxy instead of copying it.
      changes.push_back({position, false, entry.proxy, &entry.name});
    }
  }
  if (changes.empty()) return existing;

  auto record = std::make_shared<Record>(existing->metadata());
  auto& fields = record->fields_;
  fields.reserve(current.size() + changes.size());
  size_t next = 0;
  // Changes come in position order, so the output stays sorted. In the example above, a is copied,
  // b is added, and the merged c takes the place of the old one.
  for (auto& change : changes) {
    while (next < change.position) fields.push_back(current[next++]);
    if (change.replaces) {
      // Advancing next steps over the entry being replaced, so it is not copied again by the
      // loops.
      fields.push_back(Record::Entry{current[next++].name, std::move(change.proxy)});
    } else {
      fields.push_back(Record::Entry{*change.name, std::move(change.proxy)});
    }
  }
  while (next < current.size()) fields.push_back(current[next++]);
  return record;
}

std::shared_ptr<const Record> mergeRecords(const std::shared_ptr<const Record>& existing,
                                           const std::shared_ptr<const Record>& incoming) {
  return mergeRecordsWith(existing, incoming, TypeProxyMergeCaller());
}

std::shared_ptr<const Record> additiveMergeRecords(const std::shared_ptr<const Record>& existing,
                                                   const std::shared_ptr<const Record>& incoming) {
  return mergeRecordsWith(existing, incoming, TypeProxyAdditiveMergeCaller());
}

}  // namespace velkor::mobile::graphstore
