// The graph schema as the store sees it: record types with typed fields, their primary keys and
// the concrete types an interface or union stands for. Types and fields are small handles over
// generated schema data; each call hands out a new object that the caller owns.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <graphkit/StringPiece.h>

#include "GraphStore/GraphTypesExport.h"

namespace velkor::mobile::graphstore {

class GRAPHTYPES_EXPORT GraphSchema {
 public:
  class Type;
  class Field;

  virtual ~GraphSchema() {}
  // Null when the schema has no type of that name.
  virtual std::unique_ptr<Type> type(const util::StringPiece& name) const = 0;
  virtual std::vector<std::string> typeNames() const = 0;
};

class GRAPHTYPES_EXPORT GraphSchema::Type {
 public:
  virtual ~Type() {}
  virtual const std::string& name() const = 0;
  virtual bool isScalar() const = 0;
  // Null when the type has no such field.
  virtual std::unique_ptr<Field> field(const util::StringPiece& fieldName) const = 0;
  virtual std::vector<std::string> fieldNames() const = 0;
  // `other` is this type or one of its possible types.
  virtual bool matchesType(const Type& other) const = 0;
  virtual bool matchesTypeName(const util::StringPiece& typeName) const = 0;
  // The type of `typeName` when matchesTypeName(typeName) holds, else null.
  virtual std::unique_ptr<Type> possibleType(const util::StringPiece& typeName) const = 0;
  virtual std::unique_ptr<Field> primaryKeyField() const = 0;

  // Types are equal when their names are.
  bool operator==(const Type& other) const;
  bool operator!=(const Type& other) const { return !(*this == other); }
};

class GRAPHTYPES_EXPORT GraphSchema::Field {
 public:
  virtual ~Field() {}
  virtual const std::string& name() const = 0;
  // The one-letter field-type code ('b', 'i', 'd', 's', 'r', ...).
  virtual char typeCode() const = 0;
  virtual std::unique_ptr<Type> fieldType() const = 0;
};

namespace generated {

// A schema over generated data, which can also hand out types it is known to hold without
// checking their names.
class GRAPHTYPES_EXPORT GeneratedGraphSchema : public GraphSchema {
 public:
  // Requires: `name` is a type name of this schema's own tables.
  virtual std::unique_ptr<Type> knownType(const util::StringPiece& name) const = 0;
};

}  // namespace generated
}  // namespace velkor::mobile::graphstore
