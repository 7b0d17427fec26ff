/*
 * Holds a hand-written table of JNI natives, kRows, against the JVM from several sides: lookup and
 * reflection, a recording of what registerAllNatives() binds, a count of the natives each class
 * declares, and construction of the Java objects. kClasses fixes the class order that the rows
 * must follow, so a change to one array usually needs a change to the other. One test unbinds the
 * natives of every listed class and relies on registerAllNatives() to bind them again before
 * anything else in the process calls them.
 */
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "native/rivozorevoder/RegisterAllNatives.h"
#include "native/rivozorevoder/tests/FxBridgeJvm.h"
#include "testing/jvm/NativeRegistrations.h"

namespace plimo::services::android::testing {
namespace {

// Every native the library registers, class by class in registration order. What the load
// hook's registration makes the JVM bind is checked against the rows; each row must name a
// native method of its Java class, each class's natives must all have rows, and each class's
// initHybrid must make a peer.
struct Row {
  // Slash-separated, as FindClass takes it. Rows and kClasses use the same constants, and some
  // tests compare this pointer rather than its text, so a row should name a constant and not spell
  // the path in a literal of its own.
  const char* javaClass;
  const char* name;
  // The JNI signature tells overloads apart: nativeUpdateFrame has one row for a byte array and a
  // long, and another for three ByteBuffers and a long.
  const char* descriptor;
  // Picks GetStaticMethodID or GetMethodID, and the wrong value makes the lookup fail. The
  // comparison with the recorded bindings leaves this field out, so only the lookup test checks
  // it.
  bool isStatic;
};

constexpr const char* kHost =
    "com/velkor/lensway/rivozorevoder/arengineservices/effectservicehostmain/EffectServiceHostMain";
constexpr const char* kHostBase =
    "com/velkor/lensway/rivozorevoder/arengineservices/interfaces/EffectServiceHost";
constexpr const char* kFaceTracker =
    "com/velkor/lensway/rivozorevoder/dataproviders/facetracker/implementation/"
    "FaceTrackerDataProviderImpl";
constexpr const char* kMotion =
    "com/velkor/lensway/rivozorevoder/dataproviders/motion/implementation/MotionDataProviderImpl";
constexpr const char* kSpeed =
    "com/velkor/lensway/rivozorevoder/dataproviders/speed/implementation/SpeedDataProviderImpl";
constexpr const char* kOpticalFlow =
    "com/velkor/lensway/rivozorevoder/dataproviders/opticalflow/implementation/"
    "OpticalFlowProviderImpl";
constexpr const char* kSegmentation =
    "com/velkor/lensway/rivozorevoder/dataproviders/segmentation/implementation/"
    "SegmentationDataProviderImpl";
// Joins adjacent string literals at compile time, so the argument must itself be a literal and not
// a constant such as kTouch.
#define SERVICE(path) "com/velkor/lensway/rivozorevoder/services/" path
constexpr const char* kCaptureEvent =
    SERVICE("captureevent/implementation/CaptureEventServiceImpl");
constexpr const char* kTouch = SERVICE("touch/implementation/TouchServiceImpl");
constexpr const char* kCameraShare = SERVICE("camerashare/implementation/CameraShareServiceImpl");
constexpr const char* kLocale = SERVICE("locale/implementation/LocaleServiceImpl");
constexpr const char* kLocation = SERVICE("location/implementation/LocationServiceImpl");
constexpr const char* kMusic = SERVICE("music/implementation/MusicServiceImpl");
constexpr const char* kAudio = SERVICE("audio/implementation/AudioServiceImpl");
constexpr const char* kVideo = SERVICE("video/implementation/VideoServiceImpl");
constexpr const char* kPlaybackItem = SERVICE("video/implementation/PlaybackItem");
constexpr const char* kLive = SERVICE("live/implementation/LiveStreamingServiceImpl");
constexpr const char* kLiveCallback = SERVICE("live/interfaces/LiveCommentAggregationCallback");
constexpr const char* kInstruction = SERVICE("instruction/implementation/InstructionServiceImpl");
constexpr const char* kLinking =
    SERVICE("intereffectlinking/implementation/InterEffectLinkingServiceImpl");
constexpr const char* kUIControl = SERVICE("uicontrol/implementation/UIControlServiceImpl");
constexpr const char* kWeather = SERVICE("weather/implementation/WeatherServiceImpl");
constexpr const char* kDate = SERVICE("date/implementation/DateServiceImpl");
#undef SERVICE
// Shared by all initHybrid rows: no arguments, and a HybridData holder as the result.
constexpr const char* kHybrid = "()Lcom/velkor/jni/HybridData;";

// The classes with natives, in registration order: the 21 of the load hook, plus the host's
// Java base and the live-streaming callback, which register with their neighbours.
const char* const kClasses[] = {
    kHost,         kHostBase,     kFaceTracker, kMotion,       kSpeed,  kOpticalFlow,
    kCaptureEvent, kSegmentation, kTouch,       kCameraShare,  kLocale, kLocation,
    kMusic,        kAudio,        kVideo,       kPlaybackItem, kLive,   kLiveCallback,
    kInstruction,  kLinking,      kUIControl,   kWeather,      kDate,
};

// Order matters down to the single row, since the list is compared element by element with the
// recorded bindings. Rows of one class must also stay together: a kTouch row moved below the
// kLocale rows would make kTouch appear twice in the class order derived from this table.
const Row kRows[] = {
    {kHost, "initHybrid", kHybrid, false},
    {kHost, "stopEffect", "()V", false},
    {kHostBase, "setupImageSourceFacet", "(IIIIIIIIIZ)V", false},
    {kHostBase, "nativeUpdateFrame", "([BJ)V", false},
    {kHostBase, "nativeUpdateFrame",
     "(Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;J)V", false},
    {kFaceTracker, "initHybrid", kHybrid, true},
    {kFaceTracker, "init", "(III)V", false},
    {kFaceTracker, "destroy", "()V", false},
    {kFaceTracker, "loadModels", "([Ljava/lang/String;[Ljava/lang/String;)V", false},
    {kFaceTracker, "releaseModels", "()V", false},
    {kFaceTracker, "isFaceTrackerReady", "()Z", false},
    {kFaceTracker, "setStillImageCapture", "(Z)V", false},
    {kMotion, "initHybrid", kHybrid, false},
    {kMotion, "setData", "([F[F[F[FD)V", false},
    {kSpeed, "initHybrid", kHybrid, true},
    {kSpeed, "setData", "(F)V", false},
    {kOpticalFlow, "initHybrid", kHybrid, true},
    {kOpticalFlow, "destroy", "()V", false},
    {kCaptureEvent, "initHybrid", kHybrid, false},
    {kCaptureEvent, "setCaptureDeviceSizeNative", "(II)V", false},
    {kCaptureEvent, "setCaptureDevicePositionNative", "(I)V", false},
    {kCaptureEvent, "setPreviewViewInfoNative", "(IIF)V", false},
    {kCaptureEvent, "setEffectSafeAreaInsetsNative", "(IIII)V", false},
    {kCaptureEvent, "setRotationNative", "(I)V", false},
    {kCaptureEvent, "startRecordingNative", "()V", false},
    {kCaptureEvent, "stopRecordingNative", "()V", false},
    {kCaptureEvent, "capturePhotoNative", "()V", false},
    {kSegmentation, "initHybrid", kHybrid, true},
    {kSegmentation, "init", "(III)V", false},
    {kSegmentation, "destroy", "()V", false},
    {kSegmentation, "loadModels", "(Ljava/lang/String;Ljava/lang/String;)V", false},
    {kSegmentation, "releaseModels", "()V", false},
    {kTouch, "initHybrid", kHybrid, true},
    {kTouch, "sendGesture",
     "(Lcom/velkor/lensway/rivozorevoder/services/touch/implementation/Gesture;)V", false},
    {kTouch, "enqueueForHitTest",
     "(Lcom/velkor/lensway/rivozorevoder/services/touch/implementation/Gesture;"
     "Lcom/velkor/lensway/rivozorevoder/services/touch/implementation/"
     "TouchServiceImpl$HitTestCallback;)V",
     false},
    {kCameraShare, "initHybrid", kHybrid, true},
    {kCameraShare, "nativeSetEffectArgumentsJSON", "(Ljava/lang/String;)V", false},
    {kCameraShare, "nativeSetDeeplinkTextureMap", "(Ljava/util/Map;)V", false},
    {kLocale, "initHybrid", kHybrid, false},
    {kLocale, "nativeSetDeviceLocaleIdentifier", "(Ljava/lang/String;)V", false},
    {kLocation, "initHybrid", kHybrid, false},
    {kMusic, "initHybrid", kHybrid, false},
    {kAudio, "initHybrid", kHybrid, false},
    {kVideo, "initHybrid", kHybrid, false},
    {kPlaybackItem, "initHybrid", kHybrid, false},
    {kPlaybackItem, "newVideoDataAvailable", "(II[FJ)V", false},
    {kPlaybackItem, "videoError", "()V", false},
    {kLive, "initHybrid", kHybrid, false},
    {kLive, "updateConcurrentViewerCountNative", "(I)V", false},
    {kLive, "addNewCommentNative", "(Ljava/lang/String;Ljava/lang/String;I)V", false},
    {kLive, "updateReactionsNative",
     "([Lcom/velkor/lensway/rivozorevoder/services/live/interfaces/Reaction;)V", false},
    {kLive, "updateIsLiveNative", "(Z)V", false},
    {kLiveCallback, "callCallbackNative", "([Ljava/lang/String;[I)V", false},
    {kInstruction, "initHybrid", kHybrid, false},
    {kLinking, "initHybrid", kHybrid, false},
    {kLinking, "notifyGoToEffectFailedNative", "(Ljava/lang/String;Ljava/lang/String;)V", false},
    {kUIControl, "initHybrid", kHybrid, false},
    {kUIControl, "onTextEditComplete", "(Ljava/lang/String;[I)V", false},
    {kWeather, "initHybrid", kHybrid, false},
    {kDate, "initHybrid", kHybrid, false},
};

using RegistrationTableTest = FxBridgeJvmTest;

// JNI cannot ask a method ID whether its method is native, so each ID is turned into a
// java.lang.reflect.Method and its modifier bits are given to Modifier.isNative.
TEST_F(RegistrationTableTest, EveryRowNamesANativeOfItsClass) {
  jclass modifierClass = env_->FindClass("java/lang/reflect/Modifier");
  jmethodID isNative = env_->GetStaticMethodID(modifierClass, "isNative", "(I)Z");
  jclass methodClass = env_->FindClass("java/lang/reflect/Method");
  jmethodID getModifiers = env_->GetMethodID(methodClass, "getModifiers", "()I");
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.javaClass) + "." + row.name + row.descriptor);
    jclass type = env_->FindClass(row.javaClass);
    ASSERT_NE(type, nullptr);
    // Both lookups also find methods inherited from a superclass. A native listed under a subclass
    // instead of its declaring class can therefore pass here; the count over getDeclaredMethods
    // catches it.
    jmethodID method = row.isStatic ? env_->GetStaticMethodID(type, row.name, row.descriptor)
                                    : env_->GetMethodID(type, row.name, row.descriptor);
    // A failed lookup returns null and leaves a Java exception pending, which supplies the failure
    // message.
    ASSERT_NE(method, nullptr) << testsupport::Jvm::takeException(env_);
    jobject reflected = env_->ToReflectedMethod(type, method, row.isStatic);
    const jint modifiers = env_->CallIntMethod(reflected, getModifiers);
    // Most JNI calls are not allowed while an exception is pending, so this has to end the test
    // before the next call.
    ASSERT_FALSE(env_->ExceptionCheck());
    EXPECT_TRUE(env_->CallStaticBooleanMethod(modifierClass, isNative, modifiers));
    ASSERT_FALSE(env_->ExceptionCheck());
    // Local references otherwise last until the native method returns or its frame is popped, and
    // JNI guarantees room for only 16 by default, fewer than the table has rows.
    env_->DeleteLocalRef(reflected);
    env_->DeleteLocalRef(type);
  }
}

