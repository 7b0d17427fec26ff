/*
 * Builds records by walking the query's shape and looking up each field in the JSON, so members
 * that the shape does not name are ignored. parseAnswer checks the query and the outer object,
 * then hands the data to a Reader, whose record and set call each other down the nested objects.
 * Records with a primary key are gathered on the way and become, with the root, the source of the
 * tree. A value that does not fit throws from any depth, and parseAnswer turns the exception into
 * an error, which drops the records made so far.
 */
#include "GraphQL/parser/GraphStoreGraphQLFactory.h"

#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include <wemble/json.h>

#include "GraphQL/service/Seconds.h"
#include "GraphStore/NodeStore/NodeSourceBuilder.h"
#include "GraphStore/Record.h"
#include "GraphStore/TypeProxy.h"

namespace velkor::mobile::graphstore::parser {

namespace {

// Bounds the recursion of record and set. The root has depth 0, so objects down to depth 64 are
// read and one at 65 is refused.
constexpr int kMaxDepth = 64;
constexpr int kBadAnswer = 1;
constexpr int kReportedErrors = 2;
constexpr const char* kIdentifierType = "ID";

// An answer that does not fit; the message names where.
class BadAnswer : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using RecordPtr = std::shared_ptr<const Record>;

// The member of that name of an object; null for a missing member or a value of another kind.
const wemble::dynamic* member(const wemble::dynamic& object, const std::string& name) {
  if (!object.isObject()) return nullptr;
  auto found = object.find(wemble::dynamic(name));
  return found == object.items().end() ? nullptr : &found->second;
}

// Reads one answer: the keyed records pile up over its whole life, so each answer needs a new
// Reader. It keeps references to the factory, mapping and schema, which must outlive it.
class Reader {
 public:
  Reader(const NodeFactory& nodes, const StandardSchemaMapping& mapping, const GraphSchema& schema)
      : nodes_(nodes), mapping_(mapping), schema_(schema) {}

  // Makes a record of the named type and fills it from the object. Without a shape no field is
  // read, and the record stays empty.
  RecordPtr record(const std::string& typeName, const wemble::dynamic& object,
                   const std::shared_ptr<TreeShape>& shape, int depth) {
    if (depth > kMaxDepth) throw BadAnswer("answer nested too deeply");
    if (!object.isObject()) throw BadAnswer("expected an object of " + typeName);
    auto made = nodes_.createNode(util::StringPiece(typeName));
    auto type = schema_.type(util::StringPiece(typeName));
    if (!made || !type) throw BadAnswer("unknown type " + typeName);
    if (shape) {
      for (const auto& field : shape->fields()) {
        const std::string alias = field->aliasName().str();
        const std::string name = field->fieldName().str();
        // The type's name has already served to choose the record's type in concreteType; it is
        // not stored as a field.
        if (name == mapping_.typeNameField()) continue;
        // The answer names a value by its alias, while schema and record know it by the field's
        // name. For a field "name" asked for as "title", the value is found under "title" and
        // stored in "name".
        const wemble::dynamic* value = member(object, alias);
        // A missing member is no error: the field is just left untouched, unlike a null, which set
        // marks as set.
        if (value == nullptr) continue;
        auto schemaField = type->field(util::StringPiece(name));
        if (!schemaField) throw BadAnswer("unknown field " + typeName + "." + name);
        set(*made, *schemaField, *field, *value, typeName + "." + name, depth);
      }
    }
    // Asked only after the fields are read, since the key itself comes from the answer. Nested
    // records have been through here by then, so they stand before the record that holds them.
    if (made->hasPrimaryKey()) keyed_.push_back(made);
    return made;
  }

  const std::vector<RecordPtr>& keyed() const { return keyed_; }

 private:
  [[noreturn]] static void mismatch(const std::string& where) {
    throw BadAnswer("bad value for " + where);
  }

