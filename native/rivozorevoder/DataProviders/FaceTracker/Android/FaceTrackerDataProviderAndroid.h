// The native peer of Java's FaceTrackerDataProviderImpl: the face-tracker data provider with
// its tracker core and its natives.
#pragma once

#include "native/rivozorevoder/DataProviders/FaceTracker/Common/FaceTrackerDataProviderCommon.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "zxjni/Hybrid.h"

namespace plimo::dataprovider::android {

class FXBRIDGE_EXPORT FaceTrackerDataProviderAndroid
    : public velkor::jni::HybridClass<FaceTrackerDataProviderAndroid,
                                      FaceTrackerDataProviderCommon> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/dataproviders/facetracker/implementation/"
      "FaceTrackerDataProviderImpl;";

  ~FaceTrackerDataProviderAndroid() override;

  // "initHybrid", "init", "destroy", "loadModels", "releaseModels", "isFaceTrackerReady" and
  // "setStillImageCapture", in one call.
  static void registerNatives();

  // Made once, under a lock: every caller gets the same core.
  std::shared_ptr<tracking::IFaceTracker> getFaceTracker() override;
  // What the host hands on: the tracking pipeline, empty before init and after destroy.
  std::shared_ptr<IFaceTrackingDataProvider> getFaceTrackerDataProvider();
};

}  // namespace plimo::dataprovider::android
