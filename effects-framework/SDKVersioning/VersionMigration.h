// Migrates an effect document between one SDK version and the engine's full set of changes:
// up through the migrations of every change the version lacks, down through them in reverse.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/SDKVersioning/model/json/IJsonMigration.h"

namespace plimo::versioning {

class FXENGINE_EXPORT VersionMigration final : public IJsonMigration {
 public:
  explicit VersionMigration(Version version);
  ~VersionMigration() override;

  // The migrations are collected again on every call.
  wemble::dynamic migrateUp(wemble::dynamic document) const override;
  wemble::dynamic migrateDown(wemble::dynamic document) const override;

 private:
  Version version_;
};

}  // namespace plimo::versioning
