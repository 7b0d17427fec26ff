// Typed field values of records. Each proxy knows its one-letter type code, whether it is part of
// the record (set) and whether it holds a value (non-null), and how to copy, compare and merge
// itself. Proxies are reference-counted and shared between records until one of them changes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/variant.hpp>

#include "GraphStore/GraphCoreExport.h"
#include "GraphStore/NodeKey.h"
#include "GraphStore/NodeSource.h"

namespace velkor::mobile::graphstore {

class ChangeWalk;
class Record;
class TypeProxyVisitor;
class MutableTypeProxyVisitor;

using FancyString = std::string;
// System-clock time point in signed 64-bit nanoseconds.
using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// A record held inline (alternative 0) or a keyed record named by its key (alternative 1).
using RecordReference = boost::variant<std::shared_ptr<const Record>, NodeKey>;

class GRAPHCORE_EXPORT TypeProxy {
 public:
  TypeProxy() = default;
  TypeProxy(const TypeProxy& other) : isSet_(other.isSet_) {}
  TypeProxy& operator=(const TypeProxy&) = delete;
  virtual ~TypeProxy();

  // A new proxy of the same class with the set flag and the value copied (a reference proxy
  // shares the same reference object).
  virtual std::unique_ptr<TypeProxy> clone() const = 0;
  virtual char typeChar() const = 0;
  virtual void accept(TypeProxyVisitor& visitor) const = 0;
  virtual void accept(MutableTypeProxyVisitor& visitor) = 0;
  // Reference proxies copy the records they reach into `store` (see shrinkSource).
  virtual void copyReachable(const NodeSource& source, NodeStore* store) const;
  virtual void setNull() = 0;
  virtual bool hasValue() const = 0;
  // Both throw std::bad_cast for a proxy of another class; return whether this changed.
  virtual bool mergeValue(const TypeProxy& incoming) = 0;
  virtual bool additiveMergeValue(const TypeProxy& incoming);
  // Change tests of the store's shape walk; `this` is the old side in differs().
  virtual bool differs(const TypeProxy& other, ChangeWalk& walk) const;
  virtual bool differsFromAbsent(ChangeWalk& walk, bool isOldSide) const;
  virtual bool equals(const TypeProxy* other) const = 0;

  // Merge an incoming field into this one; true when this changed.
  bool merge(const TypeProxy& incoming);
  bool additiveMerge(const TypeProxy& incoming);

  bool isSet() const { return isSet_; }
  void setIsSet(bool isSet) { isSet_ = isSet; }
  uint16_t refCount() const { return refCount_.load(); }

 private:
  friend class TypeProxyRef;
  mutable std::atomic<uint16_t> refCount_{0};
  bool isSet_ = false;
};

// A counted reference to a proxy, as held by records' field lists. A copy shares the proxy; when
// the 16-bit count is exhausted, a copy takes a private clone instead.
class GRAPHCORE_EXPORT TypeProxyRef {
 public:
  TypeProxyRef() = default;
  explicit TypeProxyRef(std::unique_ptr<TypeProxy> owned);
  TypeProxyRef(const TypeProxyRef& other);
  TypeProxyRef(TypeProxyRef&& other) noexcept : proxy_(other.proxy_) { other.proxy_ = nullptr; }
  TypeProxyRef& operator=(TypeProxyRef other) noexcept {
    std::swap(proxy_, other.proxy_);
    return *this;
  }
  ~TypeProxyRef();

  TypeProxy* get() const { return proxy_; }
  TypeProxy* operator->() const { return proxy_; }
  TypeProxy& operator*() const { return *proxy_; }
  explicit operator bool() const { return proxy_ != nullptr; }

 private:
  TypeProxy* proxy_ = nullptr;
};

struct TypeProxyMergeCaller {
  bool operator()(TypeProxy& existing, const TypeProxy& incoming) const {
    return existing.merge(incoming);
  }
};
struct TypeProxyAdditiveMergeCaller {
  bool operator()(TypeProxy& existing, const TypeProxy& incoming) const {
    return existing.additiveMerge(incoming);
  }
};

// Scalar fields: b d i c s.
template <typename T>
class GRAPHCORE_EXPORT ScalarProxy : public TypeProxy {
 public:
  ScalarProxy() : value_(nullValue()) {}

  void set(T value);
  const T& value() const { return value_; }
  static const T& nullValue();

