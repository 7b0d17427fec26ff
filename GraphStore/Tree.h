// A tree: the read-only view clients get of graph data, one root record with the node source that
// resolves its references and the shape that says which fields show, under which alias, and how
// nested records are shaped.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <graphkit/StringPiece.h>

#include "GraphStore/GraphCoreExport.h"
#include "GraphStore/NodeSource.h"
#include "GraphStore/Record.h"
#include "GraphStore/TreeShape.h"

namespace velkor::mobile::graphstore {

namespace util {
class RecordsExtractor;
}

class GRAPHCORE_EXPORT Tree {
 public:
  // One field of a tree, as a view.
  class GRAPHCORE_EXPORT Field {
   public:
    Field() = default;
    Field(const TypeProxy* proxy, std::shared_ptr<const NodeSource> source,
          std::shared_ptr<TreeShape::Field> shapeField);

    const TypeProxy* proxy() const { return proxy_; }
    const std::shared_ptr<const NodeSource>& source() const { return source_; }
    const std::shared_ptr<TreeShape::Field>& shapeField() const { return shapeField_; }

    // Of the shape field; empty when there is none.
    util::StringPiece fieldName() const;
    util::StringPiece aliasName() const;
    // 0 when there is no proxy or it is unset, else the number of its type code.
    int fieldType() const;
    // The referenced record as a tree; null when the field is unset, null or unresolved. Throws
    // MismatchException when the field is not a reference.
    std::unique_ptr<Tree> getTree() const;
    // An extractor over a list of references, with the source it reads; both empty when the
    // field is unset or null.
    std::pair<std::unique_ptr<util::RecordsExtractor>, std::shared_ptr<const NodeSource>>
    getTreeVectorExtractor() const;
    // The referenced records as trees, in list order; null when the field is unset or null.
    std::unique_ptr<std::vector<std::shared_ptr<Tree>>> getTreeVector() const;

   private:
    const TypeProxy* proxy_ = nullptr;
    std::shared_ptr<const NodeSource> source_;
    std::shared_ptr<TreeShape::Field> shapeField_;
  };

  // Iterates the shape's fields in shape order, skipping those the record does not set.
  class GRAPHCORE_EXPORT const_iterator {
   public:
    const_iterator(const Tree* tree, size_t position);
    const Field& operator*() const { return current_; }
    const Field* operator->() const { return &current_; }
    const_iterator& operator++();
    bool operator==(const const_iterator& other) const {
      return position_ == other.position_ && fields_ == other.fields_;
    }
    bool operator!=(const const_iterator& other) const { return !(*this == other); }

   private:
    void settle();
    size_t position_;
    std::shared_ptr<const Record> record_;
    std::shared_ptr<const NodeSource> source_;
    const std::vector<std::shared_ptr<TreeShape::Field>>* fields_;
    Field current_;
  };

  Tree(const std::shared_ptr<const Record>& record, const std::shared_ptr<const NodeSource>& source,
       const std::shared_ptr<TreeShape>& shape);

  const std::shared_ptr<const Record>& record() const { return record_; }
  const std::shared_ptr<const NodeSource>& source() const { return source_; }
  const std::shared_ptr<TreeShape>& shape() const { return shape_; }

  // The field of that alias; the record's primary-key field also when the shape lacks it.
  Field field(const util::StringPiece& name) const;

  const_iterator begin() const;
  const_iterator end() const;

 private:
  std::shared_ptr<const Record> record_;
  std::shared_ptr<const NodeSource> source_;
  std::shared_ptr<TreeShape> shape_;
};

}  // namespace velkor::mobile::graphstore
