// The capture-event service on Android: the native peer of the Java CaptureEventServiceImpl.
// Java pushes the camera state and capture events through its natives; the peer keeps no
// reference to Java and never calls it. The dispatcher it shares with the host lasts across
// effects.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "effects-framework/AREngineServices/CaptureEventDispatcher.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "zxjni/Hybrid.h"

namespace plimo::services::android {

class FXBRIDGE_EXPORT CaptureEventServiceAndroid
    : public velkor::jni::HybridClass<CaptureEventServiceAndroid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/captureevent/implementation/"
      "CaptureEventServiceImpl;";

  CaptureEventServiceAndroid();
  // The nine natives, in one registration call.
  static void registerNatives();

  std::shared_ptr<CaptureEventDispatcher> getService() const { return service_; }

  // Each setter reads the current record, changes its own fields and posts the whole record,
  // all under the peer's mutex, so two setters on two threads never lose a change. Listeners
  // must not call the setters. Negative sizes and insets (unsigned in the record) are 0.
  void setCaptureDeviceSize(int32_t width, int32_t height);
  // 1 front, 2 back, any other value unspecified.
  void setCaptureDevicePosition(int32_t position);
  void setPreviewViewInfo(int32_t width, int32_t height, float scale);
  void setEffectSafeAreaInsets(int32_t first, int32_t second, int32_t third, int32_t fourth);
  void setRotation(int32_t rotation);

 private:
  template <class Change>
  void change(Change&& apply);

  std::shared_ptr<CaptureEventDispatcher> service_;
  std::mutex mutex_;
};

}  // namespace plimo::services::android
