/*
 * Turns the JSON tree of an effect document into a Document by way of the reflection tables,
 * without code for single model classes. deserialiseDocument checks the header, wraps an empty
 * Document and has a Parser fill it. parseProperties finds the JSON for each property and
 * parseValue makes the value, calling back into parseProperties for objects and parseChildren for
 * lists, with depth_ counting the nesting. A wrong name or version throws, a value that does not
 * fit is left out, and an exception below the header ends the filling early.
 */
#include "effects-framework/fx/model/serialisation/DocumentReader.h"

#include <cstddef>
#include <stdexcept>
#include <utility>

#include <wemble/json.h>

#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelCreators.h"
#include "effects-framework/fx/model/ReflectedModel.h"

namespace plimo::fx::model {

namespace reflection = scripting::reflection;

namespace {

// Matched exactly, so 15 and 17 are refused alike.
constexpr int64_t kSupportedVersion = 16;

std::shared_ptr<reflection::IDynamic> createShared(const reflection::TypeSystemPtr& typeSystem,
                                                   const reflection::ClassDef& classDef) {
  // Abstract bases have no creator: nothing can be made for them.
  if (classDef.factory == nullptr) return nullptr;
  return makeSharedObject(typeSystem, classDef.factory);
}

}  // namespace

Parser::Parser(platform::ILogger& logger, reflection::TypeSystemPtr typeSystem)
    : logger_(logger), typeSystem_(std::move(typeSystem)) {
  // parseValue asks these tables which element a list class holds and which classes may stand in
  // for an expected one.
  makeParserTables(tables_);
}

// An empty result means "leave it out": the caller then keeps the property as it was or skips the
// list element. JSON null takes the same path.
std::optional<reflection::Value> Parser::parseValue(const wemble::dynamic& json,
                                                    reflection::ClassId expected) {
  // Objects and lists nest no deeper than JSON text may; what lies below is left out, so a
  // tree built by other means cannot exhaust the stack.
  if ((json.isObject() || json.isArray()) && depth_ >= wemble::json::kMaxNestingDepth) {
    if (!reportedDepth_) {
      logger_.log(platform::LogLevel::Warning,
                  "Effect document nests deeper than %zu levels; the deeper part is left out",
                  wemble::json::kMaxNestingDepth);
      reportedDepth_ = true;
    }
    return std::nullopt;
  }
  // The destructor lowers the count on every return and when an exception passes through. The test
  // above comes first, so at the limit another object or list is dropped while a plain value is
  // still read.
  struct Level {
    explicit Level(std::size_t& depth) : depth(depth) { ++depth; }
    ~Level() { --depth; }
    std::size_t& depth;
  } level(depth_);
  switch (json.type()) {
    case wemble::dynamic::NULLT:
      return std::nullopt;
    case wemble::dynamic::BOOL:
      return reflection::Value(json.getBool());
    case wemble::dynamic::INT64:
      return reflection::Value(static_cast<long long>(json.getInt()));
    case wemble::dynamic::DOUBLE:
      return reflection::Value(json.getDouble());
    case wemble::dynamic::STRING:
      return reflection::Value(json.getString());
    case wemble::dynamic::OBJECT: {
      std::string name;
      if (const wemble::dynamic* modelName = json.get_ptr("modelName")) {
        name = modelName->asString();
      }
      // A missing or unknown modelName falls back to the expected class. A known one may name
      // another class, which is accepted below only as a subclass or a listed substitute.
      reflection::ClassId classId = expected;
      for (const auto& [id, classDef] : typeSystem_->classes()) {
        if (!name.empty() && classDef.name == name) {
          classId = id;
          break;
        }
      }
      const reflection::ClassDef* classDef = reflection::findClassDef(typeSystem_, classId);
      if (classDef == nullptr) return std::nullopt;
      if (!reflection::isSubclassOf(typeSystem_, *classDef, expected) &&
          !isSubstitute(tables_, expected, classId)) {
        return std::nullopt;
      }
      std::shared_ptr<reflection::IDynamic> object = createShared(typeSystem_, *classDef);
      if (!object) return std::nullopt;
      parseProperties(json, *reflection::asReflectedObj(object.get()));
      return reflection::Value(std::move(object));
    }
    case wemble::dynamic::ARRAY: {
      const std::optional<reflection::ClassId> element = findListElement(tables_, expected);
      if (!element) return std::nullopt;
      const reflection::ClassDef* listDef = reflection::findClassDef(typeSystem_, expected);
      if (listDef == nullptr) return std::nullopt;
      std::shared_ptr<reflection::IDynamic> list = createShared(typeSystem_, *listDef);
      if (!list) return std::nullopt;
      parseChildren(json, *reflection::asReflectedObj(list.get()), *element);
      return reflection::Value(std::move(list));
    }
  }
  return std::nullopt;
}

void Parser::parseProperties(const wemble::dynamic& json, reflection::ReflectedObj& object) {
  std::unordered_map<std::string, const wemble::dynamic*> childrenByName;
  if (const wemble::dynamic* children = json.get_ptr("children")) {
    if (children->isArray()) {
      for (const wemble::dynamic& child : *children) {
        if (!child.isObject()) throw wemble::TypeError("object", child.type());
        const wemble::dynamic* modelName = child.get_ptr("modelName");
        if (modelName == nullptr || !modelName->isString()) continue;
        // Of two children with the same modelName the last one wins. The map points into the JSON,
        // which outlives this call.
        childrenByName[modelName->getString()] = &child;
      }
    }
  }

  for (const std::string& name : reflection::propertyNames(typeSystem_, object.getClassDef())) {
    const reflection::detail::PropertyEntry* entry = object.findProperty(name);
    if (entry == nullptr) continue;
    const reflection::ClassId type = entry->valueClassId;
    const wemble::dynamic* chosen = json.get_ptr(name);
    // A child is considered only if the property has no key of its own, and is matched by the
    // class name of the property's type. A key whose value turns out unusable does not fall back
    // to a child.
    if (chosen == nullptr) {
      const reflection::ClassDef* typeDef = reflection::findClassDef(typeSystem_, type);
      if (typeDef == nullptr) continue;
      const auto child = childrenByName.find(typeDef->name);
      if (child == childrenByName.end()) continue;
      chosen = child->second;
    }
    std::optional<reflection::Value> value = parseValue(*chosen, type);
    if (value) object.set(name, *value);
  }
}

void Parser::parseChildren(const wemble::dynamic& json, reflection::ReflectedObj& list,
                           reflection::ClassId elementType) {
  for (const wemble::dynamic& element : json) {
    std::optional<reflection::Value> value = parseValue(element, elementType);
    // Unusable elements are skipped without a gap: of [a, null, b], b ends up at index 1.
    if (value) list.call("add", {*value});
  }
}

unique_ref<Document> deserialiseDocument(platform::ILogger& logger, const wemble::dynamic& json) {
  wemble::dynamic copy = json;
  const wemble::dynamic& modelName = copy["modelName"];
  if (!modelName.isString() || modelName.getString() != "document") {
    throw std::runtime_error("Trying to load JSON document of unexpected format");
  }
  if (copy.at("version").getInt() != kSupportedVersion) {
    throw std::runtime_error("Trying to load file of non-supported version");
  }

  const reflection::TypeSystemPtr typeSystem = createModelTypeSystem(logger);
  Parser parser(logger, typeSystem);
  auto document = std::make_unique<Document>();
  {
    // The wrapper points at the document without sharing its ownership, so the block ends its life
    // before the document is handed out.
    reflection::ReflectedObj wrapped(typeSystem, ids::kDocument, document.get(), nullptr, nullptr,
                                     &moveOut<Document>);
    try {
      // If a nested object throws, it is lost, since set() runs only after parseValue returns;
      // properties set earlier on the document stay, and later ones are not tried.
      parser.parseProperties(copy, wrapped);
    } catch (const std::exception&) {
      // Best effort below the header: the document stays as far as it was filled.
    }
  }
  return unique_ref<Document>(std::move(document));
}

}  // namespace plimo::fx::model
