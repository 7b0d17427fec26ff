/*
 * Answers questions about record classes from one array of metadata pointers: a type value indexes
 * it directly, a type name is found by binary search. Both rest on one order, in which names
 * ascend and the entry at index i carries type value i + 1. The schema-built variant makes that
 * order itself: it copies names out of the schema, sorts, numbers, and then hands the finished
 * array to the lookup base.
 */
#include "GraphStore/NodeFactory.h"

#include <algorithm>

#include "GraphStore/Record.h"

namespace velkor::mobile::graphstore {

using util::StringPiece;

NodeFactory::~NodeFactory() = default;

namespace nodefactory {

StaticNodeFactory::StaticNodeFactory(const ClassMetadata* const* table, size_t count)
    : table_(table), count_(count) {}

// The table must be sorted by this same compare, or names that are present could be missed.
// lower_bound gives the first name not below the wanted one, possibly a different name or the end,
// so both are checked.
const ClassMetadata* StaticNodeFactory::find(StringPiece typeName) const {
  const ClassMetadata* const* end = table_ + count_;
  auto it = std::lower_bound(table_, end, typeName,
                             [](const ClassMetadata* metadata, const StringPiece& wanted) {
                               return StringPiece(metadata->typeName).compare(wanted) < 0;
                             });
  if (it == end || StringPiece((*it)->typeName) != typeName) return nullptr;
  return *it;
}

// Value 3 reads table_[2]; 0 and negative values are refused before the subtraction could index
// ahead of the table.
std::shared_ptr<Record> StaticNodeFactory::createNode(int typeValue) const {
  if (typeValue < 1 || static_cast<size_t>(typeValue) > count_) return nullptr;
  return std::make_shared<Record>(table_[typeValue - 1]);
}

std::shared_ptr<Record> StaticNodeFactory::createNode(StringPiece typeName) const {
  const auto* metadata = find(typeName);
  return metadata ? std::make_shared<Record>(metadata) : nullptr;
}

bool StaticNodeFactory::hasType(StringPiece typeName) const { return find(typeName) != nullptr; }

const char* StaticNodeFactory::typeNameOf(int typeValue) const {
  if (typeValue < 1 || static_cast<size_t>(typeValue) > count_) return nullptr;
  return table_[typeValue - 1]->typeName;
}

int StaticNodeFactory::typeValueOf(StringPiece typeName) const {
  const auto* metadata = find(typeName);
  return metadata ? metadata->typeValue : 0;
}

const char* StaticNodeFactory::primaryKeyOf(StringPiece typeName) const {
  const auto* metadata = find(typeName);
  return metadata ? metadata->primaryKey : nullptr;
}

namespace detail {

// Held by pointer, so sorting moves only pointers; metadata points into the two strings, which
// must not change once it is filled.
struct SchemaClasses::OwnedClass {
  std::string typeName;
  std::string primaryKey;
  ClassMetadata metadata;
};

SchemaClasses::SchemaClasses(const GraphSchema& schema) {
  for (const auto& name : schema.typeNames()) {
    auto type = schema.type(StringPiece(name));
    if (!type || type->isScalar()) continue;
    auto owned = std::make_unique<OwnedClass>();
    owned->typeName = type->name();
    if (auto key = type->primaryKeyField()) owned->primaryKey = key->name();
    classes.push_back(std::move(owned));
  }
  std::sort(classes.begin(), classes.end(),
            [](const std::unique_ptr<OwnedClass>& a, const std::unique_ptr<OwnedClass>& b) {
              return StringPiece(a->typeName).compare(StringPiece(b->typeName)) < 0;
            });
  table.reserve(classes.size());
  for (size_t i = 0; i < classes.size(); ++i) {
    auto& owned = *classes[i];
    // Numbering follows the sort: Page and User get 1 and 2, whatever order the schema listed them
    // in.
    owned.metadata = ClassMetadata{static_cast<int32_t>(i + 1), owned.typeName.c_str(),
                                   owned.primaryKey.c_str()};
    table.push_back(&owned.metadata);
  }
}

SchemaClasses::~SchemaClasses() = default;

}  // namespace detail

// Bases are constructed in declaration order, so the table is complete when its address is taken;
// it must not grow afterwards.
SchemaNodeFactory::SchemaNodeFactory(const GraphSchema& schema)
    : detail::SchemaClasses(schema), StaticNodeFactory(table.data(), table.size()) {}

SchemaNodeFactory::~SchemaNodeFactory() = default;

}  // namespace nodefactory
}  // namespace velkor::mobile::graphstore
