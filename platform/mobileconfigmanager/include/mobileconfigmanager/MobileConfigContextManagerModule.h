// Our layer for the mobile-configuration library: the context manager that a Java module
// builds, its options record, and the holder interfaces through which the module framework
// reaches a manager (directly or through an adapter that shares it).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ferlan/Ferlan.h"
#include "mobileconfigmanager/MobileConfigManagerExport.h"
#include "omnil/executor/SerialExecutor.h"
#include "tallyx/Tallyx.h"

namespace mobileconfig {

// Seven 32-bit words, read only by the manager.
struct ZXMobileConfigManagerParams {
  uint32_t words[7];
};

}  // namespace mobileconfig

namespace velkor::omnil::mobileconfig {

class MOBILECONFIGMANAGER_EXPORT MobileConfigContextManagerModule {
 public:
  MobileConfigContextManagerModule(
      std::shared_ptr<ferlan::FerlanService> service, std::shared_ptr<tallyx::Tallyx> tallyx,
      std::unique_ptr<mobile::omnil::executor::SerialExecutor> executor,
      const std::string& dataDirectory, const std::string& schemaName, const std::string& userId,
      const std::string& appVersion, const std::string& deviceId,
      const ::mobileconfig::ZXMobileConfigManagerParams& params, bool sessionless);
  virtual ~MobileConfigContextManagerModule();

  // Whether the manager has what it needs to fetch configurations.
  virtual bool isValid() const;
  // Schedules a refresh on the manager's executor; false when it cannot run.
  virtual bool tryUpdateConfigs();
  virtual void logExposure(const std::string& name);

  const std::shared_ptr<ferlan::FerlanService>& service() const { return service_; }
  const std::shared_ptr<tallyx::Tallyx>& tallyx() const { return tallyx_; }
  mobile::omnil::executor::SerialExecutor* executor() const { return executor_.get(); }
  // The five strings in parameter order.
  std::vector<std::string> strings() const { return strings_; }
  const ::mobileconfig::ZXMobileConfigManagerParams& params() const { return params_; }
  bool sessionless() const { return sessionless_; }
  int updatesRun() const { return updates_->load(); }

 private:
  std::shared_ptr<ferlan::FerlanService> service_;
  std::shared_ptr<tallyx::Tallyx> tallyx_;
  std::unique_ptr<mobile::omnil::executor::SerialExecutor> executor_;
  std::vector<std::string> strings_;
  ::mobileconfig::ZXMobileConfigManagerParams params_;
  bool sessionless_;
  std::shared_ptr<std::atomic<int>> updates_ = std::make_shared<std::atomic<int>>(0);
};

// Forwards to a manager it shares.
class MOBILECONFIGMANAGER_EXPORT MobileConfigManagerAdapter {
 public:
  virtual ~MobileConfigManagerAdapter();
  virtual bool isValid() const = 0;
  virtual bool tryUpdateConfigs() = 0;
  virtual void logExposure(const std::string& name) = 0;
};

class MOBILECONFIGMANAGER_EXPORT MobileConfigManagerHolder {
 public:
  virtual ~MobileConfigManagerHolder();
  virtual bool isValid() = 0;
  virtual std::unique_ptr<MobileConfigManagerAdapter> getLatestManager() = 0;
};

class MOBILECONFIGMANAGER_EXPORT MobileConfigManagerProvider {
 public:
  virtual ~MobileConfigManagerProvider();
  virtual bool isValid() = 0;
  virtual std::unique_ptr<MobileConfigManagerAdapter> getLatestManager() = 0;
};

class MOBILECONFIGMANAGER_EXPORT MobileConfigSessionHolder {
 public:
  virtual ~MobileConfigSessionHolder();
  virtual bool isValid() = 0;
  virtual std::unique_ptr<MobileConfigManagerAdapter> getLatestManager() = 0;
};

}  // namespace velkor::omnil::mobileconfig
