// Factory functions for shape fields, resolvers and the empty shape, and the merges that unite
// the selections of several fragments.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <graphkit/StringPiece.h>

#include "GraphStore/GraphTypesExport.h"
#include "GraphStore/TreeShape.h"

namespace velkor::mobile::graphstore {

class GRAPHTYPES_EXPORT TreeShapeUtil {
 public:
  // The one process-wide empty shape and the resolver that always gives it.
  static std::shared_ptr<TreeShape> emptyShape();
  static std::shared_ptr<TreeShape::Resolver> emptyResolver();

  // A resolver that gives `shape` for every type.
  static std::shared_ptr<TreeShape::Resolver> asUniversalResolver(
      const std::shared_ptr<TreeShape>& shape);

  // A field that does not own its names: the caller keeps the characters alive.
  static std::shared_ptr<TreeShape::Field> asField(const std::shared_ptr<TreeShape::Resolver>& r,
                                                   const util::StringPiece& alias,
                                                   const util::StringPiece& fieldName);
  // A field that owns a copy of `name`, used as both alias and field name.
  static std::shared_ptr<TreeShape::Field> asField(const std::shared_ptr<TreeShape::Resolver>& r,
                                                   const std::string& name);
  // A scalar field: its nested shape is always the empty shape. Does not own the names.
  static std::shared_ptr<TreeShape::Field> emptyField(const util::StringPiece& alias,
                                                      const util::StringPiece& fieldName);

  // Unions of selections.
  static std::shared_ptr<TreeShape::Resolver> merge(
      const std::vector<std::shared_ptr<TreeShape::Resolver>>& resolvers);
  static std::shared_ptr<TreeShape> merge(const std::vector<std::shared_ptr<TreeShape>>& shapes);

  // A field built by name, with a nested shape for every type or as a scalar.
  class GRAPHTYPES_EXPORT InlineField {
   public:
    InlineField(const std::string& name, const std::shared_ptr<TreeShape>& shape);
    explicit InlineField(const std::string& name);

   private:
    friend class TreeShapeUtil;
    std::shared_ptr<TreeShape::Field> field_;
  };
  static std::shared_ptr<TreeShape::Field> makeInlineField(InlineField f);
};

}  // namespace velkor::mobile::graphstore
