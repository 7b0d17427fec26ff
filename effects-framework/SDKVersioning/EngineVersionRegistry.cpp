/*
 * Builds the engine's versions as a chain, each derived from the one before, and resolves the
 * number an effect declares. Declaring 0.0 yields 0.1, while 1.1 and 2.0 both throw.
 */
#include "effects-framework/SDKVersioning/EngineVersionRegistry.h"

#include <stdexcept>

#include "effects-framework/SDKVersioning/AREngineChanges.h"

namespace plimo::fx {

namespace changes = versioning::AREngineChanges;

// Members are initialised in the order the class declares them, so root_ and version1_ must stay
// declared ahead of the versions that take them as parent.
EngineVersionRegistry::EngineVersionRegistry()
    : root_(versioning::VersionNumber{0, 1}),
      version1_(versioning::VersionBuilder({1, 0}, root_).build()),
      version2_(versioning::VersionBuilder({2, 0}, version1_)
                    .addChange<changes::SensitiveMouthOpenness>()
                    .addChange<changes::RemoveOldTouchAPI>()
                    .addChange<changes::AddPostSegmentation>()
                    .addChange<changes::AddStyleTransfer>()
                    .build()) {}

EngineVersionRegistry::~EngineVersionRegistry() = default;

std::vector<versioning::Version> EngineVersionRegistry::getVersions() const {
  return {root_, version1_};
}

const EngineVersionRegistry& EngineVersionRegistry::instance() {
  // C++ initialises a local static once, even when several threads arrive together.
  static const EngineVersionRegistry registry;
  return registry;
}

versioning::Version supportedVersion(versioning::VersionNumber declared) {
  std::optional<versioning::Version> version =
      versioning::findVersion(EngineVersionRegistry::instance(), declared);
  if (!version) {
    throw std::runtime_error("This SDK version is not supported: " +
                             versioning::toString(declared));
  }
  return *version;
}

}  // namespace plimo::fx
