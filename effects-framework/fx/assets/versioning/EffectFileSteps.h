// The model-object migrations of the effect-file steps that change the document model: each
// function returns the builder of one step's functions, in registration order, for the chain
// to build. The helpers are the operations on JSON objects that the steps share.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/model/json/JsonMigrationBuilder.h"
#include "wemble/dynamic.h"

namespace plimo::fx::steps {

FXENGINE_EXPORT versioning::JsonMigrationBuilder from6To7();
FXENGINE_EXPORT versioning::JsonMigrationBuilder from7To8();
FXENGINE_EXPORT versioning::JsonMigrationBuilder from8To9();
FXENGINE_EXPORT versioning::JsonMigrationBuilder from9To10();
FXENGINE_EXPORT versioning::JsonMigrationBuilder from10To11();
FXENGINE_EXPORT versioning::JsonMigrationBuilder from11To12();
FXENGINE_EXPORT versioning::JsonMigrationBuilder from12To13();
FXENGINE_EXPORT versioning::JsonMigrationBuilder from13To14();

using ValueTable = std::vector<std::pair<wemble::dynamic, wemble::dynamic>>;

// Erases `key` when it holds `defaultValue`; throws MigrationError "Cannot migrate by erasing
// value: ..." when it holds anything else.
FXENGINE_EXPORT void eraseIfDefault(wemble::dynamic& object, const std::string& key,
                                    const wemble::dynamic& defaultValue);
// Replaces the member through the first pair whose old value equals it; throws MigrationError
// "Unknown value: ..." when none does. A missing member is left alone.
FXENGINE_EXPORT void mapValue(wemble::dynamic& object, const std::string& key,
                              const ValueTable& table);
// {"modelName": "dimen", "value": value, "unit": unit}.
FXENGINE_EXPORT wemble::dynamic makeDimen(float value, const std::string& unit);
// The dimension under `key` (0 "px" when missing) as an integer, truncated toward zero.
FXENGINE_EXPORT int64_t dimenToInteger(const wemble::dynamic& object, const std::string& key);

}  // namespace plimo::fx::steps
