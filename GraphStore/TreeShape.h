// Tree shapes: which fields of a record a tree shows, under which alias, and, through resolvers,
// which shape the sub-tree of a referenced record has for its concrete type. Shapes are immutable
// once built and shared through std::shared_ptr.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <graphkit/StringPiece.h>

#include "GraphStore/GraphSchema.h"
#include "GraphStore/GraphTypesExport.h"

namespace velkor::mobile::graphstore {

class GRAPHTYPES_EXPORT TreeShape {
 public:
  class Resolver;
  class Field;

  virtual ~TreeShape() {}
  // Null when no field has that alias.
  virtual std::shared_ptr<Field> find(const util::StringPiece& alias) = 0;
  virtual bool empty() = 0;
  virtual const std::vector<std::shared_ptr<Field>>& fields() = 0;
  virtual std::string debugName() = 0;
};

class GRAPHTYPES_EXPORT TreeShape::Resolver {
 public:
  virtual ~Resolver() {}
  // The nested shape for records of the concrete type `typeName`.
  virtual std::shared_ptr<TreeShape> resolve(const util::StringPiece& typeName) = 0;
  virtual std::shared_ptr<TreeShape> resolveForType(const GraphSchema::Type& type);
};

class GRAPHTYPES_EXPORT TreeShape::Field : public TreeShape::Resolver {
 public:
  // The field's name in the record schema.
  virtual util::StringPiece fieldName() = 0;
  // The name the field has in the tree (the query's response key); shapes find fields by it.
  virtual util::StringPiece aliasName() = 0;
};

// The shape the system builds: fields sorted by alias name, no alias twice.
class GRAPHTYPES_EXPORT FixedTreeShape : public TreeShape {
 public:
  // Requires: `fields` sorted ascending by alias name with no repeated alias. The debug name is
  // not kept.
  FixedTreeShape(std::vector<std::shared_ptr<Field>>&& fields, const char* debugName);

  std::shared_ptr<Field> find(const util::StringPiece& alias) override;
  bool empty() override;
  const std::vector<std::shared_ptr<Field>>& fields() override;
  std::string debugName() override;

 private:
  std::vector<std::shared_ptr<Field>> fields_;
};

// Collects fields and builds a FixedTreeShape; for a repeated alias the field added last wins.
// Single use: build() moves the fields out.
class GRAPHTYPES_EXPORT TreeShapeBuilder {
 public:
  void add(const std::shared_ptr<TreeShape::Field>& field);
  std::shared_ptr<FixedTreeShape> build();

 private:
  std::vector<std::shared_ptr<TreeShape::Field>> fields_;
};

}  // namespace velkor::mobile::graphstore
