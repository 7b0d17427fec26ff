/*
 * Flattens a tree into bytes and rebuilds it, with the two halves mirroring each other step by
 * step. Saving sends the root, then the counted source records, through writeRecord, which hands
 * each field that has a value to a FieldWriter; loading takes the same path through readRecord and
 * FieldReader. Inline records nest because records and references call each other. The stream has
 * no markers between items, so a change to what one half writes must be matched in the other.
 */
#include "GraphStore/serial/TreeSerializer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "GraphStore/Exception.h"
#include "GraphStore/NodeStore/NodeSourceBuilder.h"
#include "GraphStore/Record.h"
#include "GraphStore/TypeProxy.h"

namespace velkor::mobile::graphstore {

namespace {

using Out = cereal::BinaryOutputArchive;
using In = cereal::BinaryInputArchive;

// Nested inline records deeper than this are refused on reading.
constexpr int kMaxDepth = 64;
// Strings are read in pieces, so a corrupt length fails at the end of the input instead of
// allocating its size.
constexpr uint32_t kReadPiece = 4096;

void writeString(Out& ar, const std::string& value) {
  ar(static_cast<uint32_t>(value.size()));
  ar(cereal::binary_data(value.data(), value.size()));
}

// Booleans travel as one byte, 0 or 1; any other byte is a corrupt blob.
bool readBool(In& ar) {
  // Read as a number first: loading a byte such as 2 straight into a bool would give it an invalid
  // representation.
  uint8_t byte = 0;
  ar(byte);
  if (byte > 1) throw Exception("corrupt boolean in a serialized tree");
  return byte == 1;
}

// Grows the string piece by piece and fills each piece before asking for more: a size of 5000
// takes 4096 bytes, then 904, and a size of 0 skips the loop. When the input runs out, cereal
// throws from the piece being read.
std::string readString(In& ar) {
  uint32_t size = 0;
  ar(size);
  std::string value;
  while (value.size() < size) {
    size_t piece = std::min<size_t>(kReadPiece, size - value.size());
    size_t at = value.size();
    value.resize(at + piece);
    ar(cereal::binary_data(&value[at], piece));
  }
  return value;
}

void writeRecord(Out& ar, const Record& record, const NodeFactory& factory);
std::shared_ptr<const Record> readRecord(In& ar, const NodeFactory& factory, int depth);

// Writes a tag byte, then the type name and primary key (tag 0) or a whole inline record (tag 1).
// A reference to User 1 becomes 0, "User", "1".
void writeReference(Out& ar, const RecordReference& reference, const NodeFactory& factory) {
  if (const NodeKey* key = boost::get<NodeKey>(&reference)) {
    ar(uint8_t{0});
    const char* type = factory.typeNameOf(key->typeValue);
    writeString(ar, type == nullptr ? std::string() : std::string(type));
    writeString(ar, key->primaryKey);
  } else {
    const auto& record = boost::get<std::shared_ptr<const Record>>(reference);
    ar(uint8_t{1});
    writeRecord(ar, *record, factory);
  }
}

// The type name is read in its own statement because the two strings must be taken in the order
// they were written. An inline record counts as one level deeper than the record that refers to
// it.
RecordReference readReference(In& ar, const NodeFactory& factory, int depth) {
  uint8_t tag = 0;
  ar(tag);
  if (tag == 0) {
    std::string type = readString(ar);
    if (!factory.hasType(type)) throw Exception("unknown record type '" + type + "'");
    return NodeKey(factory.typeValueOf(type), readString(ar));
  }
  if (tag != 1) throw Exception("bad record reference tag");
  return readRecord(ar, factory, depth + 1);
}

// The proxy's accept picks the overload. writeRecord calls accept only when hasValue is true, so
// the overloads take the value without testing for null.
class FieldWriter : public TypeProxyVisitor {
 public:
  FieldWriter(Out& ar, const NodeFactory& factory) : ar_(ar), factory_(factory) {}

