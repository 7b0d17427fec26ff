/*
 * Keeps shape fields in a vector ordered by alias, which the builder sorts once and lookups then
 * search by halves.
 */
#include "GraphStore/TreeShape.h"

#include <algorithm>

namespace velkor::mobile::graphstore {

using util::StringPiece;

// Default for resolvers that need only the type's name; one that can use the schema type itself
// may override it.
std::shared_ptr<TreeShape> TreeShape::Resolver::resolveForType(const GraphSchema::Type& type) {
  return resolve(StringPiece(type.name()));
}

// Neither sorts nor checks: with an unsorted vector find() could miss fields that are present.
FixedTreeShape::FixedTreeShape(std::vector<std::shared_ptr<Field>>&& fields, const char*)
    : fields_(std::move(fields)) {}

std::shared_ptr<TreeShape::Field> FixedTreeShape::find(const StringPiece& alias) {
  auto it = std::lower_bound(fields_.begin(), fields_.end(), alias,
                             [](const std::shared_ptr<Field>& field, const StringPiece& wanted) {
                               return field->aliasName().compare(wanted) < 0;
                             });
  // lower_bound gives the first alias not below the wanted one, so the name is compared again:
  // looking for c among a, b, d lands on d and gives null.
  if (it == fields_.end() || (*it)->aliasName() != alias) return nullptr;
  return *it;
}

bool FixedTreeShape::empty() { return fields_.empty(); }

const std::vector<std::shared_ptr<TreeShape::Field>>& FixedTreeShape::fields() { return fields_; }

std::string FixedTreeShape::debugName() { return ""; }

void TreeShapeBuilder::add(const std::shared_ptr<TreeShape::Field>& field) {
  fields_.push_back(field);
}

std::shared_ptr<FixedTreeShape> TreeShapeBuilder::build() {
  // Reversed first, so that the stable sort puts the field added last at the head of each run.
  std::reverse(fields_.begin(), fields_.end());
  std::stable_sort(
      fields_.begin(), fields_.end(),
      [](const std::shared_ptr<TreeShape::Field>& a, const std::shared_ptr<TreeShape::Field>& b) {
        return a->aliasName().compare(b->aliasName()) < 0;
      });
  // unique keeps the head of each run. Adding a1, b, a2, where a1 and a2 share the alias a, gives
  // a2, b, a1 when reversed, a2, a1, b when sorted, and a2, b here.
  auto last = std::unique(
      fields_.begin(), fields_.end(),
      [](const std::shared_ptr<TreeShape::Field>& a, const std::shared_ptr<TreeShape::Field>& b) {
        return a->aliasName() == b->aliasName();
      });
  fields_.erase(last, fields_.end());
  fields_.shrink_to_fit();
  auto shape = std::make_shared<FixedTreeShape>(std::move(fields_), "builder");
  fields_ = {};
  return shape;
}

}  // namespace velkor::mobile::graphstore