// The natives the JVM binds while the load hook's registration runs, class by class.
TEST_F(RegistrationTableTest, TheLoadHookBindsEveryRowInOrder) {
  // The load bound them already; unbound, they are bound again by the same registration.
  for (const char* javaClass : kClasses) {
    jclass type = env_->FindClass(javaClass);
    ASSERT_NE(type, nullptr);
    // From here until registerAllNatives() has run, the natives of this class have no registered
    // implementation, so no Java code that needs them may run in between.
    ASSERT_EQ(env_->UnregisterNatives(type), JNI_OK);
    env_->DeleteLocalRef(type);
  }
  // Must exist before registerAllNatives() is called, so that the bindings made by that call are
  // the ones it reports.
  testsupport::NativeRegistrations recorder;
  registerAllNatives();
  std::vector<std::string> bound;
  for (const testsupport::NativeBinding& binding : recorder.bindings()) {
    // Both lists use one spelling, ending for example in "SpeedDataProviderImpl.setData(F)V", so
    // equal strings mean the same class, name and signature.
    bound.push_back(binding.javaClass + "." + binding.name + binding.descriptor);
  }
  std::vector<std::string> rows;
  for (const Row& row : kRows) {
    rows.push_back(std::string(row.javaClass) + "." + row.name + row.descriptor);
  }
  // Vector equality covers content, order and length: a missing, extra, repeated or swapped
  // binding fails.
  EXPECT_EQ(bound, rows);
  EXPECT_EQ(recorder.classes(), std::vector<std::string>(std::begin(kClasses), std::end(kClasses)));
}

