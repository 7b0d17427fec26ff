#include <gtest/gtest.h>

#include <string>

#include "native/rivozorevoder/tests/FxBridgeJvm.h"

namespace plimo::services::android::testing {
namespace {

// Every native the library registers, class by class in registration order. The library's
// load registered them all (a missing one fails the load); each row must name a native method
// of its Java class, and each class's initHybrid must make a peer.
struct Row {
  const char* javaClass;
  const char* name;
  const char* descriptor;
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

const Row kRows[] = {
    {kHost, "initHybrid", "()Lcom/velkor/jni/HybridData;", false},
    {kHost, "stopEffect", "()V", false},
    {kHostBase, "setupImageSourceFacet", "(IIIIIIIIIZ)V", false},
    {kHostBase, "nativeUpdateFrame", "([BJ)V", false},
    {kHostBase, "nativeUpdateFrame",
     "(Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;J)V", false},
    {kFaceTracker, "initHybrid", "()Lcom/velkor/jni/HybridData;", true},
    {kFaceTracker, "init", "(III)V", false},
    {kFaceTracker, "destroy", "()V", false},
    {kFaceTracker, "loadModels", "([Ljava/lang/String;[Ljava/lang/String;)V", false},
    {kFaceTracker, "releaseModels", "()V", false},
    {kFaceTracker, "isFaceTrackerReady", "()Z", false},
    {kFaceTracker, "setStillImageCapture", "(Z)V", false},
    {kMotion, "initHybrid", "()Lcom/velkor/jni/HybridData;", false},
    {kMotion, "setData", "([F[F[F[FD)V", false},
    {kSpeed, "initHybrid", "()Lcom/velkor/jni/HybridData;", true},
    {kSpeed, "setData", "(F)V", false},
    {kOpticalFlow, "initHybrid", "()Lcom/velkor/jni/HybridData;", true},
    {kOpticalFlow, "destroy", "()V", false},
    {kSegmentation, "initHybrid", "()Lcom/velkor/jni/HybridData;", true},
    {kSegmentation, "init", "(III)V", false},
    {kSegmentation, "destroy", "()V", false},
    {kSegmentation, "loadModels", "(Ljava/lang/String;Ljava/lang/String;)V", false},
    {kSegmentation, "releaseModels", "()V", false},
};

using RegistrationTableTest = FxBridgeJvmTest;

TEST_F(RegistrationTableTest, EveryRowNamesANativeOfItsClass) {
  jclass modifierClass = env_->FindClass("java/lang/reflect/Modifier");
  jmethodID isNative = env_->GetStaticMethodID(modifierClass, "isNative", "(I)Z");
  jclass methodClass = env_->FindClass("java/lang/reflect/Method");
  jmethodID getModifiers = env_->GetMethodID(methodClass, "getModifiers", "()I");
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.javaClass) + "." + row.name + row.descriptor);
    jclass type = env_->FindClass(row.javaClass);
    ASSERT_NE(type, nullptr);
    jmethodID method = row.isStatic ? env_->GetStaticMethodID(type, row.name, row.descriptor)
                                    : env_->GetMethodID(type, row.name, row.descriptor);
    ASSERT_NE(method, nullptr) << testsupport::Jvm::takeException(env_);
    jobject reflected = env_->ToReflectedMethod(type, method, row.isStatic);
    const jint modifiers = env_->CallIntMethod(reflected, getModifiers);
    ASSERT_FALSE(env_->ExceptionCheck());
    EXPECT_TRUE(env_->CallStaticBooleanMethod(modifierClass, isNative, modifiers));
    ASSERT_FALSE(env_->ExceptionCheck());
    env_->DeleteLocalRef(reflected);
    env_->DeleteLocalRef(type);
  }
}

TEST_F(RegistrationTableTest, EveryProviderClassMakesItsPeer) {
  for (const char* javaClass : {kFaceTracker, kMotion, kSpeed, kOpticalFlow, kSegmentation}) {
    SCOPED_TRACE(javaClass);
    jclass type = env_->FindClass(javaClass);
    ASSERT_NE(type, nullptr);
    jobject object = env_->NewObject(type, env_->GetMethodID(type, "<init>", "()V"));
    ASSERT_FALSE(env_->ExceptionCheck()) << testsupport::Jvm::takeException(env_);
    EXPECT_NE(jni::findNativePointer(jni::alias_ref<jni::JObject>(object)), nullptr);
    env_->DeleteLocalRef(object);
    env_->DeleteLocalRef(type);
  }
}

}  // namespace
}  // namespace plimo::services::android::testing