  void visit(const ScalarProxy<bool>& p) override { ar_(p.value()); }
  void visit(const ScalarProxy<double>& p) override { ar_(p.value()); }
  void visit(const ScalarProxy<int>& p) override { ar_(static_cast<int32_t>(p.value())); }
  void visit(const ScalarProxy<TimePoint>& p) override {
    ar_(static_cast<int64_t>(p.value().time_since_epoch().count()));
  }
  void visit(const ScalarProxy<FancyString>& p) override { writeString(ar_, p.value()); }
  void visit(const ScalarVectorProxy<bool>& p) override {
    list(p.value(), [&](bool v) { ar_(v); });
  }
  void visit(const ScalarVectorProxy<double>& p) override {
    list(p.value(), [&](double v) { ar_(v); });
  }
  void visit(const ScalarVectorProxy<int>& p) override {
    list(p.value(), [&](int v) { ar_(static_cast<int32_t>(v)); });
  }
  void visit(const ScalarVectorProxy<TimePoint>& p) override {
    list(p.value(), [&](TimePoint v) { ar_(static_cast<int64_t>(v.time_since_epoch().count())); });
  }
  void visit(const ScalarVectorProxy<FancyString>& p) override {
    list(p.value(), [&](const std::string& v) { writeString(ar_, v); });
  }
  void visit(const RecordProxy& p) override { writeReference(ar_, *p.reference(), factory_); }
  void visit(const RecordVectorProxy& p) override {
    list(p.entries(), [&](const RecordReference& r) { writeReference(ar_, r, factory_); });
  }

 private:
  // An empty list is a count of 0, which keeps it distinct from a field without a value, where no
  // count is written.
  template <class List, class Each>
  void list(const List& values, Each each) {
    ar_(static_cast<uint32_t>(values.size()));
    for (const auto& value : values) each(value);
  }

  Out& ar_;
  const NodeFactory& factory_;
};

// Each overload must take exactly the bytes that FieldWriter wrote for the same proxy type.
// `depth` is the level of the record being filled.
class FieldReader : public MutableTypeProxyVisitor {
 public:
  FieldReader(In& ar, const NodeFactory& factory, int depth)
      : ar_(ar), factory_(factory), depth_(depth) {}

  void visit(ScalarProxy<bool>& p) override { p.set(readBool(ar_)); }
  void visit(ScalarProxy<double>& p) override { p.set(read<double>()); }
  void visit(ScalarProxy<int>& p) override { p.set(read<int32_t>()); }
  void visit(ScalarProxy<TimePoint>& p) override { p.set(time(read<int64_t>())); }
  void visit(ScalarProxy<FancyString>& p) override { p.set(readString(ar_)); }
  void visit(ScalarVectorProxy<bool>& p) override {
    p.set(list<bool>([&] { return readBool(ar_); }));
  }
  void visit(ScalarVectorProxy<double>& p) override {
    p.set(list<double>([&] { return read<double>(); }));
  }
  void visit(ScalarVectorProxy<int>& p) override {
    p.set(list<int>([&] { return read<int32_t>(); }));
  }
  void visit(ScalarVectorProxy<TimePoint>& p) override {
    p.set(list<TimePoint>([&] { return time(read<int64_t>()); }));
  }
  void visit(ScalarVectorProxy<FancyString>& p) override {
    p.set(list<std::string>([&] { return readString(ar_); }));
  }
  void visit(RecordProxy& p) override {
    p.setProxy(std::make_shared<const RecordReference>(readReference(ar_, factory_, depth_)));
  }
  void visit(RecordVectorProxy& p) override {
    p.setVector(list<RecordReference>([&] { return readReference(ar_, factory_, depth_); }));
  }

 private:
  template <class T>
  T read() {
    T value{};
    ar_(value);
    return value;
  }
  static TimePoint time(int64_t ns) { return TimePoint(std::chrono::nanoseconds(ns)); }
  // No reserve: the count is outside input.
  template <class T, class Next>
  std::vector<T> list(Next next) {
    // Each element takes at least one byte, so a count too large for the input ends in an
    // exception once the bytes run out.
    uint32_t count = read<uint32_t>();
    std::vector<T> values;
    for (uint32_t i = 0; i < count; ++i) values.push_back(next());
    return values;
  }

