/*
 * Builds shapes from small resolver objects that are asked for a nested shape only once a concrete
 * type is known. A resolver becomes a field by being wrapped with names, borrowed or owned, and
 * the field passes resolve() on to it. Merging shapes groups their fields by alias and merges the
 * resolvers of each group; a merged resolver merges shapes again one level down when it is
 * resolved, so nested selections are united step by step rather than up front.
 */
#include "GraphStore/TreeShapeUtil.h"

#include <map>

#include <graphkit/Optimizations.h>

#include "GraphStore/util/AtomicTrackedConstructions.h"

namespace velkor::mobile::graphstore {

using util::StringPiece;

namespace {

class EmptyShape : public TreeShape {
 public:
  std::shared_ptr<Field> find(const StringPiece&) override { return nullptr; }
  bool empty() override { return true; }
  const std::vector<std::shared_ptr<Field>>& fields() override {
    static const std::vector<std::shared_ptr<Field>> kNoFields;
    return kNoFields;
  }
  std::string debugName() override { return "empty"; }
};

// Holds only views of its names and needs no resolver, since each type gets the shared empty
// shape.
class EmptyField : public TreeShape::Field {
 public:
  EmptyField(const StringPiece& alias, const StringPiece& fieldName)
      : alias_(alias), fieldName_(fieldName) {}
  std::shared_ptr<TreeShape> resolve(const StringPiece&) override {
    return TreeShapeUtil::emptyShape();
  }
  StringPiece fieldName() override { return fieldName_; }
  StringPiece aliasName() override { return alias_; }

 private:
  StringPiece alias_;
  StringPiece fieldName_;
};

// One piece serves as both alias and field name, which saves storing a second; ResolverToField
// adds an alias of its own on top.
class ResolverToFieldCombined : public TreeShape::Field {
 public:
  ResolverToFieldCombined(std::shared_ptr<TreeShape::Resolver> resolver, const StringPiece& name)
      : resolver_(std::move(resolver)), name_(name) {}
  std::shared_ptr<TreeShape> resolve(const StringPiece& typeName) override {
    return resolver_->resolve(typeName);
  }
  StringPiece fieldName() override { return name_; }
  StringPiece aliasName() override { return name_; }

