// Builds a whole-document migration from per-model-object functions: for every registered
// "modelName", an up and a down function that change one JSON object in place. The built
// migration walks the document once, parents before children, and calls the functions of every
// object whose "modelName" matches: up in registration order, down in reverse.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/model/json/IJsonMigration.h"
#include "effects-framework/common/shared_ref.h"
#include "wemble/dynamic.h"

namespace plimo::versioning {

class FXENGINE_EXPORT JsonMigrationBuilder {
 public:
  // Both functions change one model object in place; a function that cannot migrate its object
  // throws MigrationError.
  struct Migrator {
    std::function<void(wemble::dynamic&)> up;
    std::function<void(wemble::dynamic&)> down;
  };

  JsonMigrationBuilder();
  // The source is left empty and spent.
  JsonMigrationBuilder(JsonMigrationBuilder&& other) noexcept;
  JsonMigrationBuilder& operator=(JsonMigrationBuilder&&) = delete;
  ~JsonMigrationBuilder();

  // Throws InvariantException "Please specify an up-path for the migration" (or "a down-path")
  // when a function is missing; nothing is registered then. A spent builder is a soft error.
  JsonMigrationBuilder& migrateModelObject(const std::string& name, Migrator migrator) &;
  JsonMigrationBuilder&& migrateModelObject(const std::string& name, Migrator migrator) &&;
  // One copy of `migrator` per name, in list order.
  JsonMigrationBuilder& migrateModelObject(const std::vector<std::string>& names,
                                           const Migrator& migrator) &;
  JsonMigrationBuilder&& migrateModelObject(const std::vector<std::string>& names,
                                            const Migrator& migrator) &&;

  // The builder is spent afterwards; building a spent builder is a soft error.
  unique_ref<IJsonMigration> build();

 private:
  std::vector<std::pair<std::string, Migrator>> entries_;
  bool valid_ = true;
};

}  // namespace plimo::versioning
