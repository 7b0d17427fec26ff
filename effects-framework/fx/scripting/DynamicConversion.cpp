/*
 * Converts a JSON value into a script value by walking it depth first: scalars map directly, while
 * arrays and objects are made through the creator after or while their members are converted by
 * the same function. A last helper tells native-backed script objects from others.
 */
#include "effects-framework/fx/scripting/DynamicConversion.h"

#include <string>
#include <vector>

#include "effects-framework/common/InvariantException.h"

namespace plimo::fx {

namespace {

std::string keyText(const wemble::dynamic& key) {
  switch (key.type()) {
    case wemble::dynamic::STRING:
      return key.getString();
    case wemble::dynamic::INT64:
    case wemble::dynamic::DOUBLE:
      return key.asString();
    case wemble::dynamic::BOOL:
      return key.getBool() ? "1" : "0";
    // Null, array and object keys have no text form here.
    default:
      throw wemble::TypeError("int/double/bool/string", key.type());
  }
}

}  // namespace

ScriptingValue dynamicToScriptingValue(IScriptObjectCreator& creator,
                                       const wemble::dynamic& value) {
  switch (value.type()) {
    case wemble::dynamic::NULLT:
      return nullptr;
    case wemble::dynamic::BOOL:
      return value.getBool();
    case wemble::dynamic::DOUBLE:
      return value.getDouble();
    case wemble::dynamic::INT64:
      // A double holds integers exactly up to 2^53; larger ones are rounded.
      return static_cast<double>(value.getInt());
    case wemble::dynamic::STRING:
      return value.getString();
    case wemble::dynamic::ARRAY: {
      std::vector<ScriptingValue> elements;
      elements.reserve(value.size());
      for (const wemble::dynamic& element : value) {
        elements.push_back(dynamicToScriptingValue(creator, element));
      }
      return creator.createArray(elements);
    }
    case wemble::dynamic::OBJECT: {
      std::shared_ptr<IScriptingObject> object = creator.createObject("Dynamic");
      for (const auto& [key, member] : value.items()) {
        // Keys that differ only in type share a property: the number 1, the string "1" and true
        // are all written to "1".
        object->setProperty(keyText(key), dynamicToScriptingValue(creator, member));
      }
      return object;
    }
  }
  // Reached only for a type that no case above names.
  throw InvariantException("NYI");
}

}  // namespace plimo::fx

namespace plimo::fx::scripting::reflection {

IScriptingObject* toReflectedOrNull(IScriptingObject* object) {
  return object != nullptr && object->isNative() ? object : nullptr;
}

}  // namespace plimo::fx::scripting::reflection
