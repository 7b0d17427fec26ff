// The engine's SDK versions: the root (0.1), 1.0, and 2.0 with the first four changes of the
// engine's own. Effects may declare 0.0, 0.1 or 1.0; 2.0 is defined but not offered.
#pragma once

#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"

namespace plimo::fx {

class FXENGINE_EXPORT EngineVersionRegistry final : public versioning::IVersionRegistry {
 public:
  EngineVersionRegistry();
  ~EngineVersionRegistry() override;

  // The root and 1.0, in that order.
  std::vector<versioning::Version> getVersions() const override;

  const versioning::Version& root() const { return root_; }
  const versioning::Version& version1() const { return version1_; }
  const versioning::Version& version2() const { return version2_; }

  // The process's one registry, built on first use.
  static const EngineVersionRegistry& instance();

 private:
  versioning::Version root_;
  versioning::Version version1_;
  versioning::Version version2_;
};

// The registered version that serves `declared`, as effect creation needs it. Throws
// std::runtime_error "This SDK version is not supported: " followed by the declared number.
FXENGINE_EXPORT versioning::Version supportedVersion(versioning::VersionNumber declared);

}  // namespace plimo::fx
