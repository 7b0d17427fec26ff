/*
 * Serves schema lookups from generated tables through small type and field handles. A schema makes
 * types, a type makes fields, and a field leads back to a type through knownTypeOf, which does no
 * metadata lookup; such a type loads its metadata when first asked about fields or possible types.
 * All but the scalar handles share ownership of the accessors, whose tables they point into, so a
 * handle may outlive the schema it came from.
 */
#include "GraphStore/GraphSchemaUtil.h"

#include <algorithm>
#include <cstring>

namespace velkor::mobile::graphstore {

using util::StringPiece;
using Accessors = GraphSchemaUtil::SchemaAccessors;

// Only the text counts, so separate handles for one type are equal, as are same-named types of two
// schemas.
bool GraphSchema::Type::operator==(const Type& other) const {
  return StringPiece(name()) == StringPiece(other.name());
}

GraphSchemaUtil::SchemaAccessors::~SchemaAccessors() {}

// The index stores positions, not pointers, so a copied table refers to its own entries. With
// duplicate names emplace keeps the first: for id, name, id, find("id") gives entry 0 while
// iteration still shows all three.
GraphSchemaUtil::FieldTable::FieldTable(std::vector<Entry> entries) : entries_(std::move(entries)) {
  index_.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
}

const GraphSchemaUtil::FieldTable::Entry* GraphSchemaUtil::FieldTable::find(
    const StringPiece& name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

namespace {

std::unique_ptr<GraphSchema::Type> knownTypeOf(const std::shared_ptr<Accessors>& accessors,
                                               const StringPiece& name);

// A scalar needs nothing but its name, so it does not keep the accessors alive.
class ScalarType : public GraphSchema::Type {
 public:
  explicit ScalarType(const StringPiece& name) : name_(name.str()) {}
  const std::string& name() const override { return name_; }
  bool isScalar() const override { return true; }
  std::unique_ptr<GraphSchema::Field> field(const StringPiece&) const override { return nullptr; }
  std::vector<std::string> fieldNames() const override { return {}; }
  bool matchesType(const Type&) const override { return false; }
  bool matchesTypeName(const StringPiece&) const override { return false; }
  std::unique_ptr<Type> possibleType(const StringPiece&) const override { return nullptr; }
  std::unique_ptr<GraphSchema::Field> primaryKeyField() const override { return nullptr; }

 private:
  std::string name_;
};

class GeneratedField : public GraphSchema::Field {
 public:
  GeneratedField(const StringPiece& name, const GraphSchemaUtil::FieldMetadata* metadata,
                 std::shared_ptr<Accessors> accessors)
      : name_(name.str()), metadata_(metadata), accessors_(std::move(accessors)) {}
  const std::string& name() const override { return name_; }
  char typeCode() const override { return metadata_->typeCode; }
  std::unique_ptr<GraphSchema::Type> fieldType() const override {
    // The piece must wrap the table's own characters, because knownTypeOf recognises scalars by
    // address. Going through a std::string copy would turn a scalar into a composite type without
    // fields.
    return knownTypeOf(accessors_, StringPiece(metadata_->typeName));
  }

 private:
  std::string name_;
  const GraphSchemaUtil::FieldMetadata* metadata_;
  std::shared_ptr<Accessors> accessors_;
};

// A composite type. Its metadata is read on first need; a type whose name has no metadata acts
// as a type without fields or possible types.
class GeneratedType : public GraphSchema::Type {
 public:
  GeneratedType(const StringPiece& name, const GraphSchemaUtil::TypeMetadata* metadata,
                std::shared_ptr<Accessors> accessors)
      : name_(name.str()), metadata_(metadata), accessors_(std::move(accessors)) {
    // Null here means "not read yet", not "no metadata"; loaded_ stays false and the lookup waits
    // for loadedMetadata.
    if (metadata_ != nullptr) adoptMetadata();
  }

  const std::string& name() const override { return name_; }
  bool isScalar() const override { return false; }

  std::unique_ptr<GraphSchema::Field> field(const StringPiece& fieldName) const override {
    const auto* metadata = loadedMetadata();
    if (metadata == nullptr) return nullptr;
    const auto* entry = metadata->fields.find(fieldName);
    if (entry == nullptr) return nullptr;
    return std::make_unique<GeneratedField>(fieldName, &entry->second, accessors_);
  }

  std::vector<std::string> fieldNames() const override {
    std::vector<std::string> names;
    const auto* metadata = loadedMetadata();
    if (metadata == nullptr) return names;
    names.reserve(metadata->fields.size());
    for (const auto& entry : metadata->fields) names.push_back(entry.first.str());
    return names;
  }

  bool matchesType(const Type& other) const override {
    return *this == other || isPossibleType(StringPiece(other.name()));
  }

  bool matchesTypeName(const StringPiece& typeName) const override {
    return StringPiece(name_) == typeName || isPossibleType(typeName);
  }

  std::unique_ptr<Type> possibleType(const StringPiece& typeName) const override {
    // This check has to come first, since knownTypeOf makes a type for whatever name it is given.
    if (!matchesTypeName(typeName)) return nullptr;
    return knownTypeOf(accessors_, typeName);
  }

  std::unique_ptr<GraphSchema::Field> primaryKeyField() const override {
    // Called for its side effect: primaryKey_ is not filled in until the metadata has been
    // adopted.
    loadedMetadata();
    if (primaryKey_ == nullptr) return nullptr;
    return std::make_unique<GeneratedField>(primaryKey_->first, &primaryKey_->second, accessors_);
  }

 private:
  const GraphSchemaUtil::TypeMetadata* loadedMetadata() const {
    // Tests loaded_ rather than metadata_, so a name without metadata is looked up once and not on
    // every call.
    if (!loaded_) {
      metadata_ = accessors_->typeMetadata(StringPiece(name_));
      adoptMetadata();
    }
    return metadata_;
  }

  void adoptMetadata() const {
    loaded_ = true;
    primaryKey_ = nullptr;
    if (metadata_ == nullptr) return;
    // The first field marked as primary key wins. The loop must go by reference, because
    // primaryKey_ keeps the entry's address in the accessors' table.
    for (const auto& entry : metadata_->fields) {
      if (entry.second.isPrimaryKey) {
        primaryKey_ = &entry;
        break;
      }
    }
  }

  // Binary search, which relies on possibleTypes being sorted. lower_bound gives the first name
  // not less than typeName, so `<= 0` can only mean equal. With {"Page", "User"}, "User" finds
  // itself and matches, "Photo" stops at "User" and fails, and "Zone" reaches the end and fails.
  bool isPossibleType(const StringPiece& typeName) const {
    const auto* metadata = loadedMetadata();
    if (metadata == nullptr) return false;
    const auto& types = metadata->possibleTypes;
    auto it = std::lower_bound(
        types.begin(), types.end(), typeName,
        [](const StringPiece& a, const StringPiece& b) { return a.compare(b) < 0; });
    return it != types.end() && it->compare(typeName) <= 0;
  }

  std::string name_;
  // These three are a cache filled from const methods without a lock, so threads sharing one
  // handle need their own locking.
  mutable bool loaded_ = false;
  mutable const GraphSchemaUtil::TypeMetadata* metadata_;
  mutable const GraphSchemaUtil::FieldTable::Entry* primaryKey_ = nullptr;
  std::shared_ptr<Accessors> accessors_;
};

std::unique_ptr<GraphSchema::Type> knownTypeOf(const std::shared_ptr<Accessors>& accessors,
                                               const StringPiece& name) {
  // Compares the address, not the text. A name that is not a scalar's own characters becomes a
  // composite type, unchecked; if it has no metadata, the type simply shows no fields.
  if (accessors->isScalarPointer(name.data())) return std::make_unique<ScalarType>(name);
  return std::make_unique<GeneratedType>(name, nullptr, accessors);
}

class InlineGeneratedSchema : public generated::GeneratedGraphSchema {
 public:
  explicit InlineGeneratedSchema(std::unique_ptr<Accessors> accessors)
      : accessors_(std::move(accessors)) {}

  // Takes names from anywhere, so it goes from address to metadata to text. A caller's own copy of
  // a scalar name fails the address test, has no metadata, and is then recognised by isScalarName.
  // A name that fails all three gives null.
  std::unique_ptr<Type> type(const StringPiece& name) const override {
    if (accessors_->isScalarPointer(name.data())) return std::make_unique<ScalarType>(name);
    if (const auto* metadata = accessors_->typeMetadata(name)) {
      return std::make_unique<GeneratedType>(name, metadata, accessors_);
    }
    if (accessors_->isScalarName(name)) return std::make_unique<ScalarType>(name);
    return nullptr;
  }

  std::vector<std::string> typeNames() const override { return accessors_->typeNames(); }

  // Unlike type(), this does not return null for an unknown name, hence the precondition on the
  // interface.
  std::unique_ptr<Type> knownType(const StringPiece& name) const override {
    return knownTypeOf(accessors_, name);
  }

 private:
  std::shared_ptr<Accessors> accessors_;
};

}  // namespace

std::unique_ptr<generated::GeneratedGraphSchema> GraphSchemaUtil::makeSchema(
    std::unique_ptr<SchemaAccessors> accessors) {
  return std::make_unique<InlineGeneratedSchema>(std::move(accessors));
}

}  // namespace velkor::mobile::graphstore