// A native the table lacks would be one the load never registered.
TEST_F(RegistrationTableTest, TheTableHoldsEveryNativeOfTheClassesInRegistrationOrder) {
  std::vector<std::string> order;
  for (const Row& row : kRows) {
    // Collapses runs of rows with the same class: two kHost rows and then three kHostBase rows
    // give two entries. The left side is a std::string, so this compares text, and the empty()
    // test keeps back() off an empty vector.
    if (order.empty() || order.back() != row.javaClass) order.push_back(row.javaClass);
  }
  ASSERT_EQ(order, std::vector<std::string>(std::begin(kClasses), std::end(kClasses)));
  jclass classClass = env_->FindClass("java/lang/Class");
  // getDeclaredMethods returns methods of any access level but none that are inherited, so natives
  // of a base class count only for the base.
  jmethodID declaredMethods =
      env_->GetMethodID(classClass, "getDeclaredMethods", "()[Ljava/lang/reflect/Method;");
  jclass modifierClass = env_->FindClass("java/lang/reflect/Modifier");
  jmethodID isNative = env_->GetStaticMethodID(modifierClass, "isNative", "(I)Z");
  jmethodID getModifiers =
      env_->GetMethodID(env_->FindClass("java/lang/reflect/Method"), "getModifiers", "()I");
  for (const char* javaClass : kClasses) {
    SCOPED_TRACE(javaClass);
    jclass type = env_->FindClass(javaClass);
    ASSERT_NE(type, nullptr);
    auto methods = static_cast<jobjectArray>(env_->CallObjectMethod(type, declaredMethods));
    ASSERT_FALSE(env_->ExceptionCheck());
    size_t natives = 0;
    for (jsize i = 0; i < env_->GetArrayLength(methods); ++i) {
      jobject method = env_->GetObjectArrayElement(methods, i);
      const jint modifiers = env_->CallIntMethod(method, getModifiers);
      ASSERT_FALSE(env_->ExceptionCheck());
      const bool isNativeMethod = env_->CallStaticBooleanMethod(modifierClass, isNative, modifiers);
      ASSERT_FALSE(env_->ExceptionCheck());
      if (isNativeMethod) ++natives;
      // Released on each pass, as the number of methods in a class has no fixed bound.
      env_->DeleteLocalRef(method);
    }
    // Compares pointers, which works because the rows and kClasses were initialised from the same
    // constants.
    const auto rows = std::count_if(std::begin(kRows), std::end(kRows),
                                    [&](const Row& row) { return row.javaClass == javaClass; });
    // Comparing counts is enough beside the lookup test, which shows that each row names a real
    // native. kSpeed has two distinct rows, so a third native declared in that class gives 3
    // against 2 and fails. The cast avoids comparing signed with unsigned.
    EXPECT_EQ(natives, static_cast<size_t>(rows));
    env_->DeleteLocalRef(methods);
    env_->DeleteLocalRef(type);
  }
}

// Each class's initHybrid is registered and makes a peer.
TEST_F(RegistrationTableTest, EveryClassWithAPeerMakesIt) {
  for (const char* javaClass : kClasses) {
    // kHostBase and kLiveCallback have no initHybrid row. kHost has one but is not constructed
    // here either.
    if (javaClass == kHost || javaClass == kHostBase || javaClass == kLiveCallback) continue;
    SCOPED_TRACE(javaClass);
    jclass type = env_->FindClass(javaClass);
    ASSERT_NE(type, nullptr);
    // Nothing here calls initHybrid directly, so the peer looked for below has to come from
    // running the constructor. A class added to kClasses needs a no-argument constructor or a
    // place in the skip condition above.
    jobject object = env_->NewObject(type, env_->GetMethodID(type, "<init>", "()V"));
    // Checked before the object is used, because NewObject returns null when the constructor
    // throws.
    ASSERT_FALSE(env_->ExceptionCheck()) << testsupport::Jvm::takeException(env_);
    EXPECT_NE(jni::findNativePointer(jni::alias_ref<jni::JObject>(object)), nullptr);
    env_->DeleteLocalRef(object);
    env_->DeleteLocalRef(type);
  }
}

}  // namespace
}  // namespace plimo::services::android::testing
