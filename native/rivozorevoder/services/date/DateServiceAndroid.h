// The date service on Android: the native peer of the Java DateServiceImpl, whose getters Java
// answers synchronously with texts the device formats, and the bridge the engine holds, which
// reaches the peer through a link the peer clears (then every text is empty).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <jni.h>

#include "effects-framework/fx/services/IDateService.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/services/JavaServicePeer.h"
#include "native/rivozorevoder/services/PeerLink.h"

namespace plimo::services::android {

class FXBRIDGE_EXPORT DateServiceAndroid : public JavaServicePeer<DateServiceAndroid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/date/implementation/DateServiceImpl;";

  explicit DateServiceAndroid(jobject javaObject);
  ~DateServiceAndroid() override;

  static void registerNatives();

  // Each one Java call to the peer's Java object on the calling thread; a null Java text is
  // empty, a Java exception continues here.
  static std::shared_ptr<std::string> getTimeShortStyle(jobject javaObject);
  static std::shared_ptr<std::string> getTimeLongStyle(jobject javaObject);
  static std::shared_ptr<std::string> getDayOfWeek(jobject javaObject);
  static std::shared_ptr<std::string> getDateShortStyle(jobject javaObject);
  static std::shared_ptr<std::string> getDateMediumStyle(jobject javaObject);
  static std::shared_ptr<std::string> getDateLongStyle(jobject javaObject);
  static std::shared_ptr<std::string> getDateFullStyle(jobject javaObject);
  std::shared_ptr<PeerLink<DateServiceAndroid>> link() const { return link_; }

 private:
  static std::shared_ptr<std::string> callText(jobject javaObject, jmethodID method);

  std::shared_ptr<PeerLink<DateServiceAndroid>> link_;
};

class FXBRIDGE_EXPORT DateServiceBridge : public IDateService {
 public:
  explicit DateServiceBridge(std::shared_ptr<PeerLink<DateServiceAndroid>> link);

  // The seven DATE keys, each a new Java call; no value for another key.
  std::optional<std::string> getText(const std::string& key) override;
  std::shared_ptr<std::string> getTimeShortStyle() override;
  std::shared_ptr<std::string> getTimeLongStyle() override;
  std::shared_ptr<std::string> getDayOfWeek() override;
  std::shared_ptr<std::string> getDateShortStyle() override;
  std::shared_ptr<std::string> getDateMediumStyle() override;
  std::shared_ptr<std::string> getDateLongStyle() override;
  std::shared_ptr<std::string> getDateFullStyle() override;
  // Does not call Java: an empty text.
  std::shared_ptr<std::string> getCustomStyle() override;

 private:
  std::shared_ptr<std::string> ask(std::shared_ptr<std::string> (*getter)(jobject));

  std::shared_ptr<PeerLink<DateServiceAndroid>> link_;
};

using DateServiceAdapter = DateServiceBridge;

}  // namespace plimo::services::android
