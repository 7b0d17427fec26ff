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
#include "native/rivozorevoder/services/audio/AudioServiceAndroid.h"
#include "native/rivozorevoder/services/camerashare/CameraShareServiceAndroid.h"
#include "native/rivozorevoder/services/captureevent/CaptureEventServiceAndroid.h"
#include "native/rivozorevoder/services/date/DateServiceAndroid.h"
#include "native/rivozorevoder/services/instruction/InstructionServiceAndroid.h"
#include "native/rivozorevoder/services/intereffectlinking/InterEffectLinkingServiceAndroid.h"
#include "native/rivozorevoder/services/live/LiveStreamingServiceAndroid.h"
#include "native/rivozorevoder/services/locale/LocaleServiceAndroid.h"
#include "native/rivozorevoder/services/location/LocationServiceAndroid.h"
#include "native/rivozorevoder/services/music/MusicServiceAndroid.h"
#include "native/rivozorevoder/services/touch/TouchServiceAndroid.h"
#include "native/rivozorevoder/services/uicontrol/UIControlServiceAndroid.h"
#include "native/rivozorevoder/services/video/PlaybackItemAndroid.h"
#include "native/rivozorevoder/services/video/VideoServiceAndroid.h"
#include "native/rivozorevoder/services/weather/WeatherServiceAndroid.h"
#include "zxjni/Initialize.h"

namespace plimo::services::android {

// Loading the library drives this code: JNI_OnLoad hands the VM and a captureless lambda to zxjni,
// and the lambda calls registerAllNatives, where the bridge classes bind their own native methods
// one after another. Nothing here catches, so an exception from one registerNatives leaves the
// classes after it unregistered. No state is kept between the calls. A new peer class needs a line
// in this list as well as its include; without it, its Java native methods stay unbound unless
// they are exported under JNI names, and calling one throws UnsatisfiedLinkError.
void registerAllNatives() {
  EffectServiceHostMain::registerNatives();
  dataprovider::android::FaceTrackerDataProviderAndroid::registerNatives();
  motion::android::MotionDataProviderAndroid::registerNatives();
  dataprovider::android::SpeedDataProviderAndroid::registerNatives();
  dataprovider::android::OpticalFlowProviderAndroid::registerNatives();
  CaptureEventServiceAndroid::registerNatives();
  dataprovider::android::SegmentationDataProviderAndroid::registerNatives();
  TouchServiceAndroid::registerNatives();
  CameraShareServiceAndroid::registerNatives();
  LocaleServiceAndroid::registerNatives();
  LocationServiceAndroid::registerNatives();
  MusicServiceAndroid::registerNatives();
  AudioServiceAndroid::registerNatives();
  VideoServiceAndroid::registerNatives();
  PlaybackItemAndroid::registerNatives();
  LiveStreamingServiceAndroid::registerNatives();
  InstructionServiceAndroid::registerNatives();
  InterEffectLinkingServiceAndroid::registerNatives();
  UIControlServiceAndroid::registerNatives();
  WeatherServiceAndroid::registerNatives();
  DateServiceAndroid::registerNatives();
}

}  // namespace plimo::services::android

// The Java runtime finds this function by its exact symbol name, so it needs C linkage, a place
// outside the namespaces and visibility from outside the library. The second parameter is reserved
// by JNI and stays unnamed.
extern "C" FXBRIDGE_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  // The result of initialize goes back to the runtime as the JNI version the library asks for; a
  // version the runtime does not support makes the load fail.
  return velkor::omnil::initialize(vm, [] { plimo::services::android::registerAllNatives(); });
}
