/*
 * Runs a document through the migrations that collectMigrations gives for the held version,
 * feeding the result of one into the next. Going down walks the same list backwards. An empty list
 * returns the document unchanged.
 */
#include "effects-framework/SDKVersioning/VersionMigration.h"

#include <utility>
#include <vector>

#include "effects-framework/SDKVersioning/AREngineChanges.h"

namespace plimo::versioning {

VersionMigration::VersionMigration(Version version) : version_(std::move(version)) {}
VersionMigration::~VersionMigration() = default;

wemble::dynamic VersionMigration::migrateUp(wemble::dynamic document) const {
  for (const auto& migration : collectMigrations(version_)) {
    document = migration->migrateUp(std::move(document));
  }
  return document;
}

wemble::dynamic VersionMigration::migrateDown(wemble::dynamic document) const {
  const std::vector<shared_ref<IJsonMigration>> migrations = collectMigrations(version_);
  // The step applied last going up is undone first, because it may rest on the shape left by
  // earlier ones.
  for (auto it = migrations.rbegin(); it != migrations.rend(); ++it) {
    document = (*it)->migrateDown(std::move(document));
  }
  return document;
}

}  // namespace plimo::versioning
