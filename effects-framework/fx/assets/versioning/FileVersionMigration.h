// The first migration of every effect-file step: going up, "version" must equal the step's
// from-version and becomes its to-version; going down the mirror.
#pragma once

#include <cstdint>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/model/json/IJsonMigration.h"
#include "wemble/dynamic.h"

namespace plimo::fx {

class FXENGINE_EXPORT FileVersionMigration final : public versioning::IJsonMigration {
 public:
  FileVersionMigration(int64_t fromVersion, int64_t toVersion);
  ~FileVersionMigration() override;

  // Throws MigrationError "Trying to migrate from a different version than I expected" when
  // "version" holds another value; TypeError when the document is not an object.
  wemble::dynamic migrateUp(wemble::dynamic document) const override;
  wemble::dynamic migrateDown(wemble::dynamic document) const override;

 private:
  wemble::dynamic fromVersion_;
  wemble::dynamic toVersion_;
};

}  // namespace plimo::fx
