#include "mobileconfigmanager/MobileConfigContextManagerModule.h"

namespace velkor::omnil::mobileconfig {

MobileConfigContextManagerModule::MobileConfigContextManagerModule(
    std::shared_ptr<ferlan::FerlanService> service, std::shared_ptr<tallyx::Tallyx> tallyx,
    std::unique_ptr<mobile::omnil::executor::SerialExecutor> executor,
    const std::string& dataDirectory, const std::string& schemaName, const std::string& userId,
    const std::string& appVersion, const std::string& deviceId,
    const ::mobileconfig::ZXMobileConfigManagerParams& params, bool sessionless)
    : service_(std::move(service)),
      tallyx_(std::move(tallyx)),
      executor_(std::move(executor)),
      strings_{dataDirectory, schemaName, userId, appVersion, deviceId},
      params_(params),
      sessionless_(sessionless) {}

MobileConfigContextManagerModule::~MobileConfigContextManagerModule() = default;

bool MobileConfigContextManagerModule::isValid() const {
  return service_ != nullptr && tallyx_ != nullptr && executor_ != nullptr;
}

bool MobileConfigContextManagerModule::tryUpdateConfigs() {
  if (!isValid()) return false;
  // The task keeps the counter alive, not the manager.
  executor_->add([updates = updates_] { ++*updates; });
  return true;
}

void MobileConfigContextManagerModule::logExposure(const std::string& name) {
  if (tallyx_) tallyx_->logEvent("exposure:" + name);
}

MobileConfigManagerAdapter::~MobileConfigManagerAdapter() = default;
MobileConfigManagerHolder::~MobileConfigManagerHolder() = default;
MobileConfigManagerProvider::~MobileConfigManagerProvider() = default;
MobileConfigSessionHolder::~MobileConfigSessionHolder() = default;

}  // namespace velkor::omnil::mobileconfig
