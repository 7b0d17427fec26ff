// The effect-file migration chain: one step from every known version to the next (5 to 16),
// the checks that keep the chain sound, and the migration of an index document up or down
// between any two known versions. Built anew for every effect.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/shared_ref.h"
#include "effects-framework/fx/assets/versioning/EffectMigrationBuilder.h"
#include "wemble/dynamic.h"

namespace plimo::fx {

// Requires: steps ascend by version without gaps and there is at least one (the builder's
// checks give both).
class FXENGINE_EXPORT MigrationSystem {
 public:
  using Steps = std::vector<std::pair<uint32_t, std::shared_ptr<EffectMigration>>>;

  explicit MigrationSystem(Steps steps);
  virtual wemble::dynamic migrate(wemble::dynamic document, uint32_t fromVersion,
                                  uint32_t toVersion) const;
  virtual ~MigrationSystem();

  // The first step's version.
  uint32_t minVersion() const;
  // The last step's version plus one.
  uint32_t maxVersion() const;

 private:
  Steps steps_;
};

// Collects the steps in registration order and refuses any that would break the chain.
class FXENGINE_EXPORT MigrationSystemBuilder {
 public:
  MigrationSystemBuilder();
  ~MigrationSystemBuilder();

  // Throws MigrationError for a step that is not from one version to the next, repeats a
  // version, comes out of order or leaves a gap; the builder is then unchanged.
  EffectMigrationBuilder& addMigration(uint32_t fromVersion, uint32_t toVersion);
  unique_ref<MigrationSystem> build();

 private:
  void checkMigration(uint32_t fromVersion, uint32_t toVersion) const;

  std::vector<std::pair<uint32_t, std::shared_ptr<EffectMigrationBuilder>>> steps_;
};

struct FXENGINE_EXPORT Migrations {
  static constexpr uint32_t CURRENT_DEV_VERSION = 16;
  static constexpr uint32_t CURRENT_PROD_VERSION = 15;
  static constexpr std::pair<uint32_t, uint32_t> MINMAX_READ_FILEVERSION{6, 16};
  static constexpr std::pair<uint32_t, uint32_t> MINMAX_WRITE_FILEVERSION{7, 16};

  // The whole chain, validated.
  static unique_ref<MigrationSystem> createMigrationSystem();
  // Throws MigrationError when the chain does not cover the declared version ranges.
  static void validateMigrationSystem(const MigrationSystem& system);
};

}  // namespace plimo::fx
