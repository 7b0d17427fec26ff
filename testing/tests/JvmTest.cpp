#include <thread>

#include <gtest/gtest.h>

#include "testing/jvm/Jvm.h"

namespace testsupport {
namespace {

jint JNICALL twice(JNIEnv*, jclass, jint value) { return value * 2; }

TEST(JvmTest, JavaCallsRegisteredNativeAndBack) {
  JNIEnv* env = Jvm::shared().env();
  jclass echo = env->FindClass("testsupport/NativeEcho");
  ASSERT_NE(echo, nullptr) << Jvm::takeException(env);
  const JNINativeMethod methods[] = {
      {const_cast<char*>("twice"), const_cast<char*>("(I)I"), reinterpret_cast<void*>(&twice)}};
  ASSERT_EQ(env->RegisterNatives(echo, methods, 1), JNI_OK);

  jmethodID callTwice = env->GetStaticMethodID(echo, "callTwice", "(I)I");
  ASSERT_NE(callTwice, nullptr);
  EXPECT_EQ(env->CallStaticIntMethod(echo, callTwice, 20), 41);
  EXPECT_EQ(Jvm::takeException(env), "");
  env->DeleteLocalRef(echo);
}

TEST(JvmTest, JavaExceptionIsSeenAsPending) {
  JNIEnv* env = Jvm::shared().env();
  jclass echo = env->FindClass("testsupport/NativeEcho");
  ASSERT_NE(echo, nullptr);
  jmethodID fail = env->GetStaticMethodID(echo, "fail", "(Ljava/lang/String;)V");
  jstring message = env->NewStringUTF("boom");
  env->CallStaticVoidMethod(echo, fail, message);
  EXPECT_EQ(Jvm::takeException(env), "java.lang.IllegalStateException: boom");
  EXPECT_FALSE(env->ExceptionCheck());
  env->DeleteLocalRef(message);
  env->DeleteLocalRef(echo);
}

TEST(JvmTest, SecondThreadAttaches) {
  JNIEnv* mainEnv = Jvm::shared().env();
  JNIEnv* otherEnv = nullptr;
  std::thread([&] {
    otherEnv = Jvm::shared().env();
    jclass string = otherEnv->FindClass("java/lang/String");
    EXPECT_NE(string, nullptr);
    otherEnv->DeleteLocalRef(string);
    Jvm::shared().vm()->DetachCurrentThread();
  }).join();
  EXPECT_NE(otherEnv, nullptr);
  EXPECT_NE(otherEnv, mainEnv);
}

}  // namespace
}  // namespace testsupport
