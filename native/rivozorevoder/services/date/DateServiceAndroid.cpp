/*
 * Lets native code ask Java for formatted date and time texts and wait for each answer. A request
 * enters the bridge by key or by named getter, goes through the peer link to a static getter of
 * the peer, and ends in one shared routine that makes the JNI call. The static getters work on the
 * Java object the link hands them and touch no peer state. Nothing is cached except the Java
 * method ids, so two requests in a row can give different texts.
 */
#include "native/rivozorevoder/services/date/DateServiceAndroid.h"

#include <utility>

namespace plimo::services::android {

namespace jni = velkor::jni;

namespace {
// JNI signature shared by the seven Java getters: no arguments, returns a String. A getter whose
// Java signature differs is not found under it.
constexpr const char* kTextGetter = "()Ljava/lang/String;";
}  // namespace

// The link is built around this peer here, and the bridge holds that link rather than the peer, so
// a bridge may outlive the peer.
DateServiceAndroid::DateServiceAndroid(jobject javaObject)
    : JavaServicePeer(javaObject), link_(std::make_shared<PeerLink<DateServiceAndroid>>(this)) {}

// The body runs before the base class is torn down, so the link is cut while the Java side of the
// peer is still intact.
DateServiceAndroid::~DateServiceAndroid() { link_->clear(); }

// Just the hybrid initializer is registered, because the getters run from native code to Java and
// need no native entry point.
void DateServiceAndroid::registerNatives() { javaClass()->registerNatives({initHybridMethod()}); }

// The result is a newly allocated string and not a null pointer, which getText() relies on when it
// dereferences it.
std::shared_ptr<std::string> DateServiceAndroid::callText(jobject javaObject, jmethodID getter) {
  auto text = jni::adopt_local<jni::JString>(
      static_cast<jstring>(jni::Environment::current()->CallObjectMethod(javaObject, getter)));
  // Must come before the text is read: JNI does not allow ordinary calls such as reading a string
  // while an exception is pending.
  jni::throwPendingJniExceptionAsCppException();
  return std::make_shared<std::string>(text ? text->toStdString() : std::string());
}

std::shared_ptr<std::string> DateServiceAndroid::getTimeShortStyle(jobject javaObject) {
  // Looked up on the first call and then reused. If the lookup throws, the static stays
  // uninitialized and the next call tries again.
  static const jmethodID getter = method("getTimeShortStyle", kTextGetter);
  return callText(javaObject, getter);
}
std::shared_ptr<std::string> DateServiceAndroid::getTimeLongStyle(jobject javaObject) {
  static const jmethodID getter = method("getTimeLongStyle", kTextGetter);
  return callText(javaObject, getter);
}
std::shared_ptr<std::string> DateServiceAndroid::getDayOfWeek(jobject javaObject) {
  static const jmethodID getter = method("getDayOfWeek", kTextGetter);
  return callText(javaObject, getter);
}
std::shared_ptr<std::string> DateServiceAndroid::getDateShortStyle(jobject javaObject) {
  static const jmethodID getter = method("getDateShortStyle", kTextGetter);
  return callText(javaObject, getter);
}
std::shared_ptr<std::string> DateServiceAndroid::getDateMediumStyle(jobject javaObject) {
  static const jmethodID getter = method("getDateMediumStyle", kTextGetter);
  return callText(javaObject, getter);
}
std::shared_ptr<std::string> DateServiceAndroid::getDateLongStyle(jobject javaObject) {
  static const jmethodID getter = method("getDateLongStyle", kTextGetter);
  return callText(javaObject, getter);
}
std::shared_ptr<std::string> DateServiceAndroid::getDateFullStyle(jobject javaObject) {
  static const jmethodID getter = method("getDateFullStyle", kTextGetter);
  return callText(javaObject, getter);
}

DateServiceBridge::DateServiceBridge(std::shared_ptr<PeerLink<DateServiceAndroid>> link)
    : link_(std::move(link)) {}

// Takes a plain function pointer, which is why the peer's getters are static. The second callable
// supplies the text when the link has no peer, so callers get an empty string instead of a null
// pointer.
std::shared_ptr<std::string> DateServiceBridge::ask(
    std::shared_ptr<std::string> (*getter)(jobject)) {
  return link_->withJavaObject(getter, [] { return std::make_shared<std::string>(); });
}

std::shared_ptr<std::string> DateServiceBridge::getTimeShortStyle() {
  return ask(&DateServiceAndroid::getTimeShortStyle);
}
std::shared_ptr<std::string> DateServiceBridge::getTimeLongStyle() {
  return ask(&DateServiceAndroid::getTimeLongStyle);
}
std::shared_ptr<std::string> DateServiceBridge::getDayOfWeek() {
  return ask(&DateServiceAndroid::getDayOfWeek);
}
std::shared_ptr<std::string> DateServiceBridge::getDateShortStyle() {
  return ask(&DateServiceAndroid::getDateShortStyle);
}
std::shared_ptr<std::string> DateServiceBridge::getDateMediumStyle() {
  return ask(&DateServiceAndroid::getDateMediumStyle);
}
std::shared_ptr<std::string> DateServiceBridge::getDateLongStyle() {
  return ask(&DateServiceAndroid::getDateLongStyle);
}
std::shared_ptr<std::string> DateServiceBridge::getDateFullStyle() {
  return ask(&DateServiceAndroid::getDateFullStyle);
}
std::shared_ptr<std::string> DateServiceBridge::getCustomStyle() {
  return std::make_shared<std::string>();
}

// Keys match exactly, including case: "timeshort" is answered, "TimeShort" is not. An unknown key
// gives no value, while a known key whose peer is gone gives a present but empty text, so the two
// cases can be told apart. The custom style has no key here.
std::optional<std::string> DateServiceBridge::getText(const std::string& key) {
  std::shared_ptr<std::string> (DateServiceBridge::*operation)();
  if (key == "timeshort") {
    operation = &DateServiceBridge::getTimeShortStyle;
  } else if (key == "timelong") {
    operation = &DateServiceBridge::getTimeLongStyle;
  } else if (key == "dayofweek") {
    operation = &DateServiceBridge::getDayOfWeek;
  } else if (key == "dateshort") {
    operation = &DateServiceBridge::getDateShortStyle;
  } else if (key == "datemedium") {
    operation = &DateServiceBridge::getDateMediumStyle;
  } else if (key == "datelong") {
    operation = &DateServiceBridge::getDateLongStyle;
  } else if (key == "datefull") {
    operation = &DateServiceBridge::getDateFullStyle;
  } else {
    return std::nullopt;
  }
  // The call goes through a pointer to a virtual member, so a subclass override is honoured. The
  // text is copied out of the shared string.
  return *(this->*operation)();
}

}  // namespace plimo::services::android
