/*
 * Checks a document's "version" and replaces it, with both directions sharing one helper that
 * takes the expected and the new value.
 */
#include "effects-framework/fx/assets/versioning/FileVersionMigration.h"

#include <utility>

#include "effects-framework/SDKVersioning/model/json/MigrationError.h"

namespace plimo::fx {

namespace {

// Compares before writing, so a mismatch throws with the version unchanged. For a step from 5 to
// 6, going up turns 5 into 6 and refuses 6; going down turns 6 into 5 and refuses 5.
wemble::dynamic rewriteVersion(wemble::dynamic document, const wemble::dynamic& expected,
                               const wemble::dynamic& replacement) {
  wemble::dynamic& version = document["version"];
  if (version != expected) {
    throw versioning::MigrationError("Trying to migrate from a different version than I expected");
  }
  version = replacement;
  return document;
}

}  // namespace

FileVersionMigration::FileVersionMigration(int64_t fromVersion, int64_t toVersion)
    : fromVersion_(fromVersion), toVersion_(toVersion) {}

FileVersionMigration::~FileVersionMigration() = default;

wemble::dynamic FileVersionMigration::migrateUp(wemble::dynamic document) const {
  return rewriteVersion(std::move(document), fromVersion_, toVersion_);
}

wemble::dynamic FileVersionMigration::migrateDown(wemble::dynamic document) const {
  return rewriteVersion(std::move(document), toVersion_, fromVersion_);
}

}  // namespace plimo::fx