  // Refuses numbers that would change in the cast: 4294967296 fits the JSON integer but not an
  // int, and 1.5 is no integer at all.
  static int intOf(const wemble::dynamic& value, const std::string& where) {
    if (!value.isInt()) mismatch(where);
    const int64_t number = value.asInt();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
      mismatch(where);
    }
    return static_cast<int>(number);
  }
  static double doubleOf(const wemble::dynamic& value, const std::string& where) {
    // JSON may write a double without a fraction, so 40 is taken as 40.0.
    if (value.isInt()) return static_cast<double>(value.asInt());
    if (!value.isDouble()) mismatch(where);
    return value.asDouble();
  }
  static bool boolOf(const wemble::dynamic& value, const std::string& where) {
    if (!value.isBool()) mismatch(where);
    return value.asBool();
  }
  // Times are whole seconds since the epoch.
  static TimePoint timeOf(const wemble::dynamic& value, const std::string& where) {
    if (!value.isInt()) mismatch(where);
    // Gives no value for seconds it cannot turn into nanoseconds; such a time counts as a bad
    // value.
    auto nanos = graphql::nanosOfSeconds(value.asInt());
    if (!nanos) mismatch(where);
    return TimePoint(std::chrono::nanoseconds(*nanos));
  }
  static FancyString stringOf(const wemble::dynamic& value, const std::string& where) {
    if (!value.isString()) mismatch(where);
    return value.asString();
  }
  // Identifiers may also come as numbers.
  static FancyString identifierOf(const wemble::dynamic& value, const std::string& where) {
    // The number 3 becomes the text "3", so both spellings of an identifier give the same key.
    if (value.isInt()) return value.asString();
    return stringOf(value, where);
  }

  // Converts the whole list before touching the proxy, so one bad element leaves the field as it
  // was. A null element is refused too, since the converters passed in accept no null. T must be
  // the element type that the proxy's type code stands for, as the cast is not checked.
  template <class T, class Convert>
  static void setList(TypeProxy* proxy, const wemble::dynamic& value, const std::string& where,
                      Convert convert) {
    if (!value.isArray()) mismatch(where);
    std::vector<T> values;
    values.reserve(value.size());
    for (const auto& element : value) values.push_back(convert(element, where));
    static_cast<ScalarVectorProxy<T>*>(proxy)->set(std::move(values));
  }

  // The concrete type of a nested object: its __typename when the field's type has possible
  // types, else the field's type.
  std::string concreteType(const GraphSchema::Field& field, const wemble::dynamic& object,
                           const std::string& where) const {
    // A __typename in the object is used whenever it is there, and must be a string naming a type
    // that the declared one admits. A value that is no object has no such member, so it gets the
    // declared name here and is refused later, in record.
    auto declared = field.fieldType();
    if (!declared) throw BadAnswer("no type for " + where);
    if (const wemble::dynamic* named = member(object, mapping_.typeNameField())) {
      if (!named->isString()) mismatch(where);
      const std::string name = named->asString();
      if (!declared->matchesTypeName(util::StringPiece(name))) {
        throw BadAnswer("type " + name + " does not fit " + where);
      }
      return name;
    }
    return declared->name();
  }

  // Stores one value in the record's field. The type code picks both the proxy and the converter,
  // and the casts below rely on the two agreeing.
  void set(Record& record, const GraphSchema::Field& field, TreeShape::Field& shapeField,
           const wemble::dynamic& value, const std::string& where, int depth) {
    const char code = field.typeCode();
    TypeProxy* proxy = record.fieldByChar(util::StringPiece(field.name()), code);
    // Handled before the switch, so null is accepted for a field of any type, lists and records
    // included, and stays distinct from a field the answer left out.
    if (value.isNull()) {
      proxy->setIsSet(true);
      proxy->setNull();
      return;
    }
    switch (code) {
      case 'b':
        static_cast<ScalarProxy<bool>*>(proxy)->set(boolOf(value, where));
        break;
      case 'i':
        static_cast<ScalarProxy<int>*>(proxy)->set(intOf(value, where));
        break;
      case 'd':
        static_cast<ScalarProxy<double>*>(proxy)->set(doubleOf(value, where));
        break;
      case 'c':
        static_cast<ScalarProxy<TimePoint>*>(proxy)->set(timeOf(value, where));
        break;
      case 's': {
        auto valueType = field.fieldType();
        // Identifiers share the code of strings, so only the name of the field's type tells them
        // apart.
        const bool identifier = valueType && valueType->name() == kIdentifierType;
        static_cast<ScalarProxy<FancyString>*>(proxy)->set(identifier ? identifierOf(value, where)
                                                                      : stringOf(value, where));
        break;
      }
      case 'B':
        setList<bool>(proxy, value, where, &boolOf);
        break;
      case 'I':
        setList<int>(proxy, value, where, &intOf);
        break;
      case 'D':
        setList<double>(proxy, value, where, &doubleOf);
        break;
      case 'C':
        setList<TimePoint>(proxy, value, where, &timeOf);
        break;
      case 'S':
        setList<FancyString>(proxy, value, where, &stringOf);
        break;
      case 'r': {
        const std::string type = concreteType(field, value, where);
        // The shape is resolved for the concrete type, so the fields read can differ from one type
        // to another behind the same field.
        auto nested = record_(type, value, shapeField.resolve(util::StringPiece(type)), depth);
        static_cast<RecordSourceProxy*>(proxy)->storeRecord(nested, nullptr);
        proxy->setIsSet(true);
        break;
      }
      case 'v': {
        if (!value.isArray()) mismatch(where);
        std::vector<RecordPtr> records;
        records.reserve(value.size());
        for (const auto& element : value) {
          // A null in place of the whole list is accepted above, but a null among its records is
          // not.
          if (element.isNull()) throw BadAnswer("null in list " + where);
          const std::string type = concreteType(field, element, where);
          // Each element has its own type and shape, so one list can mix types. The list itself
          // adds no depth; its elements lie one level below the record that holds it.
          records.push_back(
              record_(type, element, shapeField.resolve(util::StringPiece(type)), depth));
        }
        static_cast<RecordVectorProxy*>(proxy)->set(records);
        proxy->setIsSet(true);
        break;
      }
      default:
        mismatch(where);
    }
  }

