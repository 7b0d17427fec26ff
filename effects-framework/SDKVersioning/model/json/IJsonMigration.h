// One reversible migration of a whole effect document (a JSON tree): up to the newer shape and
// down to the older one. SDK changes and effect-file steps are made of these.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "wemble/dynamic.h"

namespace plimo::versioning {

// Each call works on its own copy of the document, so a failing call leaves the caller's value
// unchanged. Failures: MigrationError, InvariantException, and the JSON library's TypeError,
// ConversionError and std::out_of_range.
class FXENGINE_EXPORT IJsonMigration {
 public:
  virtual wemble::dynamic migrateUp(wemble::dynamic document) const = 0;
  virtual wemble::dynamic migrateDown(wemble::dynamic document) const = 0;
  virtual ~IJsonMigration();
};

}  // namespace plimo::versioning