  std::unique_ptr<TypeProxy> clone() const override;
  char typeChar() const override;
  void accept(TypeProxyVisitor& visitor) const override;
  void accept(MutableTypeProxyVisitor& visitor) override;
  void setNull() override;
  // Final, so that the record's key checks call it directly.
  bool hasValue() const final { return nonNull_; }
  bool mergeValue(const TypeProxy& incoming) override;
  bool equals(const TypeProxy* other) const override;

 private:
  bool nonNull_ = false;
  T value_;
};

// Lists of scalars: B D I C S. A null list reads as emptyVector().
template <typename T>
class GRAPHCORE_EXPORT ScalarVectorProxy : public TypeProxy {
 public:
  // Swaps `values` in; the argument receives the old list.
  void set(std::vector<T>& values);
  void set(std::vector<T>&& values) { set(values); }
  const std::vector<T>& value() const { return nonNull_ ? value_ : emptyVector(); }
  static const std::vector<T>& emptyVector();

  std::unique_ptr<TypeProxy> clone() const override;
  char typeChar() const override;
  void accept(TypeProxyVisitor& visitor) const override;
  void accept(MutableTypeProxyVisitor& visitor) override;
  void setNull() override { nonNull_ = false; }
  bool hasValue() const override { return nonNull_; }
  bool mergeValue(const TypeProxy& incoming) override;
  bool equals(const TypeProxy* other) const override;

 private:
  bool nonNull_ = false;
  std::vector<T> value_;
};

#define GRAPHSTORE_DECLARE_SCALARS(T)   \
  extern template class ScalarProxy<T>; \
  extern template class ScalarVectorProxy<T>;
GRAPHSTORE_DECLARE_SCALARS(bool)
GRAPHSTORE_DECLARE_SCALARS(double)
GRAPHSTORE_DECLARE_SCALARS(int)
GRAPHSTORE_DECLARE_SCALARS(TimePoint)
GRAPHSTORE_DECLARE_SCALARS(FancyString)
#undef GRAPHSTORE_DECLARE_SCALARS

// A reference to one record.
class GRAPHCORE_EXPORT RecordSourceProxy : public TypeProxy {
 public:
  // Null when no reference; inline: that record; key: the source's record of the key.
  std::shared_ptr<const Record> fetchRecordImpl(const NodeSource& source) const;
  const std::shared_ptr<const RecordReference>& reference() const { return reference_; }
  void setProxy(const std::shared_ptr<const RecordReference>& reference);
  // Sets the proxy to `record`: keyed records are first put into `sink` (when given) and then
  // referenced by key, others held inline. Returns the record kept.
  std::shared_ptr<const Record> storeRecord(const std::shared_ptr<const Record>& record,
                                            NodeSink* sink);

  void copyReachable(const NodeSource& source, NodeStore* store) const override;
  void setNull() override { reference_.reset(); }
  bool hasValue() const override { return reference_ != nullptr; }
  bool mergeValue(const TypeProxy& incoming) override;
  bool additiveMergeValue(const TypeProxy& incoming) override;
  bool differs(const TypeProxy& other, ChangeWalk& walk) const override;
  bool differsFromAbsent(ChangeWalk& walk, bool isOldSide) const override;
  bool equals(const TypeProxy* other) const override;

 private:
  bool mergeReference(const TypeProxy& incoming, bool additive);

  std::shared_ptr<const RecordReference> reference_;
};

class GRAPHCORE_EXPORT RecordProxy : public RecordSourceProxy {
 public:
  RecordProxy() = default;
  // Set; a keyed record becomes a key reference, any other an inline one.
  explicit RecordProxy(const std::shared_ptr<const Record>& record);
  // Set, holding the key (typeValue, primaryKey).
  RecordProxy(int32_t typeValue, const std::string& primaryKey);

  std::unique_ptr<TypeProxy> clone() const override;
  char typeChar() const override { return 'r'; }
  void accept(TypeProxyVisitor& visitor) const override;
  void accept(MutableTypeProxyVisitor& visitor) override;
};

// A list of record references.
class GRAPHCORE_EXPORT RecordVectorSourceProxy : public TypeProxy {
 public:
  size_t size() const { return entries_.size(); }
  const std::vector<RecordReference>& entries() const { return entries_; }
  std::shared_ptr<const Record> fetchRecord(size_t index, const NodeSource& source) const;
  void setVector(std::vector<RecordReference>&& entries);
  // Set and non-null; each non-null record is appended as storeRecord would hold it.
  std::vector<std::shared_ptr<const Record>> storeRecords(
      std::vector<std::shared_ptr<const Record>> records, NodeSink* sink);