  // The one way down to a nested object, and the place where the depth grows.
  RecordPtr record_(const std::string& type, const wemble::dynamic& value,
                    const std::shared_ptr<TreeShape>& shape, int depth) {
    return record(type, value, shape, depth + 1);
  }

  const NodeFactory& nodes_;
  const StandardSchemaMapping& mapping_;
  const GraphSchema& schema_;
  std::vector<RecordPtr> keyed_;
};

ferlan::FerlanError badAnswer(const std::string& why) {
  return ferlan::FerlanError{ferlan::kFerlanErrorUser, GraphStoreGraphQLFactory::kAnswerDomain,
                             kBadAnswer, why};
}

}  // namespace

const StandardSchemaMapping& StandardSchemaMapping::instance() {
  static const StandardSchemaMapping mapping;
  return mapping;
}

GraphStoreGraphQLFactory::GraphStoreGraphQLFactory(const NodeFactory& nodes,
                                                   const StandardSchemaMapping& mapping)
    : nodes_(nodes), mapping_(mapping) {}

GraphStoreGraphQLFactory::Answer GraphStoreGraphQLFactory::parseAnswer(
    const graphql::GraphQLQuery& query, const std::string& body) const {
  Answer answer;
  try {
    const GraphSchema* schema = query.schema();
    if (schema == nullptr) throw BadAnswer("query carries no schema");
    auto resolver = query.shapeResolver();
    if (!resolver) throw BadAnswer("query has no shape resolver");
    wemble::dynamic document = wemble::parseJson(body);
    if (!document.isObject()) throw BadAnswer("answer is not an object");
    const wemble::dynamic* data = member(document, "data");
    const wemble::dynamic* errors = member(document, "errors");
    // Reported errors are looked at only when there is no data; an answer with both becomes a
    // tree. An empty error list does not count as a report and ends as an answer without data.
    if (data == nullptr || data->isNull()) {
      if (errors != nullptr && errors->isArray() && !errors->empty()) {
        // Only the first error is passed on. An entry that is no object, or whose message is no
        // string, gives the general text instead.
        const wemble::dynamic* text = member(*errors->begin(), "message");
        const std::string message =
            text != nullptr && text->isString() ? text->asString() : "GraphQL error";
        answer.error =
            ferlan::FerlanError{ferlan::kFerlanErrorUser, kGraphQLDomain, kReportedErrors, message};
        return answer;
      }
      throw BadAnswer("answer without data");
    }
    Reader reader(nodes_, mapping_, *schema);
    const std::string rootType = mapping_.queryRootType();
    auto shape = resolver->resolve(util::StringPiece(rootType));
    auto root = reader.record(rootType, *data, shape, 0);
    // The root goes in whether or not it has a key. If it has one, the reader gathered it as well,
    // and the loop leaves it out so that it is not listed twice.
    std::vector<RecordPtr> records{root};
    for (const auto& keyed : reader.keyed()) {
      if (keyed != root) records.push_back(keyed);
    }
    answer.tree = std::make_shared<Tree>(
        root, nodestore::NodeSourceBuilderBase::make(std::move(records)), shape);
  } catch (const std::exception& e) {
    // Also reached by exceptions of the JSON parser, not just BadAnswer. Clearing the tree keeps
    // the rule that an answer holds either a tree or an error.
    answer.tree.reset();
    answer.error = badAnswer(e.what());
  }
  return answer;
}

}  // namespace velkor::mobile::graphstore::parser
