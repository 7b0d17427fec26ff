// Schema bytes for tests, built with the FlatBuffers builder: the sample social schema (as in
// testing/graphschema) with two named queries, "Friends" and "Me".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "GraphQL/schema/GraphSchemaData_generated.h"

namespace graphqltest {

// The code is stored as a byte beside the type name and tells apart fields of the same type: name
// and tags are both String, with 's' and 'S', and bestFriend and friends are both User, with 'r'
// and 'v'.
struct FieldSpec {
  std::string name;
  std::string typeName;
  char code;
  bool key = false;
};
// possibleTypes stays empty for a plain type; Actor lists User and Page.
struct TypeSpec {
  std::string name;
  std::vector<FieldSpec> fields;
  std::vector<std::string> possibleTypes;
};
// Nests through fields; a selection without them is a leaf, so {"id"} alone asks for id under its
// own name with no type condition.
struct SelectionSpec {
  std::string name;
  std::vector<SelectionSpec> fields = {};
  std::string alias = {};  // empty: the name
  std::string onType = {};
};
struct QuerySpec {
  std::string name;
  std::vector<SelectionSpec> fields;
};

// FlatBuffers cannot start a string, vector or table while another table is open, so the schema is
// built from the inside out: strings and selections, then the tables that point to them, then the
// root. The offsets gathered on the way mean something only to this builder.
inline std::vector<uint8_t> schemaBytes(const std::vector<std::string>& scalars,
                                        const std::vector<TypeSpec>& types,
                                        const std::vector<QuerySpec>& queries) {
  namespace sd = velkor::graphql::schemadata;
  flatbuffers::FlatBufferBuilder fbb;
  // Selections nest, so each level is built before the table that holds it.
  std::function<flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<sd::Selection>>>(
      const std::vector<SelectionSpec>&)>
      selections = [&](const std::vector<SelectionSpec>& specs) {
        std::vector<flatbuffers::Offset<sd::Selection>> out;
        for (const auto& spec : specs) {
          // The lambda calls itself through the std::function it is stored in. A zero offset
          // leaves the field out of the table, so a leaf has no nested vector and a selection
          // without onType has no type name.
          auto nested = spec.fields.empty() ? 0 : selections(spec.fields);
          auto alias = fbb.CreateString(spec.alias.empty() ? spec.name : spec.alias);
          auto name = fbb.CreateString(spec.name);
          auto onType = spec.onType.empty() ? 0 : fbb.CreateString(spec.onType);
          out.push_back(sd::CreateSelection(fbb, alias, name, onType, nested));
        }
        return fbb.CreateVector(out);
      };
  std::vector<flatbuffers::Offset<flatbuffers::String>> scalarOffsets;
  for (const auto& scalar : scalars) scalarOffsets.push_back(fbb.CreateString(scalar));
  std::vector<flatbuffers::Offset<sd::TypeDef>> typeOffsets;
  for (const auto& type : types) {
    std::vector<flatbuffers::Offset<sd::FieldDef>> fields;
    for (const auto& field : type.fields) {
      fields.push_back(sd::CreateFieldDefDirect(fbb, field.name.c_str(), field.typeName.c_str(),
                                                static_cast<uint8_t>(field.code), field.key));
    }
    std::vector<flatbuffers::Offset<flatbuffers::String>> possible;
    for (const auto& name : type.possibleTypes) possible.push_back(fbb.CreateString(name));
    auto name = fbb.CreateString(type.name);
    // Both vectors are finished before the type table starts, but in an order that C++ leaves
    // open; the layout of the bytes may differ between compilers, their meaning does not.
    typeOffsets.push_back(
        sd::CreateTypeDef(fbb, name, fbb.CreateVector(fields), fbb.CreateVector(possible)));
  }
  std::vector<flatbuffers::Offset<sd::NamedFieldSet>> queryOffsets;
  for (const auto& query : queries) {
    auto fields = selections(query.fields);
    auto name = fbb.CreateString(query.name);
    queryOffsets.push_back(sd::CreateNamedFieldSet(fbb, name, fields));
  }
  auto root = sd::CreateSchema(fbb, fbb.CreateVector(scalarOffsets), fbb.CreateVector(typeOffsets),
                               fbb.CreateVector(queryOffsets));
  sd::FinishSchemaBuffer(fbb, root);
  // Copied out because the builder frees its buffer on return.
  return std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

inline std::vector<std::string> sampleScalars() {
  return {"ID", "String", "Int", "Float", "Boolean", "Time"};
}

// Each field's type is one of sampleScalars or a type of this list. Profile and Query have no key
// field, unlike User, Page and Actor.
inline std::vector<TypeSpec> sampleTypes() {
  return {
      {"User",
       {{"id", "ID", 's', true},
        {"name", "String", 's'},
        {"age", "Int", 'i'},
        {"score", "Float", 'd'},
        {"verified", "Boolean", 'b'},
        {"joined", "Time", 'c'},
        {"tags", "String", 'S'},
        {"bestFriend", "User", 'r'},
        {"friends", "User", 'v'},
        {"profile", "Profile", 'r'}},
       {}},
      {"Profile", {{"bio", "String", 's'}}, {}},
      {"Page", {{"id", "ID", 's', true}, {"name", "String", 's'}, {"likeCount", "Int", 'i'}}, {}},
      {"Actor", {{"id", "ID", 's', true}, {"name", "String", 's'}}, {"User", "Page"}},
      {"Query", {{"me", "User", 'r'}}, {}},
  };
}

// likeCount is asked for on Page although me is a User; the empty braces and empty string before
// "Page" hold the places of fields and alias.
inline std::vector<QuerySpec> sampleQueries() {
  return {
      {"Friends", {{"me", {{"id"}, {"name"}, {"friends", {{"id"}, {"name"}}}}}}},
      {"Me",
       {{"me",
         {{"id"},
          {"name"},
          {"age"},
          {"likeCount", {}, "", "Page"},
          {"profile", {{"bio"}}},
          {"bestFriend", {{"id"}, {"name"}}}}}}},
  };
}

inline std::vector<uint8_t> sampleSchemaBytes() {
  return schemaBytes(sampleScalars(), sampleTypes(), sampleQueries());
}

}  // namespace graphqltest
