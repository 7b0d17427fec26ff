#include "native/rivozorevoder/services/location/LocationServiceAndroid.h"

#include <utility>

#include "native/rivozorevoder/services/PromiseAdapters.h"

namespace plimo::services::android {

LocationServiceAndroid::LocationServiceAndroid(jobject javaObject)
    : JavaServicePeer(javaObject),
      link_(std::make_shared<PeerLink<LocationServiceAndroid>>(this)) {}

LocationServiceAndroid::~LocationServiceAndroid() { link_->clear(); }

void LocationServiceAndroid::registerNatives() {
  javaClass()->registerNatives({initHybridMethod()});
}

std::future<std::string> LocationServiceAndroid::getCurrentCityName(jobject javaObject) {
  static const jmethodID request = method("getCurrentCityName", kPromiseRequestDescriptor);
  return requestString(javaObject, request);
}

LocationServiceBridge::LocationServiceBridge(std::shared_ptr<PeerLink<LocationServiceAndroid>> link)
    : link_(std::move(link)) {}

std::future<std::string> LocationServiceBridge::getCurrentCityName() {
  return link_->withJavaObject(&LocationServiceAndroid::getCurrentCityName,
                               [] { return serviceGoneFuture<std::string>(); });
}

}  // namespace plimo::services::android
