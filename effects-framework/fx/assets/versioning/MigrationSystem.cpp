/*
 * Holds the chain of effect-file steps and moves a document along it in either direction. The
 * builder accepts steps only in ascending order without gaps, and the range checks and loops of
 * the finished system rely on that. The standard chain is assembled at the end and compared with
 * the declared version ranges before it is handed out.
 */
#include "effects-framework/fx/assets/versioning/MigrationSystem.h"

#include <string>
#include <utility>

#include "effects-framework/SDKVersioning/model/json/MigrationError.h"
#include "effects-framework/fx/assets/versioning/EffectFileSteps.h"
#include "effects-framework/fx/assets/versioning/FileVersionMigration.h"

namespace plimo::fx {

using versioning::MigrationError;

MigrationSystem::MigrationSystem(Steps steps) : steps_(std::move(steps)) {}
MigrationSystem::~MigrationSystem() = default;

// Steps are keyed by their from-version, so the highest version is one above the last key: keys 5
// to 15 cover versions 5 to 16. Both functions need at least one step.
uint32_t MigrationSystem::minVersion() const { return steps_.front().first; }
uint32_t MigrationSystem::maxVersion() const { return steps_.back().first + 1; }

// `fromVersion` is the caller's claim about the document. The version migration at the head of
// each step compares it with the document itself and throws on a mismatch. With equal versions no
// step runs, and the document comes back unchanged and uncompared.
wemble::dynamic MigrationSystem::migrate(wemble::dynamic document, uint32_t fromVersion,
                                         uint32_t toVersion) const {
  if (fromVersion < minVersion() || fromVersion > maxVersion()) {
    throw MigrationError("Can't load version " + std::to_string(fromVersion) +
                         " effect file. Please add the necessary migrations.");
  }
  if (toVersion < minVersion() || toVersion > maxVersion()) {
    throw MigrationError("Can't generate version " + std::to_string(toVersion) +
                         " effect file. Please add the necessary migrations.");
  }
  // Going up from 14 to 16 runs the steps keyed 14 and 15. The target is exclusive, since the step
  // keyed 16 would already lead to 17.
  for (const auto& [version, step] : steps_) {
    if (fromVersion <= version && version < toVersion) {
      document = step->migrateUp(std::move(document));
    }
  }
  // Going down from 16 to 14 runs key 15, then 14. At most one of the two loops does anything,
  // because their conditions need opposite orders of the two versions.
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
    if (toVersion <= it->first && it->first < fromVersion) {
      document = it->second->migrateDown(std::move(document));
    }
  }
  return document;
}

MigrationSystemBuilder::MigrationSystemBuilder() = default;
MigrationSystemBuilder::~MigrationSystemBuilder() = default;

void MigrationSystemBuilder::checkMigration(uint32_t fromVersion, uint32_t toVersion) const {
  // Unsigned: from + 1 wraps for the largest version, which then never matches.
  if (toVersion != fromVersion + 1 || fromVersion + 1 == 0) {
    throw MigrationError(
        "Only incremental migrations (i.e. from one version to the next one) are allowed.");
  }
  // Looked for before the order check, so that a repeated step gets its own message instead of the
  // one about ordering.
  for (const auto& step : steps_) {
    if (step.first == fromVersion) {
      throw MigrationError("There are multiple migrations between versions " +
                           std::to_string(fromVersion) + " and " + std::to_string(toVersion) +
                           " defined. Please combine them.");
    }
  }
  if (steps_.empty()) return;
  // With steps 6 and 7 present, 5 is out of order, 8 is accepted, and 9 is reported as leaving a
  // gap. The first step may start at any version.
  const uint32_t last = steps_.back().first;
  if (fromVersion < last) throw MigrationError("Please define migrations ordered by version (asc)");
  if (fromVersion == last + 1) return;
  throw MigrationError("You defined migrations between versions " + std::to_string(last) + " and " +
                       std::to_string(last + 1) + ", and then a migration between " +
                       std::to_string(fromVersion) + " and " + std::to_string(fromVersion + 1) +
                       ". There are migrations missing inbetween.");
}

