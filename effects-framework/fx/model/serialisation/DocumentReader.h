// The document reader: turns an effect's migrated "document" JSON into a new Document by walking
// the JSON generically over the model type system, making every object through its class's
// creator and setting every property through its reflected setter (the path scripts use).
// A bad header throws; a bad body ends the walk quietly and the partly filled document is kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include <wemble/dynamic.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/shared_ref.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx::model {

// Throws std::runtime_error "Trying to load JSON document of unexpected format" unless
// "modelName" is "document", the JSON library's errors for a missing or non-integer "version",
// and std::runtime_error "Trying to load file of non-supported version" unless it is 16.
FXENGINE_EXPORT unique_ref<Document> deserialiseDocument(platform::ILogger& logger,
                                                         const wemble::dynamic& json);

// The working state of one read.
class FXENGINE_EXPORT Parser {
 public:
  Parser(platform::ILogger& logger, scripting::reflection::TypeSystemPtr typeSystem);

  // Nothing for null, for an object of an unknown or unfitting class, for an array where no
  // list is expected, and for objects and arrays nested deeper than JSON text may nest.
  std::optional<scripting::reflection::Value> parseValue(const wemble::dynamic& json,
                                                         scripting::reflection::ClassId expected);
  void parseProperties(const wemble::dynamic& json, scripting::reflection::ReflectedObj& object);
  void parseChildren(const wemble::dynamic& json, scripting::reflection::ReflectedObj& list,
                     scripting::reflection::ClassId elementType);

 private:
  platform::ILogger& logger_;
  scripting::reflection::TypeSystemPtr typeSystem_;
  ParserTables tables_;
  std::size_t depth_ = 0;
  bool reportedDepth_ = false;
};

}  // namespace plimo::fx::model
