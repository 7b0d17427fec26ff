// The native peer of the Java MobileConfigModule: holds the mobile-configuration context
// manager that initHybrid built and hands it to the module framework.
#pragma once

#include <memory>

#include "mobileconfig/ConfigModuleExport.h"
#include "mobileconfigmanager/MobileConfigContextManagerModule.h"
#include "zxjni/HybridData.h"

namespace velkor::ruvex::mobileconfig {

using omnil::mobileconfig::MobileConfigContextManagerModule;
using omnil::mobileconfig::MobileConfigManagerAdapter;

class CONFIGMODULE_EXPORT MobileConfigModuleHolder
    : public omnil::mobileconfig::MobileConfigManagerHolder,
      public omnil::mobileconfig::MobileConfigManagerProvider,
      public omnil::mobileconfig::MobileConfigSessionHolder,
      public jni::HybridPeer {
 public:
  static constexpr const char* kJavaClass =
      "com/velkor/ruvex/modules/mobileconfig/MobileConfigModule";

  explicit MobileConfigModuleHolder(std::shared_ptr<MobileConfigContextManagerModule> manager);
  ~MobileConfigModuleHolder() override;

  bool isValid() override;
  std::unique_ptr<MobileConfigManagerAdapter> getLatestManager() override;

  const std::shared_ptr<MobileConfigContextManagerModule>& manager() const { return manager_; }

 private:
  std::shared_ptr<MobileConfigContextManagerModule> manager_;
};

}  // namespace velkor::ruvex::mobileconfig
