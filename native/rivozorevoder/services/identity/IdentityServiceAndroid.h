// The identity service on Android: a plain native object over a Java IdentityService (no
// hybrid peer). Every lookup is a new Java request answered through a data promise; the values,
// the access token among them, are neither kept nor logged here.
#pragma once

#include <future>
#include <string>

#include <jni.h>

#include "effects-framework/fx/services/IIdentityService.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "zxjni/CoreClasses.h"
#include "zxjni/References.h"

namespace plimo::services::android {

class FXBRIDGE_EXPORT IdentityServiceAndroid : public IIdentityService {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/identity/interfaces/IdentityService;";

  // Holds a global reference to `javaService`; std::bad_alloc when JNI cannot make one.
  explicit IdentityServiceAndroid(jobject javaService);
  ~IdentityServiceAndroid() override;

  // Each a new Java request on the calling thread; a Java exception continues here and no
  // future is returned.
  std::future<std::string> getPageScopedID() override;
  std::future<std::string> getAccessToken() override;
  std::future<std::string> getAppScopedID() override;
  std::future<std::string> getFullName() override;
  std::future<std::string> getEmailAddress() override;

 private:
  velkor::jni::global_ref<velkor::jni::JObject> javaService_;
};

}  // namespace plimo::services::android
