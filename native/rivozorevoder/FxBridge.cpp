// The host library's entry: JNI_OnLoad hands zxjni the VM and the registration of every Java
// class with native peers here, in a fixed order.
#include <jni.h>

#include "native/rivozorevoder/DataProviders/FaceTracker/Android/FaceTrackerDataProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/Motion/MotionDataProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/OpticalFlow/OpticalFlowProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/Segmentation/SegmentationDataProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/Speed/SpeedDataProviderAndroid.h"
#include "native/rivozorevoder/EffectServiceHostMain.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/RegisterAllNatives.h"
#include "zxjni/Initialize.h"

namespace plimo::services::android {

void registerAllNatives() {
  EffectServiceHostMain::registerNatives();
  dataprovider::android::FaceTrackerDataProviderAndroid::registerNatives();
  motion::android::MotionDataProviderAndroid::registerNatives();
  dataprovider::android::SpeedDataProviderAndroid::registerNatives();
  dataprovider::android::OpticalFlowProviderAndroid::registerNatives();
  // Capture events (sixth) come with the services.
  dataprovider::android::SegmentationDataProviderAndroid::registerNatives();
}

}  // namespace plimo::services::android

extern "C" FXBRIDGE_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  return velkor::omnil::initialize(vm, [] { plimo::services::android::registerAllNatives(); });
}
