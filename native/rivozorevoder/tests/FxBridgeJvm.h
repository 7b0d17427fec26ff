// Shared set-up of the host library's JVM tests: libfxbridge loaded by Java (its JNI_OnLoad
// registers every class), a thread scope per test and helpers to call Java methods by name.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "native/rivozorevoder/EffectServiceHostMain.h"
#include "testing/jvm/Jvm.h"
#include "zxjni/Hybrid.h"

namespace plimo::services::android::testing {

namespace jni = velkor::jni;

// Loads the library once per process; "" or the error of System.load.
inline std::string loadFxBridge() {
  static const std::string error = [] {
    JNIEnv* env = testsupport::Jvm::shared().env();
    jclass loader = env->FindClass("com/velkor/lensway/rivozorevoder/testing/Loader");
    if (loader == nullptr) return testsupport::Jvm::takeException(env);
    auto result = static_cast<jstring>(env->CallStaticObjectMethod(
        loader, env->GetStaticMethodID(loader, "load", "(Ljava/lang/String;)Ljava/lang/String;"),
        env->NewStringUTF(FXBRIDGE_LIBRARY_PATH)));
    if (env->ExceptionCheck()) return testsupport::Jvm::takeException(env);
    const char* text = env->GetStringUTFChars(result, nullptr);
    std::string copy = text;
    env->ReleaseStringUTFChars(result, text);
    env->DeleteLocalRef(loader);
    env->DeleteLocalRef(result);
    return copy;
  }();
  return error;
}

class FxBridgeJvmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(loadFxBridge(), "");
    env_ = testsupport::Jvm::shared().env();
    scope_ = std::make_unique<jni::ThreadScope>(env_, jni::internal::CacheEnvTag());
    env_->PushLocalFrame(64);
    jni::alias_ref<jni::JClass> type = jni::cachedJavaClass<EffectServiceHostMain>();
    javaHost_ = jni::adopt_local<jni::JObject>(
        env_->NewObject(type.get(), type->getMethod("<init>", "()V")));
    jni::throwPendingJniExceptionAsCppException();
    host_ = jni::keepPeer<EffectServiceHostMain>(javaHost_);
  }
  void TearDown() override {
    EXPECT_EQ(testsupport::Jvm::takeException(env_), "");
    host_.reset();
    javaHost_.reset();
    env_->PopLocalFrame(nullptr);
  }

  // An object field of the Java host (the providers it made last).
  jni::local_ref<jni::JObject> hostField(const char* name, const char* type) {
    jfieldID field = jni::getObjectClass(javaHost_)->getField(name, type);
    return jni::adopt_local<jni::JObject>(env_->GetObjectField(javaHost_.get(), field));
  }
  std::string callString(jobject object, const char* name) {
    jmethodID method = jni::getObjectClass(jni::alias_ref<jni::JObject>(object))
                           ->getMethod(name, "()Ljava/lang/String;");
    auto text = jni::adopt_local<jni::JString>(
        static_cast<jstring>(env_->CallObjectMethod(object, method)));
    jni::throwPendingJniExceptionAsCppException();
    return text ? text->toStdString() : std::string();
  }
  std::string hostLog(const char* prefix) {
    jmethodID method = jni::getObjectClass(javaHost_)->getMethod(
        "callLogOf", "(Ljava/lang/String;)Ljava/lang/String;");
    auto text = jni::adopt_local<jni::JString>(static_cast<jstring>(
        env_->CallObjectMethod(javaHost_.get(), method, env_->NewStringUTF(prefix))));
    jni::throwPendingJniExceptionAsCppException();
    return text->toStdString();
  }
  void setHostAnswer(jint answer) {
    jfieldID field = jni::getObjectClass(javaHost_)->getField("answer", "I");
    env_->SetIntField(javaHost_.get(), field, answer);
  }
  jbyteArray bytes(const std::vector<uint8_t>& data) {
    jbyteArray array = env_->NewByteArray(static_cast<jsize>(data.size()));
    env_->SetByteArrayRegion(array, 0, static_cast<jsize>(data.size()),
                             reinterpret_cast<const jbyte*>(data.data()));
    return array;
  }
  jobjectArray strings(std::initializer_list<const char*> texts) {
    jclass stringClass = env_->FindClass("java/lang/String");
    jobjectArray array =
        env_->NewObjectArray(static_cast<jsize>(texts.size()), stringClass, nullptr);
    jsize i = 0;
    for (const char* text : texts) {
      jstring s = env_->NewStringUTF(text);
      env_->SetObjectArrayElement(array, i++, s);
      env_->DeleteLocalRef(s);
    }
    env_->DeleteLocalRef(stringClass);
    return array;
  }

  JNIEnv* env_ = nullptr;
  std::unique_ptr<jni::ThreadScope> scope_;
  jni::local_ref<jni::JObject> javaHost_;
  // Kept, as any C++ caller keeps a peer that another thread or Java may release meanwhile.
  std::shared_ptr<EffectServiceHostMain> host_;
};

}  // namespace plimo::services::android::testing
