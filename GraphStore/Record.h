// A normalized object of the graph: an instance of one record class holding a name-sorted list of
// typed fields. Records reached through shared_ptr<const Record> never change; a change is made
// on mutableClone(), and merges return the very same object when nothing changed.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <graphkit/StringPiece.h>

#include "GraphStore/GraphCoreExport.h"
#include "GraphStore/NodeKey.h"
#include "GraphStore/TypeProxy.h"
#include "GraphStore/util/KeyHash.h"

namespace velkor::mobile::graphstore {

class GRAPHCORE_EXPORT Record : public std::enable_shared_from_this<Record> {
 public:
  struct Entry {
    std::string name;
    TypeProxyRef proxy;
  };

  // Iterates the set fields in name order, yielding (name, proxy).
  class GRAPHCORE_EXPORT const_iterator {
   public:
    using value_type = std::pair<util::StringPiece, const TypeProxy*>;
    const_iterator(std::vector<Entry>::const_iterator at, std::vector<Entry>::const_iterator end);
    value_type operator*() const { return {util::StringPiece(at_->name), at_->proxy.get()}; }
    const_iterator& operator++();
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }
    bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

   private:
    void skipUnset();
    std::vector<Entry>::const_iterator at_;
    std::vector<Entry>::const_iterator end_;
  };

  // findField for names asked in ascending order (a shape's fields), each search starting where
  // the one before ended; any order still finds the right field. Null record: finds nothing.
  class GRAPHCORE_EXPORT FieldFinder {
   public:
    explicit FieldFinder(const Record* record);
    const TypeProxy* find(const util::StringPiece& name) {
      if (begin_ == end_) return nullptr;
      // Usually the next field is the one asked for; names are unique, so it is the field, and
      // the finder ends as search() would leave it.
      if (from_ != end_ && util::sameKey(from_->name, name.view())) {
        started_ = true;
        last_ = name;
        return (from_++)->proxy.get();
      }
      return search(name);
    }

   private:
    const TypeProxy* search(const util::StringPiece& name);

    std::vector<Entry>::const_iterator begin_{};
    std::vector<Entry>::const_iterator from_{};
    std::vector<Entry>::const_iterator end_{};
    util::StringPiece last_;
    bool started_ = false;
  };

  // An empty record of that class. Requires: `metadata` outlives the record.
  explicit Record(const ClassMetadata* metadata);
  ~Record();
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  const ClassMetadata* metadata() const { return metadata_; }
  int typeValue() const { return metadata_->typeValue; }
  const char* typeName() const { return metadata_->typeName; }

  // The field of that name, created when absent and private to this record. Throws
  // MismatchException when it is stored with another code and `code` is not space.
  TypeProxy* fieldByChar(const util::StringPiece& name, char code);
  // The stored field after the same check, or the process-wide null proxy of `code` when absent.
  const TypeProxy* fieldByChar(const util::StringPiece& name, char code) const;
  // The stored field of that name, or null; no type check.
  const TypeProxy* findField(const util::StringPiece& name) const;

  // The string field named by the class's primary key; null when the class names none.
  ScalarProxy<FancyString>* primaryKeyProxy();
  const ScalarProxy<FancyString>* primaryKeyProxy() const;
  // The class has a primary key and its field holds a value.
  bool hasPrimaryKey() const;
  // Requires: the class has a primary key. Empty when the field is absent.
  const std::string& primaryKeyValue() const;
  // The primary key's value when hasPrimaryKey(), else null.
  const std::string* primaryKeyIfSet() const;
  NodeKey nodeKeyValue() const;

  // A new record of the same class sharing every field proxy.
  std::shared_ptr<Record> mutableClone() const;

  const_iterator begin() const { return const_iterator(fields_.begin(), fields_.end()); }
  const_iterator end() const { return const_iterator(fields_.end(), fields_.end()); }
  // Every stored entry, set or not, in name order.
  const std::vector<Entry>& entries() const { return fields_; }

  // Start reading the field list, then (once it has arrived) the fields, into the cache:
  // hints that change nothing.
  void prefetchFields() const {
    const char* at = reinterpret_cast<const char*>(fields_.data());
    const char* end = reinterpret_cast<const char*>(fields_.data() + fields_.size());
    for (; at < end; at += 64) __builtin_prefetch(at);
  }
  void prefetchFieldValues() const {
    for (const auto& entry : fields_) __builtin_prefetch(entry.proxy.get());
  }

  // Field by field equality of content (unset fields count as absent).
  bool equals(const Record& other) const;

 private:
  template <typename Caller>
  friend std::shared_ptr<const Record> mergeRecordsWith(const std::shared_ptr<const Record>&,
                                                        const std::shared_ptr<const Record>&,
                                                        Caller);

  std::vector<Entry>::iterator lowerBound(const util::StringPiece& name);
  std::vector<Entry>::const_iterator lowerBound(const util::StringPiece& name) const;

  // The position of the primary-key field in fields_, found and its type checked once: keys are
  // asked for on every store, lookup and merge. kUnknown until looked up, kAbsent when there is
  // no such field. Throws MismatchException when the field is not a string.
  static constexpr int32_t kUnknown = -2;
  static constexpr int32_t kAbsent = -1;
  int32_t primaryKeyIndex() const;

  const ClassMetadata* metadata_;
  std::vector<Entry> fields_;
  mutable std::atomic<int32_t> primaryKeyIndex_{kUnknown};
};

inline bool operator==(const Record& a, const Record& b) { return a.equals(b); }
inline bool operator!=(const Record& a, const Record& b) { return !a.equals(b); }

// The merge of `incoming` into `existing`: `existing` itself when nothing changed, `incoming`
// when the classes differ, else a new record with the merged fields.
GRAPHCORE_EXPORT std::shared_ptr<const Record> mergeRecords(
    const std::shared_ptr<const Record>& existing, const std::shared_ptr<const Record>& incoming);
// The same with the additive merge of record lists.
GRAPHCORE_EXPORT std::shared_ptr<const Record> additiveMergeRecords(
    const std::shared_ptr<const Record>& existing, const std::shared_ptr<const Record>& incoming);

}  // namespace velkor::mobile::graphstore
