// The load hook over Java classes that lack one bridge class: the library refuses to load and
// leaves no Java exception pending.
#include <gtest/gtest.h>
#include <jni.h>

#include "client/android/jni_support.h"
#include "testing/jvm/Jvm.h"

extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

namespace brannic::jni {
namespace {

TEST(BridgeIncompleteJvmTest, AMissingClassFailsTheLoad) {
  JNIEnv* env = testsupport::Jvm::shared().env();
  EXPECT_EQ(JNI_OnLoad(testsupport::Jvm::shared().vm(), nullptr), JNI_ERR);
  EXPECT_FALSE(env->ExceptionCheck()) << testsupport::Jvm::takeException(env);
  EXPECT_EQ(GetJavaVm(), nullptr);
  EXPECT_EQ(CurrentEnv(), nullptr);
}

}  // namespace
}  // namespace brannic::jni
