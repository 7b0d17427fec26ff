/*
 * Turns plain schema tables into the metadata that graph code looks up by name. The constructor
 * stores all names first and then builds field tables whose type names point at them. Lookups
 * afterwards scan the stored lists and hand out pointers into them, so results are valid only
 * while the accessors object lives.
 */
#include "testing/graphschema/TestSchemaAccessors.h"

#include <algorithm>

namespace velkor::mobile::graphstore::testschema {

using util::StringPiece;

// Owns the characters its metadata refers to. Each string has its own heap allocation because a
// short one such as "id" may keep its characters inside the string object, and growth of a plain
// vector of strings would then move them.
struct TestSchemaAccessors::StoredType {
  std::string name;
  std::vector<std::unique_ptr<std::string>> strings;
  GraphSchemaUtil::TypeMetadata metadata;
};

TestSchemaAccessors::TestSchemaAccessors(std::vector<std::string> scalarNames,
                                         std::vector<TypeDef> types) {
  for (auto& name : scalarNames) scalarNames_.push_back(std::make_unique<std::string>(name));
  // All types are stored before any field is resolved, so a field can name its own type or a later
  // one: User has fields of type User and of Profile, which follows it.
  for (auto& type : types) {
    auto stored = std::make_unique<StoredType>();
    stored->name = type.name;
    types_.push_back(std::move(stored));
  }
  // Field value types point to the stored names, so scalar types take the pointer fast path.
  auto nameData = [this](const std::string& name, StoredType& owner) -> const char* {
    // Scalars are tried first, so a name that is both a scalar and a type resolves to the scalar.
    if (const char* scalar = scalarNameData(StringPiece(name))) return scalar;
    for (const auto& type : types_) {
      if (type->name == name) return type->name.c_str();
    }
    // A name that is neither gets a private copy, whose address isScalarPointer does not
    // recognise.
    owner.strings.push_back(std::make_unique<std::string>(name));
    return owner.strings.back()->c_str();
  };
  for (size_t i = 0; i < types.size(); ++i) {
    StoredType& stored = *types_[i];
    std::vector<GraphSchemaUtil::FieldTable::Entry> entries;
    for (const auto& field : types[i].fields) {
      stored.strings.push_back(std::make_unique<std::string>(field.name));
      entries.emplace_back(StringPiece(*stored.strings.back()),
                           GraphSchemaUtil::FieldMetadata{nameData(field.typeName, stored),
                                                          field.typeCode, field.isPrimaryKey});
    }
    stored.metadata.fields = GraphSchemaUtil::FieldTable(std::move(entries));
    for (const auto& possible : types[i].possibleTypes) {
      stored.strings.push_back(std::make_unique<std::string>(possible));
      stored.metadata.possibleTypes.emplace_back(*stored.strings.back());
    }
    // Only the views are sorted; the strings they point to stay where they are in `strings`.
    std::sort(stored.metadata.possibleTypes.begin(), stored.metadata.possibleTypes.end(),
              util::StringPieceLess());
  }
}

TestSchemaAccessors::~TestSchemaAccessors() = default;

std::vector<std::string> TestSchemaAccessors::typeNames() {
  std::vector<std::string> names;
  for (const auto& scalar : scalarNames_) names.push_back(*scalar);
  for (const auto& type : types_) names.push_back(type->name);
  return names;
}

// Gives null for scalar names as well as unknown ones; if two types share a name, the first wins.
const GraphSchemaUtil::TypeMetadata* TestSchemaAccessors::typeMetadata(const StringPiece& name) {
  for (const auto& type : types_) {
    if (StringPiece(type->name) == name) return &type->metadata;
  }
  return nullptr;
}

bool TestSchemaAccessors::isScalarName(const StringPiece& name) {
  return scalarNameData(name) != nullptr;
}

// Compares addresses, not text. A pointer from scalarNameData("ID") matches, but a separate copy
// of the characters "ID" does not.
bool TestSchemaAccessors::isScalarPointer(const char* name) {
  for (const auto& scalar : scalarNames_) {
    if (scalar->c_str() == name) return true;
  }
  return false;
}

const char* TestSchemaAccessors::scalarNameData(const StringPiece& name) const {
  for (const auto& scalar : scalarNames_) {
    if (StringPiece(*scalar) == name) return scalar->c_str();
  }
  return nullptr;
}

std::unique_ptr<TestSchemaAccessors> sampleSchemaAccessors() {
  std::vector<TypeDef> types;
  // The type name alone does not settle a field's kind: `name` and `tags` are both String and
  // differ in their codes, 's' and 'S'.
  types.push_back({"User",
                   {{"id", "ID", 's', true},
                    {"name", "String", 's'},
                    {"age", "Int", 'i'},
                    {"score", "Float", 'd'},
                    {"verified", "Boolean", 'b'},
                    {"joined", "Time", 'c'},
                    {"tags", "String", 'S'},
                    {"nicknames", "String", 'S'},
                    {"scores", "Float", 'D'},
                    {"flags", "Boolean", 'B'},
                    {"dates", "Time", 'C'},
                    {"counts", "Int", 'I'},
                    {"bestFriend", "User", 'r'},
                    {"friends", "User", 'v'},
                    {"profile", "Profile", 'r'}},
                   {}});
  types.push_back({"Profile", {{"bio", "String", 's'}, {"homepage", "Page", 'r'}}, {}});
  types.push_back({"Page",
                   {{"id", "ID", 's', true},
                    {"name", "String", 's'},
                    {"likeCount", "Int", 'i'},
                    {"owner", "User", 'r'}},
                   {}});
  // `author` names Actor, which is added after Story; the constructor's first pass makes this
  // work.
  types.push_back({"Story",
                   {{"id", "ID", 's', true},
                    {"title", "String", 's'},
                    {"likeCount", "Int", 'i'},
                    {"author", "Actor", 'r'},
                    {"likers", "User", 'v'},
                    {"attachments", "Profile", 'v'}},
                   {}});
  // The one type here with possible types, so it covers the interface case in tests.
  types.push_back({"Actor", {{"id", "ID", 's', true}, {"name", "String", 's'}}, {"User", "Page"}});
  return std::make_unique<TestSchemaAccessors>(
      std::vector<std::string>{"ID", "String", "Int", "Float", "Boolean", "Time"},
      std::move(types));
}

}  // namespace velkor::mobile::graphstore::testschema