 private:
  std::shared_ptr<TreeShape::Resolver> resolver_;
  StringPiece name_;
};

class ResolverToField : public ResolverToFieldCombined,
                        public util::AtomicTrackedConstructions<ResolverToField> {
 public:
  ResolverToField(std::shared_ptr<TreeShape::Resolver> resolver, const StringPiece& fieldName,
                  const StringPiece& alias)
      : ResolverToFieldCombined(std::move(resolver), fieldName), alias_(alias) {}
  StringPiece aliasName() override { return alias_; }

 private:
  StringPiece alias_;
};

// Owns its names as strings, so it can be built from temporaries. The pieces it returns point into
// this object and are valid only while it lives.
class ResolverToFieldOwning : public TreeShape::Field,
                              public util::AtomicTrackedConstructions<ResolverToFieldOwning> {
 public:
  ResolverToFieldOwning(std::shared_ptr<TreeShape::Resolver> resolver, std::string alias,
                        std::string fieldName)
      : resolver_(std::move(resolver)),
        alias_(std::move(alias)),
        fieldName_(std::move(fieldName)) {}
  std::shared_ptr<TreeShape> resolve(const StringPiece& typeName) override {
    return resolver_->resolve(typeName);
  }
  StringPiece fieldName() override { return StringPiece(fieldName_); }
  StringPiece aliasName() override {
    // An empty alias means that the field goes by its field name.
    return alias_.empty() ? StringPiece(fieldName_) : StringPiece(alias_);
  }

 private:
  std::shared_ptr<TreeShape::Resolver> resolver_;
  std::string alias_;
  std::string fieldName_;
};

// Gives the shape it holds, which may be null, without looking at the type.
class FieldToUniversalResolver : public TreeShape::Resolver,
                                 public util::AtomicTrackedConstructions<FieldToUniversalResolver> {
 public:
  explicit FieldToUniversalResolver(std::shared_ptr<TreeShape> shape) : shape_(std::move(shape)) {}
  std::shared_ptr<TreeShape> resolve(const StringPiece&) override { return shape_; }

 private:
  std::shared_ptr<TreeShape> shape_;
};

// The union depends on the concrete type, since each resolver may give another shape for it, so it
// is worked out at every resolve() and not cached.
class MergedResolver : public TreeShape::Resolver,
                       public util::AtomicTrackedConstructions<MergedResolver> {
 public:
  explicit MergedResolver(std::vector<std::shared_ptr<TreeShape::Resolver>> resolvers)
      : resolvers_(std::move(resolvers)) {}
  std::shared_ptr<TreeShape> resolve(const StringPiece& typeName) override {
    std::vector<std::shared_ptr<TreeShape>> shapes;
    for (const auto& resolver : resolvers_) {
      auto shape = resolver->resolve(typeName);
      // Null and empty shapes add no fields. Leaving them out lets merge() return a single
      // remaining shape as it is, or the shared empty shape when none remains.
      if (shape && !shape->empty()) shapes.push_back(std::move(shape));
    }
    return TreeShapeUtil::merge(shapes);
  }

 private:
  std::vector<std::shared_ptr<TreeShape::Resolver>> resolvers_;
};

}  // namespace

std::shared_ptr<TreeShape> TreeShapeUtil::emptyShape() {
  static const std::shared_ptr<TreeShape> kEmpty = std::make_shared<EmptyShape>();
  return kEmpty;
}

std::shared_ptr<TreeShape::Resolver> TreeShapeUtil::emptyResolver() {
  static const std::shared_ptr<TreeShape::Resolver> kEmpty = asUniversalResolver(emptyShape());
  return kEmpty;
}

std::shared_ptr<TreeShape::Resolver> TreeShapeUtil::asUniversalResolver(
    const std::shared_ptr<TreeShape>& shape) {
  return std::make_shared<FieldToUniversalResolver>(shape);
}

std::shared_ptr<TreeShape::Field> TreeShapeUtil::asField(
    const std::shared_ptr<TreeShape::Resolver>& r, const StringPiece& alias,
    const StringPiece& fieldName) {
  // The one-piece field is used only when both names have the same characters and
  // gs_getOptimizedResolverToField() allows it; otherwise the field keeps both names.
  if (gs_getOptimizedResolverToField() && alias == fieldName) {
    return std::make_shared<ResolverToFieldCombined>(r, fieldName);
  }
  return std::make_shared<ResolverToField>(r, fieldName, alias);
}

std::shared_ptr<TreeShape::Field> TreeShapeUtil::asField(
    const std::shared_ptr<TreeShape::Resolver>& r, const std::string& name) {
  return std::make_shared<ResolverToFieldOwning>(r, name, name);
}

std::shared_ptr<TreeShape::Field> TreeShapeUtil::emptyField(const StringPiece& alias,
                                                            const StringPiece& fieldName) {
  return std::make_shared<EmptyField>(alias, fieldName);
}

std::shared_ptr<TreeShape::Resolver> TreeShapeUtil::merge(
    const std::vector<std::shared_ptr<TreeShape::Resolver>>& resolvers) {
  if (resolvers.empty()) return emptyResolver();
  // A merge of one gives back that very resolver, so it adds no level of indirection.
  if (resolvers.size() == 1) return resolvers.front();
  return std::make_shared<MergedResolver>(resolvers);
}

std::shared_ptr<TreeShape> TreeShapeUtil::merge(
    const std::vector<std::shared_ptr<TreeShape>>& shapes) {
  if (shapes.empty()) return emptyShape();
  if (shapes.size() == 1) return shapes.front();

  // The map is ordered, so the fields come out ascending by alias and without repeats, as
  // FixedTreeShape requires. For shapes {a, b} and {b, c} it holds one resolver for a, two for b
  // and one for c, which gives the fields a, b, c.
  std::map<StringPiece, std::vector<std::shared_ptr<TreeShape::Resolver>>, util::StringPieceLess>
      byAlias;
  for (const auto& shape : shapes) {
    // Fields go in as resolvers because that is what merge() takes; as nothing else goes in, the
    // cast back to Field below holds.
    for (const auto& field : shape->fields()) byAlias[field->aliasName()].push_back(field);
  }
  std::vector<std::shared_ptr<TreeShape::Field>> fields;
  fields.reserve(byAlias.size());
  for (const auto& entry : byAlias) {
    // The pieces point into the first field, which the merged resolver keeps alive.
    auto* first = static_cast<TreeShape::Field*>(entry.second.front().get());
    // The first shape that has the alias also decides the field name, so shapes merged together
    // must map an alias to the same field.
    fields.push_back(asField(merge(entry.second), first->aliasName(), first->fieldName()));
  }
  return std::make_shared<FixedTreeShape>(std::move(fields), nullptr);
}

// The name is copied into the field, so the caller's string need not outlive the call.
TreeShapeUtil::InlineField::InlineField(const std::string& name,
                                        const std::shared_ptr<TreeShape>& shape)
    : field_(asField(asUniversalResolver(shape), name)) {}

TreeShapeUtil::InlineField::InlineField(const std::string& name)
    : field_(asField(emptyResolver(), name)) {}

std::shared_ptr<TreeShape::Field> TreeShapeUtil::makeInlineField(InlineField f) {
  return std::move(f.field_);
}

}  // namespace velkor::mobile::graphstore
