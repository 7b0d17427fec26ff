// Node factories own the class metadata of every record class and make empty records by type
// value or type name. StaticNodeFactory answers from a table sorted by type name;
// SchemaNodeFactory builds such a table from a graph schema.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <graphkit/StringPiece.h>

#include "GraphStore/GraphCoreExport.h"
#include "GraphStore/GraphSchema.h"
#include "GraphStore/NodeKey.h"

namespace velkor::mobile::graphstore {

class Record;

class GRAPHCORE_EXPORT NodeFactory {
 public:
  virtual ~NodeFactory();
  // A new empty record of that class, or null.
  virtual std::shared_ptr<Record> createNode(int typeValue) const = 0;
  virtual std::shared_ptr<Record> createNode(util::StringPiece typeName) const = 0;
  virtual bool hasType(util::StringPiece typeName) const = 0;
  // Null when unknown.
  virtual const char* typeNameOf(int typeValue) const = 0;
  // 0 when unknown.
  virtual int typeValueOf(util::StringPiece typeName) const = 0;
  // The primary-key field's name (empty when the class has none); null when the class is unknown.
  virtual const char* primaryKeyOf(util::StringPiece typeName) const = 0;
};

namespace nodefactory {

class GRAPHCORE_EXPORT StaticNodeFactory : public NodeFactory {
 public:
  // Requires: `table` sorted by type name with type values 1..count in that order; the table
  // and its metadata outlive the factory and every record it makes.
  StaticNodeFactory(const ClassMetadata* const* table, size_t count);

  std::shared_ptr<Record> createNode(int typeValue) const override;
  std::shared_ptr<Record> createNode(util::StringPiece typeName) const override;
  bool hasType(util::StringPiece typeName) const override;
  const char* typeNameOf(int typeValue) const override;
  int typeValueOf(util::StringPiece typeName) const override;
  const char* primaryKeyOf(util::StringPiece typeName) const override;

 private:
  const ClassMetadata* find(util::StringPiece typeName) const;

  const ClassMetadata* const* table_;
  size_t count_;
};

namespace detail {
// The class metadata a SchemaNodeFactory owns, built before the table over it.
struct SchemaClasses {
  struct OwnedClass;
  explicit SchemaClasses(const GraphSchema& schema);
  ~SchemaClasses();
  std::vector<std::unique_ptr<OwnedClass>> classes;
  std::vector<const ClassMetadata*> table;
};
}  // namespace detail

// Numbers the schema's non-scalar types 1..n in type-name order and answers from that table.
class GRAPHCORE_EXPORT SchemaNodeFactory : private detail::SchemaClasses, public StaticNodeFactory {
 public:
  explicit SchemaNodeFactory(const GraphSchema& schema);
  ~SchemaNodeFactory() override;
  SchemaNodeFactory(const SchemaNodeFactory&) = delete;
  SchemaNodeFactory& operator=(const SchemaNodeFactory&) = delete;
};

}  // namespace nodefactory
}  // namespace velkor::mobile::graphstore
