// The sample social schema with its node factory, and short helpers that build records, shapes
// and node sources for the graph-store tests.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GraphStore/GraphSchemaUtil.h"
#include "GraphStore/NodeFactory.h"
#include "GraphStore/NodeStore/NodeSourceBuilder.h"
#include "GraphStore/Record.h"
#include "GraphStore/TreeShapeUtil.h"
#include "testing/graphschema/TestSchemaAccessors.h"

namespace graphtest {

using namespace velkor::mobile::graphstore;
using RecordPtr = std::shared_ptr<const Record>;

// Owns the schema and the factory built on it, so one instance serves a whole test. The record
// helpers look a field up by name and type code and cast the proxy to the matching class. The
// casts are unchecked, so the code has to fit the class: 's' for strings, 'i' for int, 'd' for
// double, 'r' for a record and 'v' for a list of records.
class Graph {
 public:
  Graph()
      : schema_(GraphSchemaUtil::makeSchema(testschema::sampleSchemaAccessors())),
        factory_(*schema_) {}

  const GraphSchema& schema() const { return *schema_; }
  const nodefactory::SchemaNodeFactory& factory() const { return factory_; }
  const ClassMetadata* metadata(const char* type) const {
    // The record is a temporary that is gone on return, so this relies on the metadata living
    // outside it.
    return factory_.createNode(type)->metadata();
  }

  std::shared_ptr<Record> make(const char* type) const { return factory_.createNode(type); }
  NodeKey key(const char* type, const std::string& id) const {
    return NodeKey(factory_.typeValueOf(type), id);
  }

  // A keyed record of `type` with its "id" set.
  std::shared_ptr<Record> node(const char* type, const std::string& id) const {
    // Fields other than "id" are left alone, which lets a test publish a partial record. The type
    // must be in the schema, as the result is dereferenced unchecked.
    auto record = make(type);
    setString(*record, "id", id);
    return record;
  }
  // The age is set even when the argument is omitted: user("1", "Ann") has an age of 0, not an
  // absent one.
  std::shared_ptr<Record> user(const std::string& id, const std::string& name, int age = 0) const {
    auto record = node("User", id);
    setString(*record, "name", name);
    setInt(*record, "age", age);
    return record;
  }

  static void setString(Record& record, const char* field, const std::string& value) {
    static_cast<ScalarProxy<FancyString>*>(record.fieldByChar(field, 's'))->set(value);
  }
  static void setInt(Record& record, const char* field, int value) {
    static_cast<ScalarProxy<int>*>(record.fieldByChar(field, 'i'))->set(value);
  }
  static void setDouble(Record& record, const char* field, double value) {
    static_cast<ScalarProxy<double>*>(record.fieldByChar(field, 'd'))->set(value);
  }
  // Makes a field that is set and null, as opposed to one that was never set. It takes the type
  // code from the caller because no cast to a typed proxy is needed.
  static void setNullField(Record& record, const char* field, char code) {
    auto* proxy = record.fieldByChar(field, code);
    proxy->setIsSet(true);
    proxy->setNull();
  }
  // Keyed targets are referenced by key, others inline.
  static void setRef(Record& record, const char* field, const RecordPtr& target) {
    static_cast<RecordProxy*>(record.fieldByChar(field, 'r'))->storeRecord(target, nullptr);
  }
  static void setList(Record& record, const char* field, const std::vector<RecordPtr>& targets) {
    static_cast<RecordVectorProxy*>(record.fieldByChar(field, 'v'))->set(targets);
  }

  // Returns its own string, so the record may be a temporary. The record must not be null and must
  // have the field.
  static std::string stringOf(const RecordPtr& record, const char* field) {
    return static_cast<const ScalarProxy<FancyString>*>(record->fieldByChar(field, 's'))->value();
  }
  static int intOf(const RecordPtr& record, const char* field) {
    return static_cast<const ScalarProxy<int>*>(record->fieldByChar(field, 'i'))->value();
  }

 private:
  // Must stay declared before factory_, whose initializer dereferences it.
  std::unique_ptr<generated::GeneratedGraphSchema> schema_;
  nodefactory::SchemaNodeFactory factory_;
};

// A shape field: scalar, or nested with `shape` for every type.
inline std::shared_ptr<TreeShape::Field> scalar(const std::string& name) {
  return TreeShapeUtil::makeInlineField(TreeShapeUtil::InlineField(name));
}
inline std::shared_ptr<TreeShape::Field> nested(const std::string& name,
                                                const std::shared_ptr<TreeShape>& shape) {
  return TreeShapeUtil::makeInlineField(TreeShapeUtil::InlineField(name, shape));
}
inline std::shared_ptr<TreeShape> shapeOf(
    std::initializer_list<std::shared_ptr<TreeShape::Field>> fields) {
  TreeShapeBuilder builder;
  for (const auto& field : fields) builder.add(field);
  return builder.build();
}

inline std::shared_ptr<const NodeSource> sourceOf(std::vector<RecordPtr> records) {
  return nodestore::NodeSourceBuilderBase::make(std::move(records));
}

// Answers every root type with one shape, for readers of stored trees.
struct AnyTypeResolver : TreeShape::Resolver {
  // In the initializer, the outer `shape` is the member and the inner one the parameter.
  explicit AnyTypeResolver(std::shared_ptr<TreeShape> shape) : shape(std::move(shape)) {}
  // Ignores the type asked for. With a null shape, loadTree would throw for a missing shape.
  std::shared_ptr<TreeShape> resolve(const util::StringPiece&) override { return shape; }
  std::shared_ptr<TreeShape> shape;
};

}  // namespace graphtest