EffectMigrationBuilder& MigrationSystemBuilder::addMigration(uint32_t fromVersion,
                                                             uint32_t toVersion) {
  // Throws before anything is stored, so a refused step leaves the builder as it was.
  checkMigration(fromVersion, toVersion);
  auto builder = std::make_shared<EffectMigrationBuilder>();
  // Added ahead of whatever the caller appends, so going up a wrong version is caught before the
  // document model is touched.
  builder->addIndexFileMigration(unique_ref<versioning::IJsonMigration>(
      std::make_unique<FileVersionMigration>(fromVersion, toVersion)));
  // The list shares ownership of the step builder, which keeps the returned reference valid after
  // this function ends and while the list grows.
  steps_.emplace_back(fromVersion, builder);
  return *builder;
}

// Empties every step builder, so the system can be built once, and references from addMigration
// are of no further use for adding.
unique_ref<MigrationSystem> MigrationSystemBuilder::build() {
  MigrationSystem::Steps steps;
  steps.reserve(steps_.size());
  for (const auto& [version, builder] : steps_) steps.emplace_back(version, builder->build());
  return unique_ref<MigrationSystem>(std::make_unique<MigrationSystem>(std::move(steps)));
}

// Steps without an appended migration, such as 14 to 15, change nothing but the version number. A
// new version needs its step at the end of this list.
unique_ref<MigrationSystem> Migrations::createMigrationSystem() {
  MigrationSystemBuilder builder;
  builder.addMigration(5, 6);
  builder.addMigration(6, 7).addIndexFileMigration(steps::from6To7());
  builder.addMigration(7, 8).addIndexFileMigration(steps::from7To8());
  builder.addMigration(8, 9).addIndexFileMigration(steps::from8To9());
  builder.addMigration(9, 10).addIndexFileMigration(steps::from9To10());
  builder.addMigration(10, 11).addIndexFileMigration(steps::from10To11());
  builder.addMigration(11, 12).addIndexFileMigration(steps::from11To12());
  builder.addMigration(12, 13).addIndexFileMigration(steps::from12To13());
  builder.addMigration(13, 14).addIndexFileMigration(steps::from13To14());
  builder.addMigration(14, 15);
  builder.addMigration(15, 16);
  unique_ref<MigrationSystem> system = builder.build();
  validateMigrationSystem(*system);
  return system;
}

// Compares the declared constants with what the chain can really do, so a disagreement surfaces
// when the system is created and not when some document is loaded. For example, raising
// CURRENT_DEV_VERSION to 17 without a step from 16 to 17 throws here. The system must hold at
// least one step.
void Migrations::validateMigrationSystem(const MigrationSystem& system) {
  const auto within = [&](uint32_t version) {
    return system.minVersion() <= version && version <= system.maxVersion();
  };
  // The declared ranges may be narrower than the chain but not wider, at either end.
  if (system.minVersion() > MINMAX_WRITE_FILEVERSION.first) {
    throw MigrationError(
        "Migrations::MINMAX_WRITE_FILEVERSION states we can migrate down to a version we "
        "actually don't know.");
  }
  if (system.maxVersion() < MINMAX_WRITE_FILEVERSION.second) {
    throw MigrationError(
        "Migrations::MINMAX_WRITE_FILEVERSION states we can migrate up to a version we actually "
        "don't know.");
  }
  if (system.minVersion() > MINMAX_READ_FILEVERSION.first) {
    throw MigrationError(
        "Migrations::MINMAX_READ_FILEVERSION states we can migrate down to a version we actually "
        "don't know.");
  }
  if (system.maxVersion() < MINMAX_READ_FILEVERSION.second) {
    throw MigrationError(
        "Migrations::MINMAX_READ_FILEVERSION states we can migrate up to a version we actually "
        "don't know.");
  }
  if (!within(CURRENT_DEV_VERSION)) {
    throw MigrationError("Migrations::CURRENT_DEV_VERSION is not in the range of known versions");
  }
  if (!within(CURRENT_PROD_VERSION)) {
    throw MigrationError("Migrations::CURRENT_PROD_VERSION is not in the range of known versions");
  }
}

}  // namespace plimo::fx
