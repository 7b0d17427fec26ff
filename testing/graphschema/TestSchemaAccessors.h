// Schema data for tests, described as tables in place of generated code: scalar names and record
// types with their fields, primary keys and possible types. sampleSchemaAccessors() gives a small
// social schema that tests of the graph code share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <graphkit/StringPiece.h>

#include "GraphStore/GraphSchemaUtil.h"

namespace velkor::mobile::graphstore::testschema {

struct FieldDef {
  std::string name;
  std::string typeName;  // a scalar name or a type name of the schema
  char typeCode;
  bool isPrimaryKey = false;
};

struct TypeDef {
  std::string name;
  std::vector<FieldDef> fields;            // in field-table order
  std::vector<std::string> possibleTypes;  // empty for a concrete type
};

class TestSchemaAccessors : public GraphSchemaUtil::SchemaAccessors {
 public:
  TestSchemaAccessors(std::vector<std::string> scalarNames, std::vector<TypeDef> types);
  ~TestSchemaAccessors() override;

  // Scalar names first, then the type names, each in the order given.
  std::vector<std::string> typeNames() override;
  const GraphSchemaUtil::TypeMetadata* typeMetadata(const util::StringPiece& name) override;
  bool isScalarName(const util::StringPiece& name) override;
  bool isScalarPointer(const char* name) override;

  // The scalar name's own characters (for the pointer fast path), or null.
  const char* scalarNameData(const util::StringPiece& name) const;

 private:
  struct StoredType;
  std::vector<std::unique_ptr<std::string>> scalarNames_;
  std::vector<std::unique_ptr<StoredType>> types_;
};

// Scalars ID, String, Int, Float, Boolean, Time. Types:
//   User (key "id"): name, age, score, verified, joined, tags, nicknames, scores, flags, dates,
//     bestFriend (r User), friends (v User), profile (r Profile)
//   Profile (no key): bio, homepage (r Page)
//   Page (key "id"): name, likeCount, owner (r User)
//   Story (key "id"): title, likeCount, author (r Actor), likers (v User), attachments (v Profile)
//   Actor (interface of Page and User; key "id"): name
std::unique_ptr<TestSchemaAccessors> sampleSchemaAccessors();

}  // namespace velkor::mobile::graphstore::testschema
