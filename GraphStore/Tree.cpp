/*
 * Reads a record through a shape: fields are looked up by alias, and references are followed
 * through the node source into further trees. A nested tree shares its parent's source, while its
 * shape is resolved from the concrete type of the fetched record. Single lookup and iteration both
 * hand out Field views that only borrow the proxy, so the record must outlive them.
 */
#include "GraphStore/Tree.h"

#include "GraphStore/Exception.h"
#include "GraphStore/util/RecordsExtractor.h"

namespace velkor::mobile::graphstore {

using util::StringPiece;

Tree::Field::Field(const TypeProxy* proxy, std::shared_ptr<const NodeSource> source,
                   std::shared_ptr<TreeShape::Field> shapeField)
    : proxy_(proxy), source_(std::move(source)), shapeField_(std::move(shapeField)) {}

StringPiece Tree::Field::fieldName() const {
  return shapeField_ ? shapeField_->fieldName() : StringPiece();
}

StringPiece Tree::Field::aliasName() const {
  return shapeField_ ? shapeField_->aliasName() : StringPiece();
}

int Tree::Field::fieldType() const {
  if (proxy_ == nullptr || !proxy_->isSet()) return 0;
  return fieldTypeNumber(proxy_->typeChar());
}

std::unique_ptr<Tree> Tree::Field::getTree() const {
  // An unset or null field returns before the type check, so only a field with a value can throw.
  // The static_cast below is unchecked and relies on the code being 'r'.
  if (proxy_ == nullptr || !proxy_->isSet() || !proxy_->hasValue()) return nullptr;
  if (proxy_->typeChar() != 'r') throw MismatchException('r', proxy_->typeChar());
  if (!source_) return nullptr;
  auto record = static_cast<const RecordSourceProxy*>(proxy_)->fetchRecordImpl(*source_);
  if (!record) return nullptr;
  std::shared_ptr<TreeShape> shape;
  // Without a shape field the nested tree has a null shape: iterating it gives nothing, and
  // field() answers for the primary key alone.
  if (shapeField_) shape = shapeField_->resolve(StringPiece(record->typeName()));
  return std::make_unique<Tree>(record, source_, shape);
}

std::pair<std::unique_ptr<util::RecordsExtractor>, std::shared_ptr<const NodeSource>>
Tree::Field::getTreeVectorExtractor() const {
  if (proxy_ == nullptr || !proxy_->isSet() || !proxy_->hasValue()) return {};
  if (proxy_->typeChar() != 'v') throw MismatchException('v', proxy_->typeChar());
  if (!source_) return {};
  auto extractor = std::make_unique<util::RecordsExtractor>(
      static_cast<const RecordVectorSourceProxy*>(proxy_), *source_, shapeField_);
  // The extractor was built on a plain reference to the source; the shared pointer returned with
  // it lets the caller keep that source alive.
  return {std::move(extractor), source_};
}

std::unique_ptr<std::vector<std::shared_ptr<Tree>>> Tree::Field::getTreeVector() const {
  auto extracted = getTreeVectorExtractor();
  if (!extracted.first) return nullptr;
  auto trees = std::make_unique<std::vector<std::shared_ptr<Tree>>>();
  trees->reserve(extracted.first->count());
  while (auto pair = extracted.first->next()) {
    trees->push_back(std::make_shared<Tree>(pair->first, extracted.second, pair->second));
  }
  return trees;
}

// Shares ownership of the record and the source but only borrows the shape's field vector, so the
// shape must outlive the iterator.
Tree::const_iterator::const_iterator(const Tree* tree, size_t position)
    : position_(position),
      record_(tree->record_),
      source_(tree->source_),
      fields_(tree->shape_ ? &tree->shape_->fields() : nullptr) {
  settle();
}

Tree::const_iterator& Tree::const_iterator::operator++() {
  ++position_;
  settle();
  return *this;
}

void Tree::const_iterator::settle() {
  if (fields_ == nullptr) return;
  // Stops at the first set field or at size(), which is the position of end(). With three shape
  // fields of which only the last is set, begin() settles at 2 and one increment gives 3.
  while (position_ < fields_->size()) {
    const auto& shapeField = (*fields_)[position_];
    const TypeProxy* proxy = record_ ? record_->findField(shapeField->aliasName()) : nullptr;
    if (proxy != nullptr && proxy->isSet()) {
      current_ = Field(proxy, source_, shapeField);
      return;
    }
    ++position_;
  }
  current_ = Field();
}

Tree::Tree(const std::shared_ptr<const Record>& record,
           const std::shared_ptr<const NodeSource>& source, const std::shared_ptr<TreeShape>& shape)
    : record_(record), source_(source), shape_(shape) {}

Tree::Field Tree::field(const StringPiece& name) const {
  if (!record_) return Field();
  if (shape_) {
    if (auto shapeField = shape_->find(name)) {
      return Field(record_->fieldByChar(name, ' '), source_, std::move(shapeField));
    }
  }
  const char* primaryKey = record_->metadata()->primaryKey;
  // hasPrimaryKey() is tested first, so the metadata's name is read as a string only for records
  // that have a key.
  if (record_->hasPrimaryKey() && StringPiece(primaryKey) == name) {
    return Field(record_->primaryKeyProxy(), nullptr, nullptr);
  }
  return Field();
}

Tree::const_iterator Tree::begin() const { return const_iterator(this, 0); }

Tree::const_iterator Tree::end() const {
  return const_iterator(this, shape_ ? shape_->fields().size() : 0);
}

}  // namespace velkor::mobile::graphstore
