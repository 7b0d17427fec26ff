// The instruction service on Android: the native peer of the Java InstructionServiceImpl owns
// the platform-independent service, which the host shares, and the display through which the
// service calls Java. The peer dies with its Java object, on Java's thread, while the engine may
// be calling the display on its own: the display reaches the peer only through a link the peer
// clears, so a service that outlives its peer does nothing on Java's side.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <jni.h>

#include "effects-framework/AREngineServices/InstructionService.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/services/JavaServicePeer.h"
#include "native/rivozorevoder/services/PeerLink.h"
#include "servicehost/ManifestConsumer.h"

namespace plimo::services::android {

class InstructionServiceAndroid;

// Calls Java on the peer's object, synchronously, with no native lock held (Java may release
// the peer from inside the call); a Java exception continues to the caller. Durations reach Java in
// seconds (milliseconds as a float, times 0.001). Once the link is cleared every call does nothing.
class FXBRIDGE_EXPORT InstructionDisplayAndroid : public IInstructionDisplay {
 public:
  explicit InstructionDisplayAndroid(std::shared_ptr<PeerLink<InstructionServiceAndroid>> link)
      : link_(std::move(link)) {}

  void setVisibleAutomaticInstruction(int32_t visible) override;
  void showInstructionWithDuration(int32_t type, int64_t durationMs) override;
  void showCustomInstructionWithDuration(std::string text, int64_t durationMs) override;
  void hideInstruction() override;

 private:
  // call(javaObject) on the peer's Java object, or nothing once the peer is gone.
  template <class Call>
  void onJavaObject(Call&& call);

  std::shared_ptr<PeerLink<InstructionServiceAndroid>> link_;
};

class FXBRIDGE_EXPORT InstructionServiceAndroid : public JavaServicePeer<InstructionServiceAndroid>,
                                                  public ManifestConsumer {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/instruction/implementation/"
      "InstructionServiceImpl;";

  // Makes the service, then the display, then hands the display to the service (which tells
  // Java the visible value 0).
  explicit InstructionServiceAndroid(jobject javaObject);
  // Clears the link first, so the service stops reaching Java; a display call under way
  // ends on its own local reference.
  ~InstructionServiceAndroid() override;

  static void registerNatives();

  virtual void setManifest(const manifest::Manifest& manifest);
  void onManifest(const manifest::Manifest& manifest) override { setManifest(manifest); }
  std::shared_ptr<InstructionService> getInstructionService() const { return service_; }

 private:
  std::shared_ptr<PeerLink<InstructionServiceAndroid>> link_;
  std::shared_ptr<InstructionService> service_;
  std::shared_ptr<InstructionDisplayAndroid> display_;
};

}  // namespace plimo::services::android
