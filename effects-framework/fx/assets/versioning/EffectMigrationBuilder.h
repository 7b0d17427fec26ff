// One effect-file step between neighbouring versions: an ordered list of whole-document
// migrations, the first of which checks and rewrites "version". Going up they run in order;
// going down in reverse, so "version" changes last.
#pragma once

#include <memory>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/model/json/IJsonMigration.h"
#include "effects-framework/SDKVersioning/model/json/JsonMigrationBuilder.h"
#include "effects-framework/common/shared_ref.h"
#include "wemble/dynamic.h"

namespace plimo::fx {

class FXENGINE_EXPORT EffectMigration {
 public:
  EffectMigration();
  ~EffectMigration();

  wemble::dynamic migrateUp(wemble::dynamic document) const;
  wemble::dynamic migrateDown(wemble::dynamic document) const;

 private:
  friend class EffectMigrationBuilder;

  std::vector<unique_ref<versioning::IJsonMigration>> indexFileMigrations_;
};

// Filled by addIndexFileMigration and emptied by build; use after build is a soft error.
class FXENGINE_EXPORT EffectMigrationBuilder {
 public:
  EffectMigrationBuilder();
  ~EffectMigrationBuilder();

  EffectMigrationBuilder& addIndexFileMigration(unique_ref<versioning::IJsonMigration> migration);
  EffectMigrationBuilder& addIndexFileMigration(versioning::JsonMigrationBuilder&& builder);
  // Leaves the builder empty; a second build answers an empty pointer.
  std::shared_ptr<EffectMigration> build();

 private:
  std::shared_ptr<EffectMigration> migration_;
};

}  // namespace plimo::fx
