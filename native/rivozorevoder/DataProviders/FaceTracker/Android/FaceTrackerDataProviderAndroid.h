// The native peer of Java's FaceTrackerDataProviderImpl: the face-tracker data provider with
// its tracker core and its natives.
#pragma once

#include "native/rivozorevoder/DataProviders/FaceTracker/Common/FaceTrackerDataProviderCommon.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/services/PeerLink.h"
#include "zxjni/Hybrid.h"

namespace plimo::dataprovider::android {

class FXBRIDGE_EXPORT FaceTrackerDataProviderAndroid
    : public velkor::jni::HybridClass<FaceTrackerDataProviderAndroid,
                                      FaceTrackerDataProviderCommon> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/dataproviders/facetracker/implementation/"
      "FaceTrackerDataProviderImpl;";

  FaceTrackerDataProviderAndroid();
  ~FaceTrackerDataProviderAndroid() override;

  // "initHybrid", "init", "destroy", "loadModels", "releaseModels", "isFaceTrackerReady" and
  // "setStillImageCapture", in one call.
  static void registerNatives();

  // Made once, under a lock: every caller gets the same core.
  std::shared_ptr<tracking::IFaceTracker> getFaceTracker() override;
  // What the host hands on: the tracking pipeline, empty before init and after destroy.
  std::shared_ptr<IFaceTrackingDataProvider> getFaceTrackerDataProvider();

  // The host's way to the peer: cleared first by the destructor, which waits for a use under
  // way (frames call no Java), so a peer the app releases early leaves no stale pointer.
  std::shared_ptr<services::android::PeerLink<FaceTrackerDataProviderAndroid>> link() const {
    return link_;
  }

 private:
  std::shared_ptr<services::android::PeerLink<FaceTrackerDataProviderAndroid>> link_;
};

}  // namespace plimo::dataprovider::android
