// The instruction service on Android: the native peer of the Java InstructionServiceImpl owns
// the platform-independent service, which the host shares, and the display through which the
// service calls Java. The peer dies with its Java object; a service that outlives it finds its
// display gone and does nothing on Java's side.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <string>

#include "effects-framework/AREngineServices/InstructionService.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/services/JavaServicePeer.h"
#include "servicehost/ManifestConsumer.h"

namespace plimo::services::android {

class InstructionServiceAndroid;

// Calls Java on the peer's object, synchronously; a Java exception continues to the caller.
// Durations reach Java in seconds (milliseconds as a float, times 0.001).
class FXBRIDGE_EXPORT InstructionDisplayAndroid : public IInstructionDisplay {
 public:
  explicit InstructionDisplayAndroid(InstructionServiceAndroid* peer) : peer_(peer) {}

  void setVisibleAutomaticInstruction(int32_t visible) override;
  void showInstructionWithDuration(int32_t type, int64_t durationMs) override;
  void showCustomInstructionWithDuration(std::string text, int64_t durationMs) override;
  void hideInstruction() override;

 private:
  InstructionServiceAndroid* peer_;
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
  // Releases the display first, so the service stops reaching Java.
  ~InstructionServiceAndroid() override;

  static void registerNatives();

  virtual void setManifest(const manifest::Manifest& manifest);
  void onManifest(const manifest::Manifest& manifest) override { setManifest(manifest); }
  std::shared_ptr<InstructionService> getInstructionService() const { return service_; }

 private:
  std::shared_ptr<InstructionService> service_;
  std::shared_ptr<InstructionDisplayAndroid> display_;
};

}  // namespace plimo::services::android
