// The location service on Android: the native peer of the Java LocationServiceImpl, whose
// city request Java answers through a data promise, and the bridge the engine holds, which
// reaches the peer through a link the peer clears.
#pragma once

#include <future>
#include <memory>
#include <string>

#include <jni.h>

#include "effects-framework/AREngineServices/LocationServiceBase.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/services/JavaServicePeer.h"
#include "native/rivozorevoder/services/PeerLink.h"

namespace plimo::services::android {

class FXBRIDGE_EXPORT LocationServiceAndroid : public JavaServicePeer<LocationServiceAndroid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/location/implementation/LocationServiceImpl;";

  explicit LocationServiceAndroid(jobject javaObject);
  ~LocationServiceAndroid() override;

  static void registerNatives();

  // A new Java request to the peer's Java object on the calling thread; a Java exception
  // continues here.
  static std::future<std::string> getCurrentCityName(jobject javaObject);
  std::shared_ptr<PeerLink<LocationServiceAndroid>> link() const { return link_; }

 private:
  std::shared_ptr<PeerLink<LocationServiceAndroid>> link_;
};

class FXBRIDGE_EXPORT LocationServiceBridge : public LocationServiceBase {
 public:
  explicit LocationServiceBridge(std::shared_ptr<PeerLink<LocationServiceAndroid>> link);
  std::future<std::string> getCurrentCityName() override;

 private:
  std::shared_ptr<PeerLink<LocationServiceAndroid>> link_;
};

using LocationServiceAdapter = LocationServiceBridge;

}  // namespace plimo::services::android
