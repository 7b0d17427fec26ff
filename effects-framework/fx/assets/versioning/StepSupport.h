// What the effect-file steps share besides the public helpers: the model-object functions that
// do nothing, refuse, or set and erase one member. Iterating a value that is not an array
// throws the JSON library's TypeError, which the steps rely on.
#pragma once

#include <string>

#include "effects-framework/SDKVersioning/model/json/JsonMigrationBuilder.h"
#include "wemble/dynamic.h"

namespace plimo::fx::steps::detail {

using Migrator = versioning::JsonMigrationBuilder::Migrator;

inline void nothing(wemble::dynamic&) {}

// A function that refuses with MigrationError `message`.
std::function<void(wemble::dynamic&)> refuse(const char* message);

// Up sets `key` to `value`; down erases it.
Migrator setOrErase(const char* key, wemble::dynamic value);

// Whether `text` contains `part`.
bool contains(const std::string& text, const char* part);

}  // namespace plimo::fx::steps::detail
