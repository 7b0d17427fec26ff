// The inter-effect linking service on Android: the native peer of the Java
// InterEffectLinkingServiceImpl. It owns the engine-facing service, hands it the forwarder that
// calls Java "goToEffect", and passes Java's later failure reports on to the listeners. The
// forwarder reaches the peer through a link the peer clears, so a link asked for while Java
// releases the peer goes nowhere.
#pragma once

#include <memory>
#include <string>

#include <jni.h>

#include "effects-framework/AREngineServices/InterEffectLinkingService.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/services/JavaServicePeer.h"
#include "native/rivozorevoder/services/PeerLink.h"
#include "servicehost/ManifestConsumer.h"

namespace plimo::services::android {

class InterEffectLinkingServiceAndroid;

class FXBRIDGE_EXPORT GoToEffectForwarder : public IGoToEffectHandler {
 public:
  explicit GoToEffectForwarder(std::shared_ptr<PeerLink<InterEffectLinkingServiceAndroid>> link);
  // Nothing once the peer is gone.
  void goToEffect(std::string effectId) override;

 private:
  std::shared_ptr<PeerLink<InterEffectLinkingServiceAndroid>> link_;
};

class FXBRIDGE_EXPORT InterEffectLinkingServiceAndroid
    : public JavaServicePeer<InterEffectLinkingServiceAndroid>,
      public ManifestConsumer {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/intereffectlinking/implementation/"
      "InterEffectLinkingServiceImpl;";

  explicit InterEffectLinkingServiceAndroid(jobject javaObject);
  ~InterEffectLinkingServiceAndroid() override;

  // "initHybrid" and "notifyGoToEffectFailedNative".
  static void registerNatives();

  std::shared_ptr<InterEffectLinkingService> getService() const { return service_; }
  void setManifest(const manifest::Manifest& manifest) { service_->setManifest(manifest); }
  void onManifest(const manifest::Manifest& manifest) override { setManifest(manifest); }
  // Java "goToEffect" on the peer's Java object, on the calling thread; a Java exception
  // continues here.
  static void goToEffect(jobject javaObject, const std::string& effectId);

 private:
  std::shared_ptr<InterEffectLinkingService> service_;
  std::shared_ptr<PeerLink<InterEffectLinkingServiceAndroid>> link_;
  std::shared_ptr<GoToEffectForwarder> forwarder_;
};

}  // namespace plimo::services::android
