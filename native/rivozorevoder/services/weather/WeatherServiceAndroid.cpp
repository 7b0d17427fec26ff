/*
 * Asks the Java weather service for a reading and turns the record that comes back into a native
 * WeatherData. A request from the bridge goes through the shared link to the peer's static
 * getWeather, which hands Java a promise whose adapter converts the result. The Java field ids are
 * looked up once and shared by the conversions. The peer clears the link when it is destroyed, and
 * from then on the bridge answers with serviceGoneFuture.
 */
#include "native/rivozorevoder/services/weather/WeatherServiceAndroid.h"

#include <locale>
#include <string>
#include <utility>

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

struct JWeatherData : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/weather/interfaces/WeatherData;";
};

struct WeatherFields {
  jfieldID sunriseHour, sunriseMinute, sunsetHour, sunsetMinute;
  jfieldID tempCelsius, tempFahrenheit, altitudeFeet, altitudeMeters;
  jfieldID preferredTempUnit, preferredAltitudeUnit, currentConditionCode;
};

// The ids are looked up on the first call and kept; C++ runs the initializer of a function-local
// static once even when several threads arrive together. If it throws, the next call tries again.
const WeatherFields& weatherFields() {
  static const WeatherFields fields = [] {
    jni::alias_ref<jni::JClass> type = jni::cachedJavaClass<JWeatherData>();
    constexpr const char* kString = "Ljava/lang/String;";
    // The struct is filled by position, so these lookups must stay in the order the members are
    // declared. Swapping two of the same type would still compile and exchange their values.
    return WeatherFields{type->getField("sunriseHour", "I"),
                         type->getField("sunriseMinute", "I"),
                         type->getField("sunsetHour", "I"),
                         type->getField("sunsetMinute", "I"),
                         type->getField("tempCelsius", "F"),
                         type->getField("tempFahrenheit", "F"),
                         type->getField("altitudeFeet", "F"),
                         type->getField("altitudeMeters", "F"),
                         type->getField("preferredTempUnit", kString),
                         type->getField("preferredAltitudeUnit", kString),
                         type->getField("currentConditionCode", kString)};
  }();
  return fields;
}

// GetObjectField returns a new local reference, which adopt_local takes over so that it need not
// be deleted by hand.
std::string stringField(jobject object, jfieldID field) {
  auto text = jni::adopt_local<jni::JString>(
      static_cast<jstring>(jni::Environment::current()->GetObjectField(object, field)));
  return text ? text->toStdString() : std::string();
}

std::string upperCased(std::string text) {
  const std::locale locale;
  for (char& c : text) c = std::toupper(c, locale);
  return text;
}

}  // namespace

WeatherData WeatherPromiseAdapter::convert(jni::alias_ref<jni::JObject> value) {
  jni::local_ref<JWeatherData> record = jni::checkedCast<JWeatherData>(value);
  // JNI field reads need a real object, so a null record ends the conversion before the first of
  // them.
  if (!record) jni::throwNewJavaException("java/lang/NullPointerException", "null weather record");
  const WeatherFields& f = weatherFields();
  JNIEnv* env = jni::Environment::current();
  jobject o = record.get();
  WeatherData weather;
  // The whole text must match: "c" becomes "C" and gives Celsius, while "Celsius" becomes
  // "CELSIUS" and gives Fahrenheit.
  weather.preferredTempUnit = upperCased(stringField(o, f.preferredTempUnit)) == "C"
                                  ? TemperatureUnit::CELSIUS
                                  : TemperatureUnit::FAHRENHEIT;
  weather.preferredAltitudeUnit = upperCased(stringField(o, f.preferredAltitudeUnit)) == "METER"
                                      ? AltitudeUnit::METER
                                      : AltitudeUnit::FOOT;
  weather.sunriseHour = env->GetIntField(o, f.sunriseHour);
  weather.sunriseMinute = env->GetIntField(o, f.sunriseMinute);
  weather.sunsetHour = env->GetIntField(o, f.sunsetHour);
  weather.sunsetMinute = env->GetIntField(o, f.sunsetMinute);
  // Both units are copied as Java supplied them; nothing here derives one from the other.
  weather.tempCelsius = env->GetFloatField(o, f.tempCelsius);
  weather.tempFahrenheit = env->GetFloatField(o, f.tempFahrenheit);
  weather.altitudeMeters = env->GetFloatField(o, f.altitudeMeters);
  weather.altitudeFeet = env->GetFloatField(o, f.altitudeFeet);
  weather.currentConditionCode = stringField(o, f.currentConditionCode);
  return weather;
}

WeatherServiceAndroid::WeatherServiceAndroid(jobject javaObject)
    : JavaServicePeer(javaObject), link_(std::make_shared<PeerLink<WeatherServiceAndroid>>(this)) {}

// The bridge shares the link and may outlive the peer, so the raw pointer in it is cleared before
// the peer's members and base go.
WeatherServiceAndroid::~WeatherServiceAndroid() { link_->clear(); }

void WeatherServiceAndroid::registerNatives() {
  javaClass()->registerNatives({initHybridMethod()});
}

std::future<WeatherData> WeatherServiceAndroid::getWeather(jobject javaObject) {
  static const jmethodID request = method("getWeather", kPromiseRequestDescriptor);
  return promisebridge::requestWithPromise(
      std::make_unique<WeatherPromiseAdapter>(), [&](jobject promise) {
        jni::Environment::current()->CallVoidMethod(javaObject, request, promise);
      });
}

WeatherServiceBridge::WeatherServiceBridge(std::shared_ptr<PeerLink<WeatherServiceAndroid>> link)
    : link_(std::move(link)) {}

std::future<WeatherData> WeatherServiceBridge::getWeather() {
  return link_->withJavaObject(&WeatherServiceAndroid::getWeather,
                               [] { return serviceGoneFuture<WeatherData>(); });
}

}  // namespace plimo::services::android
