/*
 * Checks the native bindings of the service classes from the Java side, in two steps that share
 * the fixture's JVM. One test walks a table of class, method name and descriptor and asks Java
 * reflection whether each entry is declared native. The other constructs each class through its
 * plain constructor and looks for the native peer behind the new object. A method renamed or
 * changed in signature on one side only shows up in the first, a broken construction in the
 * second.
 */
#include <gtest/gtest.h>

#include <string>

#include "native/rivozorevoder/tests/ServicesJvm.h"

namespace plimo::services::android::testing {
namespace {

// The natives the services register, class by class in registration order. The library's load
// registered them all (a missing one fails the load); each row must name a native method of
// its Java class, and each class's initHybrid must make a peer.
struct Row {
  // Written with slashes, as FindClass expects, and not with the dots of Java source.
  const char* javaClass;
  const char* name;
  // The JNI signature, which is part of the lookup: "(II)V" takes two ints and returns nothing,
  // and an overload with other parameters would not match.
  const char* descriptor;
};

constexpr const char* kCaptureEvent =
    "com/velkor/lensway/rivozorevoder/services/captureevent/implementation/CaptureEventServiceImpl";
constexpr const char* kLocale =
    "com/velkor/lensway/rivozorevoder/services/locale/implementation/LocaleServiceImpl";
constexpr const char* kLocation =
    "com/velkor/lensway/rivozorevoder/services/location/implementation/LocationServiceImpl";
constexpr const char* kMusic =
    "com/velkor/lensway/rivozorevoder/services/music/implementation/MusicServiceImpl";
constexpr const char* kInstruction =
    "com/velkor/lensway/rivozorevoder/services/instruction/implementation/InstructionServiceImpl";
constexpr const char* kWeather =
    "com/velkor/lensway/rivozorevoder/services/weather/implementation/WeatherServiceImpl";
constexpr const char* kDate =
    "com/velkor/lensway/rivozorevoder/services/date/implementation/DateServiceImpl";
constexpr const char* kHybrid = "()Lcom/velkor/jni/HybridData;";

const Row kRows[] = {
    {kCaptureEvent, "initHybrid", kHybrid},
    {kCaptureEvent, "setCaptureDeviceSizeNative", "(II)V"},
    {kCaptureEvent, "setCaptureDevicePositionNative", "(I)V"},
    {kCaptureEvent, "setPreviewViewInfoNative", "(IIF)V"},
    {kCaptureEvent, "setEffectSafeAreaInsetsNative", "(IIII)V"},
    {kCaptureEvent, "setRotationNative", "(I)V"},
    {kCaptureEvent, "startRecordingNative", "()V"},
    {kCaptureEvent, "stopRecordingNative", "()V"},
    {kCaptureEvent, "capturePhotoNative", "()V"},
    {kLocale, "initHybrid", kHybrid},
    {kLocale, "nativeSetDeviceLocaleIdentifier", "(Ljava/lang/String;)V"},
    {kLocation, "initHybrid", kHybrid},
    {kMusic, "initHybrid", kHybrid},
    {kInstruction, "initHybrid", kHybrid},
    {kWeather, "initHybrid", kHybrid},
    {kDate, "initHybrid", kHybrid},
};

using ServicesRegistrationTest = ServicesJvmTest;

TEST_F(ServicesRegistrationTest, EveryRowNamesANativeOfItsClass) {
  // A method lookup through JNI succeeds for native and ordinary methods alike, so the modifiers
  // have to be read through reflection to tell them apart.
  jclass modifierClass = env_->FindClass("java/lang/reflect/Modifier");
  jmethodID isNative = env_->GetStaticMethodID(modifierClass, "isNative", "(I)Z");
  jclass methodClass = env_->FindClass("java/lang/reflect/Method");
  jmethodID getModifiers = env_->GetMethodID(methodClass, "getModifiers", "()I");
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.javaClass) + "." + row.name + row.descriptor);
    jclass type = env_->FindClass(row.javaClass);
    ASSERT_NE(type, nullptr);
    // Finds instance methods only. On a mismatch it returns null and leaves an exception pending,
    // which the failure message takes and prints.
    jmethodID method = env_->GetMethodID(type, row.name, row.descriptor);
    ASSERT_NE(method, nullptr) << testsupport::Jvm::takeException(env_);
    // JNI_FALSE states that the method is not static, in keeping with the instance lookup above.
    jobject reflected = env_->ToReflectedMethod(type, method, JNI_FALSE);
    const jint modifiers = env_->CallIntMethod(reflected, getModifiers);
    // Has to be fatal: with an exception pending, the modifiers would be meaningless and the next
    // call not allowed.
    ASSERT_FALSE(env_->ExceptionCheck());
    EXPECT_TRUE(env_->CallStaticBooleanMethod(modifierClass, isNative, modifiers));
    ASSERT_FALSE(env_->ExceptionCheck());
  }
}

TEST_F(ServicesRegistrationTest, EveryServiceClassMakesItsPeer) {
  for (const char* javaClass :
       {kCaptureEvent, kLocale, kLocation, kMusic, kInstruction, kWeather, kDate}) {
    SCOPED_TRACE(javaClass);
    jclass type = env_->FindClass(javaClass);
    ASSERT_NE(type, nullptr);
    // Nothing here calls initHybrid directly, so the peer has to come into being during
    // construction.
    jobject object = env_->NewObject(type, env_->GetMethodID(type, "<init>", "()V"));
    ASSERT_FALSE(env_->ExceptionCheck()) << testsupport::Jvm::takeException(env_);
    // A null pointer would mean that the Java object exists without a native half.
    EXPECT_NE(jni::findNativePointer(jni::alias_ref<jni::JObject>(object)), nullptr);
  }
}

}  // namespace
}  // namespace plimo::services::android::testing