  void copyReachable(const NodeSource& source, NodeStore* store) const override;
  void setNull() override;
  bool hasValue() const override { return nonNull_; }
  bool mergeValue(const TypeProxy& incoming) override;
  bool additiveMergeValue(const TypeProxy& incoming) override;
  bool differs(const TypeProxy& other, ChangeWalk& walk) const override;
  bool differsFromAbsent(ChangeWalk& walk, bool isOldSide) const override;
  bool equals(const TypeProxy* other) const override;

 private:
  bool nonNull_ = false;
  std::vector<RecordReference> entries_;
};

class GRAPHCORE_EXPORT RecordVectorProxy : public RecordVectorSourceProxy {
 public:
  void set(const std::vector<std::shared_ptr<const Record>>& records);
  // The resolved records in entry order; entries that resolve to nothing are left out.
  std::vector<std::shared_ptr<const Record>> operator()(const NodeSource& source) const;

  std::unique_ptr<TypeProxy> clone() const override;
  char typeChar() const override { return 'v'; }
  void accept(TypeProxyVisitor& visitor) const override;
  void accept(MutableTypeProxyVisitor& visitor) override;
};

// The proxy of a request for any type; it never holds a value.
class GRAPHCORE_EXPORT BSTypeProxy : public TypeProxy {
 public:
  std::unique_ptr<TypeProxy> clone() const override;
  char typeChar() const override { return ' '; }
  void accept(TypeProxyVisitor&) const override {}
  void accept(MutableTypeProxyVisitor&) override {}
  void setNull() override {}
  bool hasValue() const override { return false; }
  bool mergeValue(const TypeProxy&) override { return false; }
  bool equals(const TypeProxy* other) const override;
};

class GRAPHCORE_EXPORT TypeProxyVisitor {
 public:
  virtual ~TypeProxyVisitor();
  virtual void visit(const ScalarProxy<bool>& proxy) = 0;
  virtual void visit(const ScalarProxy<double>& proxy) = 0;
  virtual void visit(const ScalarProxy<int>& proxy) = 0;
  virtual void visit(const ScalarProxy<TimePoint>& proxy) = 0;
  virtual void visit(const ScalarProxy<FancyString>& proxy) = 0;
  virtual void visit(const ScalarVectorProxy<bool>& proxy) = 0;
  virtual void visit(const ScalarVectorProxy<double>& proxy) = 0;
  virtual void visit(const ScalarVectorProxy<int>& proxy) = 0;
  virtual void visit(const ScalarVectorProxy<TimePoint>& proxy) = 0;
  virtual void visit(const ScalarVectorProxy<FancyString>& proxy) = 0;
  virtual void visit(const RecordProxy& proxy) = 0;
  virtual void visit(const RecordVectorProxy& proxy) = 0;
};

class GRAPHCORE_EXPORT MutableTypeProxyVisitor {
 public:
  virtual ~MutableTypeProxyVisitor();
  virtual void visit(ScalarProxy<bool>& proxy) = 0;
  virtual void visit(ScalarProxy<double>& proxy) = 0;
  virtual void visit(ScalarProxy<int>& proxy) = 0;
  virtual void visit(ScalarProxy<TimePoint>& proxy) = 0;
  virtual void visit(ScalarProxy<FancyString>& proxy) = 0;
  virtual void visit(ScalarVectorProxy<bool>& proxy) = 0;
  virtual void visit(ScalarVectorProxy<double>& proxy) = 0;
  virtual void visit(ScalarVectorProxy<int>& proxy) = 0;
  virtual void visit(ScalarVectorProxy<TimePoint>& proxy) = 0;
  virtual void visit(ScalarVectorProxy<FancyString>& proxy) = 0;
  virtual void visit(RecordProxy& proxy) = 0;
  virtual void visit(RecordVectorProxy& proxy) = 0;
};

// The process-wide unset proxy of a type code; never null and never to be changed. Throws
// Exception "unknown field type for getting: " + code for an unknown code.
GRAPHCORE_EXPORT const TypeProxy* nullProxyFor(char code);

// The number Tree::Field::fieldType reports for a code; 0 for space and unknown codes.
GRAPHCORE_EXPORT int fieldTypeNumber(char code);

// Copies `record` and every keyed record it reaches through `source` into `store`; a record the
// store already holds is not copied again, which also ends cycles.
GRAPHCORE_EXPORT void shrinkSource(const std::shared_ptr<const Record>& record,
                                   const NodeSource& source, NodeStore* store);

}  // namespace velkor::mobile::graphstore