  In& ar_;
  const NodeFactory& factory_;
  int depth_;
};

// A field "age" holding 30 takes 4 + 3 bytes for its name, 3 for the type code and two flags, and
// 4 for the value: 14 in all. A field without a value stops after the flags.
void writeRecord(Out& ar, const Record& record, const NodeFactory& factory) {
  writeString(ar, record.typeName());
  const auto& entries = record.entries();
  ar(static_cast<uint32_t>(entries.size()));
  FieldWriter writer(ar, factory);
  for (const auto& entry : entries) {
    const TypeProxy* proxy = entry.proxy.get();
    writeString(ar, entry.name);
    ar(static_cast<uint8_t>(proxy->typeChar()), proxy->isSet(), proxy->hasValue());
    if (proxy->hasValue()) proxy->accept(writer);
  }
}

// Root and source records start at depth 0, so inline levels 1 to 64 are accepted and level 65
// throws. Checking before anything is read bounds the recursion.
std::shared_ptr<const Record> readRecord(In& ar, const NodeFactory& factory, int depth) {
  if (depth > kMaxDepth) throw Exception("records nested too deeply");
  std::string type = readString(ar);
  std::shared_ptr<Record> record = factory.createNode(type);
  if (!record) throw Exception("unknown record type '" + type + "'");
  uint32_t count = 0;
  ar(count);
  FieldReader reader(ar, factory, depth);
  for (uint32_t i = 0; i < count; ++i) {
    std::string name = readString(ar);
    uint8_t code = 0;
    ar(code);
    bool isSet = readBool(ar);
    bool hasValue = readBool(ar);
    // Name and type code must both match, because the proxy found here decides how the following
    // bytes are read.
    TypeProxy* proxy = record->fieldByChar(name, static_cast<char>(code));
    if (proxy == nullptr) {
      throw Exception("no field '" + name + "' of type '" +
                      std::string(1, static_cast<char>(code)) + "' in " + type);
    }
    if (hasValue) {
      proxy->accept(reader);
    } else {
      proxy->setNull();
    }
    // Applied after the value or null is stored, so the flag from the stream has the last word.
    proxy->setIsSet(isSet);
  }
  return record;
}

}  // namespace

void save(cereal::BinaryOutputArchive& archive, const Tree& tree, const NodeFactory& factory) {
  if (!tree.record()) throw Exception("cannot serialize a tree without a record");
  writeRecord(archive, *tree.record(), factory);
  // Gathered first because the count goes ahead of the records. A tree without a source writes 0.
  // A root that is also in the source is written twice and comes back as two records.
  std::vector<std::shared_ptr<const Record>> records;
  if (tree.source()) {
    for (auto it = tree.source()->begin(); it != tree.source()->end(); ++it) records.push_back(*it);
  }
  archive(static_cast<uint32_t>(records.size()));
  for (const auto& record : records) writeRecord(archive, *record, factory);
}

std::shared_ptr<Tree> loadTree(cereal::BinaryInputArchive& archive, const NodeFactory& factory,
                               const std::shared_ptr<TreeShape::Resolver>& resolver) {
  std::shared_ptr<const Record> root = readRecord(archive, factory, 0);
  uint32_t count = 0;
  archive(count);
  std::vector<std::shared_ptr<const Record>> records;
  for (uint32_t i = 0; i < count; ++i) records.push_back(readRecord(archive, factory, 0));
  // Looked up after all records are read, so a corrupt stream is reported before a missing shape.
  // A null resolver ends in the same exception as one that finds no shape.
  std::shared_ptr<TreeShape> shape = resolver ? resolver->resolve(root->typeName()) : nullptr;
  if (!shape) throw Exception(std::string("no tree shape for ") + root->typeName());
  return std::make_shared<Tree>(root, nodestore::NodeSourceBuilderBase::make(std::move(records)),
                                shape);
}

}  // namespace velkor::mobile::graphstore
