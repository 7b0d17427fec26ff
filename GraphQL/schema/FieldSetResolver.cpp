#include "GraphQL/schema/FieldSetResolver.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "GraphQL/schema/FlatBufferSchema.h"
#include "GraphQL/schema/GraphSchemaData_generated.h"
#include "GraphStore/TreeShapeUtil.h"

namespace velkor::mobile::graphql {

namespace {

using graphstore::TreeShape;
using graphstore::TreeShapeBuilder;
using graphstore::TreeShapeUtil;
using graphstore::util::StringPiece;
using Selections = flatbuffers::Vector<flatbuffers::Offset<velkor::graphql::schemadata::Selection>>;

StringPiece pieceOf(const flatbuffers::String* text) {
  return StringPiece(text->c_str(), text->size());
}

// The shape of a selection list per record type, made at the first ask and kept.
class SelectionResolver : public TreeShape::Resolver {
 public:
  explicit SelectionResolver(const Selections* selections) : selections_(selections) {}

  std::shared_ptr<TreeShape> resolve(const StringPiece& typeName) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& shape = shapes_[typeName.str()];
    if (!shape) shape = build(typeName);
    return shape;
  }

 private:
  std::shared_ptr<TreeShape> build(const StringPiece& typeName) const {
    TreeShapeBuilder builder;
    if (selections_) {
      for (const auto* selection : *selections_) {
        if (selection->on_type() && selection->on_type()->size() > 0 &&
            pieceOf(selection->on_type()) != typeName) {
          continue;
        }
        if (selection->fields() && selection->fields()->size() > 0) {
          builder.add(
              TreeShapeUtil::asField(std::make_shared<SelectionResolver>(selection->fields()),
                                     pieceOf(selection->alias()), pieceOf(selection->name())));
        } else {
          builder.add(
              TreeShapeUtil::emptyField(pieceOf(selection->alias()), pieceOf(selection->name())));
        }
      }
    }
    return builder.build();
  }

  const Selections* selections_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<TreeShape>> shapes_;
};

}  // namespace

std::shared_ptr<TreeShape::Resolver> makeFieldSetResolver(
    const ZXGraphQLFieldSet* fieldSet, const graphstore::generated::GeneratedGraphSchema&,
    std::shared_ptr<FragmentDescriptionCache>) {
  const auto* named = reinterpret_cast<const velkor::graphql::schemadata::NamedFieldSet*>(fieldSet);
  return std::make_shared<SelectionResolver>(named ? named->fields() : nullptr);
}

}  // namespace velkor::mobile::graphql

namespace velkor::graphservice_jni {

namespace {
struct OwnedNamedFieldSetTable : NamedFieldSetTable {
  std::vector<Entry> storage;
};
}  // namespace

std::shared_ptr<const NamedFieldSetTable> namedFieldSetTableOf(const uint8_t* data) {
  const auto* root = velkor::graphql::generated::schemaRootOf(data);
  auto table = std::make_shared<OwnedNamedFieldSetTable>();
  if (const auto* queries = root->queries()) {
    for (const auto* query : *queries) {
      table->storage.push_back(
          {query->name()->c_str(),
           query->fields() ? reinterpret_cast<const ZXGraphQLFieldSet*>(query) : nullptr});
    }
  }
  table->countWord = static_cast<uint32_t>(table->storage.size()) & NamedFieldSetTable::kCountMask;
  table->entries = table->storage.data();
  return table;
}

}  // namespace velkor::graphservice_jni
