// libfilesync loaded by Java itself: its load hook registers the bridge classes, whose natives
// then answer calls made from Java.
#include <string>

#include <gtest/gtest.h>
#include <jni.h>

#include "testing/jvm/Jvm.h"

namespace {

// The slash form FindClass expects, with a trailing slash so that a class name can simply be
// appended.
constexpr char kPackage[] = "com/morrin/android/apps/quiddle/brannic/impl/brannicjni/";

// Gives a local reference; a class that isn't found gives null and leaves a NoClassDefFoundError
// pending.
jclass Bridge(JNIEnv* env, const char* name) {
  return env->FindClass((std::string(kPackage) + name).c_str());
}

TEST(BridgeLoadJvmTest, JavaLoadsTheLibraryAndCallsItsNatives) {
  JNIEnv* env = testsupport::Jvm::shared().env();
  jclass system = env->FindClass("java/lang/System");
  jstring path = env->NewStringUTF(FILESYNC_LIBRARY);
  // System.load needs an absolute path, and a failure shows up only as a pending exception, which
  // has to be taken before most other JNI calls may be made.
  env->CallStaticVoidMethod(system, env->GetStaticMethodID(system, "load", "(Ljava/lang/String;)V"),
                            path);
  ASSERT_FALSE(env->ExceptionCheck()) << testsupport::Jvm::takeException(env);

  jclass factory = Bridge(env, "leanbridge__CloudStore_Factory");
  EXPECT_EQ(env->CallStaticLongMethod(factory,
                                      env->GetStaticMethodID(factory, "native_createFake", "()J")),
            0);
  ASSERT_FALSE(env->ExceptionCheck()) << testsupport::Jvm::takeException(env);

  // An item with id "x" through a live item and back.
  const jbyte item[] = {0x0a, 0x01, 'x'};
  jbyteArray bytes = env->NewByteArray(3);
  // The count must match the C array: a larger one would read past its end.
  env->SetByteArrayRegion(bytes, 0, 3, item);
  jclass live_factory = Bridge(env, "leanbridge__LiveItem_Factory");
  // The handle is a plain number to Java; the same value goes to native_id and then to
  // native_close, which ends its use.
  jlong handle = env->CallStaticLongMethod(
      live_factory, env->GetStaticMethodID(live_factory, "native_create", "([B)J"), bytes);
  ASSERT_FALSE(env->ExceptionCheck()) << testsupport::Jvm::takeException(env);
  ASSERT_NE(handle, 0);
  jclass live = Bridge(env, "leanbridge__LiveItem");
  auto id = static_cast<jstring>(env->CallStaticObjectMethod(
      live, env->GetStaticMethodID(live, "native_id", "(J)Ljava/lang/String;"), handle));
  ASSERT_FALSE(env->ExceptionCheck()) << testsupport::Jvm::takeException(env);
  ASSERT_NE(id, nullptr);
  // The characters are valid only until the release below, so the comparison comes first.
  const char* chars = env->GetStringUTFChars(id, nullptr);
  EXPECT_STREQ(chars, "x");
  env->ReleaseStringUTFChars(id, chars);
  env->CallStaticVoidMethod(live, env->GetStaticMethodID(live, "native_close", "(J)V"), handle);
  ASSERT_FALSE(env->ExceptionCheck()) << testsupport::Jvm::takeException(env);
  // Closing the zero handle must be accepted without a Java exception.
  env->CallStaticVoidMethod(live, env->GetStaticMethodID(live, "native_close", "(J)V"), jlong{0});
  EXPECT_FALSE(env->ExceptionCheck()) << testsupport::Jvm::takeException(env);
  // No native method returns to Java here to free these local references, so the test drops them
  // itself.
  for (jobject local :
       {static_cast<jobject>(system), static_cast<jobject>(path), static_cast<jobject>(factory),
        static_cast<jobject>(bytes), static_cast<jobject>(live_factory), static_cast<jobject>(live),
        static_cast<jobject>(id)}) {
    env->DeleteLocalRef(local);
  }
}

}  // namespace
