// How generated schema data reaches the store: the generated code implements SchemaAccessors
// over its static tables, and makeSchema wraps it in the GraphSchema interface.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <graphkit/StringPiece.h>

#include "GraphStore/GraphSchema.h"
#include "GraphStore/GraphTypesExport.h"

namespace velkor::mobile::graphstore {

class GRAPHTYPES_EXPORT GraphSchemaUtil {
 public:
  struct FieldMetadata {
    const char* typeName;  // NUL-terminated name of the field's value type
    char typeCode;
    bool isPrimaryKey;
  };

  // Field name to metadata, hashed by StringPiece hash. It iterates in the order the entries were
  // given, which is the order of fieldNames() and of the primary-key search.
  class GRAPHTYPES_EXPORT FieldTable {
   public:
    using Entry = std::pair<util::StringPiece, FieldMetadata>;

    FieldTable() = default;
    explicit FieldTable(std::vector<Entry> entries);

    // Null when no entry has that name.
    const Entry* find(const util::StringPiece& name) const;
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }
    size_t size() const { return entries_.size(); }

   private:
    std::vector<Entry> entries_;
    std::unordered_map<util::StringPiece, size_t, util::StringPieceHash> index_;
  };

  struct TypeMetadata {
    FieldTable fields;
    // Sorted ascending by StringPiece compare; empty for a concrete type.
    std::vector<util::StringPiece> possibleTypes;
  };

  // Implemented by generated schema code; the records it hands out live as long as it does.
  class GRAPHTYPES_EXPORT SchemaAccessors {
   public:
    virtual ~SchemaAccessors();
    virtual std::vector<std::string> typeNames() = 0;
    // Null when `name` is not a composite type.
    virtual const TypeMetadata* typeMetadata(const util::StringPiece& name) = 0;
    // `name` is one of the scalar type names, compared by text.
    virtual bool isScalarName(const util::StringPiece& name) = 0;
    // `name` is the address of one of the scalar type names' own characters.
    virtual bool isScalarPointer(const char* name) = 0;
  };

  // The schema takes over the accessors; they live until the schema and every type and field
  // made from it are gone.
  static std::unique_ptr<generated::GeneratedGraphSchema> makeSchema(
      std::unique_ptr<SchemaAccessors> accessors);
};

}  // namespace velkor::mobile::graphstore
