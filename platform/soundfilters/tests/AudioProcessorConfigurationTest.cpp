// A configuration built natively, read back through its Java getters on a real JVM.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "soundfilters/AudioProcessorConfigurationJni.h"
#include "testing/jvm/Jvm.h"

namespace velkor::soundfilters {
namespace {

class AudioProcessorConfigurationTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    JNIEnv* env = testsupport::Jvm::shared().env();
    jni::ThreadScope scope(env, jni::internal::CacheEnvTag());
    AudioProcessorConfigurationJni::registerNatives();
  }
  void SetUp() override {
    env_ = testsupport::Jvm::shared().env();
    scope_ = std::make_unique<jni::ThreadScope>(env_, jni::internal::CacheEnvTag());
  }
  void TearDown() override { EXPECT_EQ(testsupport::Jvm::takeException(env_), ""); }

  jobject call(jobject object, const char* name, const char* descriptor) {
    jclass type = env_->GetObjectClass(object);
    jobject result = env_->CallObjectMethod(object, env_->GetMethodID(type, name, descriptor));
    EXPECT_FALSE(env_->ExceptionCheck());
    env_->DeleteLocalRef(type);
    return result;
  }
  std::string text(jobject string) {
    const char* chars = env_->GetStringUTFChars(static_cast<jstring>(string), nullptr);
    std::string copy(chars);
    env_->ReleaseStringUTFChars(static_cast<jstring>(string), chars);
    return copy;
  }

  JNIEnv* env_ = nullptr;
  std::unique_ptr<jni::ThreadScope> scope_;
};

TEST_F(AudioProcessorConfigurationTest, JavaReadsTheNameAndTheParametersInOrder) {
  auto made = AudioProcessorConfigurationJni::makeAudioProcessorConfiguration("pitch");
  ASSERT_TRUE(made);
  AudioProcessorConfigurationJni* peer = AudioProcessorConfigurationJni::nativePeer(made);
  peer->addParam("b", 2.5);
  peer->addParam("a", -1);

  EXPECT_EQ(text(call(made.get(), "getName", "()Ljava/lang/String;")), "pitch");
  auto names =
      static_cast<jobjectArray>(call(made.get(), "getParameterNames", "()[Ljava/lang/String;"));
  ASSERT_EQ(env_->GetArrayLength(names), 2);
  EXPECT_EQ(text(env_->GetObjectArrayElement(names, 0)), "b");
  EXPECT_EQ(text(env_->GetObjectArrayElement(names, 1)), "a");
  auto values = static_cast<jdoubleArray>(call(made.get(), "getParameterValues", "()[D"));
  ASSERT_EQ(env_->GetArrayLength(values), 2);
  jdouble read[2] = {};
  env_->GetDoubleArrayRegion(values, 0, 2, read);
  EXPECT_EQ(read[0], 2.5);
  EXPECT_EQ(read[1], -1.0);
}

TEST_F(AudioProcessorConfigurationTest, AConfigurationWithoutParametersGivesEmptyArrays) {
  auto made = AudioProcessorConfigurationJni::makeAudioProcessorConfiguration("");
  EXPECT_EQ(text(call(made.get(), "getName", "()Ljava/lang/String;")), "");
  auto names =
      static_cast<jobjectArray>(call(made.get(), "getParameterNames", "()[Ljava/lang/String;"));
  EXPECT_EQ(env_->GetArrayLength(names), 0);
}

}  // namespace
}  // namespace velkor::soundfilters
