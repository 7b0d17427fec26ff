/*
 * Runs one step's migrations over a document and collects them beforehand. The builder fills a
 * step that it shares with nobody until build hands it out.
 */
#include "effects-framework/fx/assets/versioning/EffectMigrationBuilder.h"

#include <utility>

#include "effects-framework/common/SoftAssert.h"

namespace plimo::fx {

EffectMigration::EffectMigration() = default;
EffectMigration::~EffectMigration() = default;

wemble::dynamic EffectMigration::migrateUp(wemble::dynamic document) const {
  // Each migration receives the previous one's result. An exception ends the step, and no partial
  // document is returned.
  for (const auto& migration : indexFileMigrations_) {
    document = migration->migrateUp(std::move(document));
  }
  return document;
}

wemble::dynamic EffectMigration::migrateDown(wemble::dynamic document) const {
  for (auto it = indexFileMigrations_.rbegin(); it != indexFileMigrations_.rend(); ++it) {
    document = (*it)->migrateDown(std::move(document));
  }
  return document;
}

EffectMigrationBuilder::EffectMigrationBuilder()
    : migration_(std::make_shared<EffectMigration>()) {}

EffectMigrationBuilder::~EffectMigrationBuilder() = default;

EffectMigrationBuilder& EffectMigrationBuilder::addIndexFileMigration(
    unique_ref<versioning::IJsonMigration> migration) {
  PLIMO_SOFT_ASSERT(migration_ != nullptr);
  // A built step stays as it was built.
  if (migration_ != nullptr) migration_->indexFileMigrations_.push_back(std::move(migration));
  return *this;
}

// Builds at once, so the order of these calls is the order in which the migrations run.
EffectMigrationBuilder& EffectMigrationBuilder::addIndexFileMigration(
    versioning::JsonMigrationBuilder&& builder) {
  return addIndexFileMigration(builder.build());
}

std::shared_ptr<EffectMigration> EffectMigrationBuilder::build() {
  PLIMO_SOFT_ASSERT(migration_ != nullptr);
  // The move empties the member. A copy would leave the builder able to change a step already
  // handed out.
  return std::move(migration_);
}

}  // namespace plimo::fx
