// The instruction and inter-effect linking peers hear each prepared effect's manifest from the
// host base right after their service is created.
#pragma once

#include "effects-framework/fx/manifest/Manifest.h"
#include "servicehost/ArInterfacesExport.h"

namespace plimo::services::android {

class ARINTERFACES_EXPORT ManifestConsumer {
 public:
  virtual ~ManifestConsumer();
  virtual void onManifest(const manifest::Manifest& manifest) = 0;
};

}  // namespace plimo::services::android
