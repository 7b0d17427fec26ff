// The weather service on Android: the native peer of the Java WeatherServiceImpl, which asks
// Java for the weather through a data promise, the adapter that reads Java's weather record,
// and the bridge the engine holds, which reaches the peer through a link the peer clears.
#pragma once

#include <future>
#include <memory>

#include <jni.h>

#include "effects-framework/AREngineServices/WeatherServiceBase.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/services/JavaServicePeer.h"
#include "native/rivozorevoder/services/PeerLink.h"
#include "promisebridge/NativeDataPromise.h"

namespace plimo::services::android {

// Reads a com/velkor/lensway/rivozorevoder/services/weather/interfaces/WeatherData; every field
// of the record is present. A unit text is upper-cased: "C" is Celsius, "METER" meters, any
// other text Fahrenheit and feet; a null text reads as empty.
class FXBRIDGE_EXPORT WeatherPromiseAdapter : public promisebridge::PromiseAdapter<WeatherData> {
 protected:
  WeatherData convert(velkor::jni::alias_ref<velkor::jni::JObject> value) override;
};

class FXBRIDGE_EXPORT WeatherServiceAndroid : public JavaServicePeer<WeatherServiceAndroid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/weather/implementation/WeatherServiceImpl;";

  explicit WeatherServiceAndroid(jobject javaObject);
  ~WeatherServiceAndroid() override;

  static void registerNatives();

  // A new Java request to the peer's Java object on the calling thread; a Java exception
  // thrown by it continues here.
  static std::future<WeatherData> getWeather(jobject javaObject);
  std::shared_ptr<PeerLink<WeatherServiceAndroid>> link() const { return link_; }

 private:
  std::shared_ptr<PeerLink<WeatherServiceAndroid>> link_;
};

class FXBRIDGE_EXPORT WeatherServiceBridge : public WeatherServiceBase {
 public:
  explicit WeatherServiceBridge(std::shared_ptr<PeerLink<WeatherServiceAndroid>> link);
  std::future<WeatherData> getWeather() override;

 private:
  std::shared_ptr<PeerLink<WeatherServiceAndroid>> link_;
};

// The host's name for the bridge.
using WeatherServiceAdapter = WeatherServiceBridge;

}  // namespace plimo::services::android
