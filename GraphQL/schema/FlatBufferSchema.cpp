#include "GraphQL/schema/FlatBufferSchema.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "GraphQL/schema/GraphSchemaData_generated.h"
#include "GraphStore/GraphSchemaUtil.h"

namespace velkor::graphql::generated {

namespace {

using mobile::graphstore::GraphSchemaUtil;
using mobile::graphstore::util::StringPiece;

constexpr char kTypeCodes[] = "bdicsBDICSrv";
constexpr unsigned kMaxDepth = 64;
constexpr unsigned kMaxTables = 1000000;

StringPiece pieceOf(const flatbuffers::String* text) {
  return StringPiece(text->c_str(), text->size());
}

[[noreturn]] void refuse(const std::string& why) {
  throw SchemaDataError("Bad schema data: " + why);
}

bool isRecordCode(char code) { return code == 'r' || code == 'v'; }

// The schema's tables over the verified bytes; names point into them.
class FlatSchemaAccessors : public GraphSchemaUtil::SchemaAccessors {
 public:
  explicit FlatSchemaAccessors(const schemadata::Schema& root) {
    if (root.scalars()) {
      for (const auto* scalar : *root.scalars()) {
        if (scalar->size() == 0) refuse("empty scalar name");
        scalars_.push_back(scalar->c_str());
      }
    }
    const auto* types = root.types();
    if (types) {
      for (const auto* type : *types) {
        if (type->name()->size() == 0) refuse("empty type name");
        if (scalarNamed(pieceOf(type->name())) || typeNamed(pieceOf(type->name()))) {
          refuse(std::string("type named twice: ") + type->name()->c_str());
        }
        names_.push_back(type->name()->c_str());
        types_.emplace_back();
      }
      for (flatbuffers::uoffset_t i = 0; i < types->size(); ++i) fill(*types->Get(i), types_[i]);
    }
  }

  std::vector<std::string> typeNames() override {
    std::vector<std::string> names(scalars_.begin(), scalars_.end());
    names.insert(names.end(), names_.begin(), names_.end());
    return names;
  }
  const GraphSchemaUtil::TypeMetadata* typeMetadata(const StringPiece& name) override {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (StringPiece(names_[i]) == name) return &types_[i];
    }
    return nullptr;
  }
  bool isScalarName(const StringPiece& name) override { return scalarNamed(name) != nullptr; }
  bool isScalarPointer(const char* name) override {
    return std::find(scalars_.begin(), scalars_.end(), name) != scalars_.end();
  }

 private:
  const char* scalarNamed(const StringPiece& name) const {
    for (const char* scalar : scalars_) {
      if (StringPiece(scalar) == name) return scalar;
    }
    return nullptr;
  }
  const char* typeNamed(const StringPiece& name) const {
    for (const char* type : names_) {
      if (StringPiece(type) == name) return type;
    }
    return nullptr;
  }

  void fill(const schemadata::TypeDef& type, GraphSchemaUtil::TypeMetadata& metadata) {
    std::vector<GraphSchemaUtil::FieldTable::Entry> entries;
    std::unordered_set<std::string> seen;
    if (type.fields()) {
      for (const auto* field : *type.fields()) {
        const std::string where = std::string(type.name()->c_str()) + "." + field->name()->c_str();
        const char code = static_cast<char>(field->code());
        if (code == '\0' || std::strchr(kTypeCodes, code) == nullptr)
          refuse("bad type code of " + where);
        if (field->name()->size() == 0 || !seen.insert(field->name()->str()).second) {
          refuse("empty or repeated field name in " + std::string(type.name()->c_str()));
        }
        StringPiece valueType = pieceOf(field->type_name());
        const char* valueName = isRecordCode(code) ? typeNamed(valueType) : scalarNamed(valueType);
        if (valueName == nullptr) refuse("unknown value type of " + where);
        if (field->primary_key() && code != 's') refuse("primary key not a string: " + where);
        entries.emplace_back(pieceOf(field->name()),
                             GraphSchemaUtil::FieldMetadata{valueName, code, field->primary_key()});
      }
    }
    metadata.fields = GraphSchemaUtil::FieldTable(std::move(entries));
    if (type.possible_types()) {
      for (const auto* possible : *type.possible_types()) {
        if (!typeNamed(pieceOf(possible))) refuse("unknown possible type of " + type.name()->str());
        metadata.possibleTypes.push_back(pieceOf(possible));
      }
    }
    std::sort(metadata.possibleTypes.begin(), metadata.possibleTypes.end(),
              mobile::graphstore::util::StringPieceLess());
  }

  std::vector<const char*> scalars_;
  std::vector<const char*> names_;
  std::vector<GraphSchemaUtil::TypeMetadata> types_;
};

void checkSelections(
    const flatbuffers::Vector<flatbuffers::Offset<schemadata::Selection>>* fields) {
  if (!fields) return;
  for (const auto* selection : *fields) {
    if (selection->alias()->size() == 0 || selection->name()->size() == 0)
      refuse("empty selection");
    checkSelections(selection->fields());
  }
}

}  // namespace

SchemaDataError::~SchemaDataError() = default;

const schemadata::Schema* schemaRootOf(const uint8_t* data) { return schemadata::GetSchema(data); }

std::unique_ptr<mobile::graphstore::generated::GeneratedGraphSchema> schemaFromLeakedFlatbufferData(
    const uint8_t* data, std::size_t length) {
  if (data == nullptr) refuse("no bytes");
  // The root offset and the file identifier come first; the identifier test reads them blind.
  if (length < sizeof(flatbuffers::uoffset_t) + flatbuffers::kFileIdentifierLength) {
    refuse("too short");
  }
  flatbuffers::Verifier verifier(data, length, kMaxDepth, kMaxTables);
  if (!schemadata::SchemaBufferHasIdentifier(data) || !schemadata::VerifySchemaBuffer(verifier)) {
    refuse("not a schema buffer");
  }
  const schemadata::Schema* root = schemadata::GetSchema(data);
  if (const auto* queries = root->queries()) {
    for (flatbuffers::uoffset_t i = 0; i < queries->size(); ++i) {
      if (i > 0 &&
          pieceOf(queries->Get(i - 1)->name()).compare(pieceOf(queries->Get(i)->name())) >= 0) {
        refuse("query names not in ascending order");
      }
      checkSelections(queries->Get(i)->fields());
    }
  }
  return GraphSchemaUtil::makeSchema(std::make_unique<FlatSchemaAccessors>(*root));
}

}  // namespace velkor::graphql::generated
