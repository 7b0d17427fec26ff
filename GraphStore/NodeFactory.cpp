#include "GraphStore/NodeFactory.h"

#include <algorithm>

#include "GraphStore/Record.h"

namespace velkor::mobile::graphstore {

using util::StringPiece;

NodeFactory::~NodeFactory() = default;

namespace nodefactory {

StaticNodeFactory::StaticNodeFactory(const ClassMetadata* const* table, size_t count)
    : table_(table), count_(count) {}

const ClassMetadata* StaticNodeFactory::find(StringPiece typeName) const {
  const ClassMetadata* const* end = table_ + count_;
  auto it = std::lower_bound(table_, end, typeName,
                             [](const ClassMetadata* metadata, const StringPiece& wanted) {
                               return StringPiece(metadata->typeName).compare(wanted) < 0;
                             });
  if (it == end || StringPiece((*it)->typeName) != typeName) return nullptr;
  return *it;
}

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

struct SchemaNodeFactory::OwnedClass {
  std::string typeName;
  std::string primaryKey;
  ClassMetadata metadata;
};

SchemaNodeFactory::SchemaNodeFactory(const GraphSchema& schema) {
  for (const auto& name : schema.typeNames()) {
    auto type = schema.type(StringPiece(name));
    if (!type || type->isScalar()) continue;
    auto owned = std::make_unique<OwnedClass>();
    owned->typeName = type->name();
    if (auto key = type->primaryKeyField()) owned->primaryKey = key->name();
    classes_.push_back(std::move(owned));
  }
  std::sort(classes_.begin(), classes_.end(),
            [](const std::unique_ptr<OwnedClass>& a, const std::unique_ptr<OwnedClass>& b) {
              return StringPiece(a->typeName).compare(StringPiece(b->typeName)) < 0;
            });
  table_.reserve(classes_.size());
  for (size_t i = 0; i < classes_.size(); ++i) {
    auto& owned = *classes_[i];
    owned.metadata = ClassMetadata{static_cast<int32_t>(i + 1), owned.typeName.c_str(),
                                   owned.primaryKey.c_str()};
    table_.push_back(&owned.metadata);
  }
  inner_ = std::make_unique<StaticNodeFactory>(table_.data(), table_.size());
}

SchemaNodeFactory::~SchemaNodeFactory() = default;

std::shared_ptr<Record> SchemaNodeFactory::createNode(int typeValue) const {
  return inner_->createNode(typeValue);
}
std::shared_ptr<Record> SchemaNodeFactory::createNode(StringPiece typeName) const {
  return inner_->createNode(typeName);
}
bool SchemaNodeFactory::hasType(StringPiece typeName) const { return inner_->hasType(typeName); }
const char* SchemaNodeFactory::typeNameOf(int typeValue) const {
  return inner_->typeNameOf(typeValue);
}
int SchemaNodeFactory::typeValueOf(StringPiece typeName) const {
  return inner_->typeValueOf(typeName);
}
const char* SchemaNodeFactory::primaryKeyOf(StringPiece typeName) const {
  return inner_->primaryKeyOf(typeName);
}

}  // namespace nodefactory
}  // namespace velkor::mobile::graphstore
