// The touch peer on a real JVM: taps from Java reach the queue truncated and clamped, other
// gestures do not, and each hit test is answered once after the engine processed its touch.
#include <string>

#include <gtest/gtest.h>

#include "native/rivozorevoder/services/touch/TouchServiceAndroid.h"
#include "testing/jvm/Jvm.h"

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

constexpr const char* kPackage = "com/velkor/lensway/rivozorevoder/services/touch/implementation/";

class TouchServiceAndroidTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    JNIEnv* env = testsupport::Jvm::shared().env();
    jni::ThreadScope scope(env, jni::internal::CacheEnvTag());
    TouchServiceAndroid::registerNatives();
  }
  // The attached main thread never returns to Java: the local references a test makes live in
  // a frame of its own, gone when it ends.
  void SetUp() override {
    env_ = testsupport::Jvm::shared().env();
    ASSERT_EQ(env_->PushLocalFrame(kLocalReferences), 0);
    scope_ = std::make_unique<jni::ThreadScope>(env_, jni::internal::CacheEnvTag());
    service_ = newObject("TouchServiceImpl", "()V");
    peer_ = TouchServiceAndroid::nativePeer(jni::alias_ref<jni::JObject>(service_));
    callback_ = newObject("TouchServiceImpl$RecordingCallback", "()V");
  }
  void TearDown() override {
    EXPECT_EQ(testsupport::Jvm::takeException(env_), "");
    env_->PopLocalFrame(nullptr);
  }
  // The fixture's two objects and what a helper holds at once.
  static constexpr int kLocalReferences = 16;

  jclass type(const std::string& name) { return env_->FindClass((kPackage + name).c_str()); }
  jobject newObject(const std::string& name, const char* descriptor) {
    jclass c = type(name);
    jobject object = env_->NewObject(c, env_->GetMethodID(c, "<init>", descriptor));
    env_->DeleteLocalRef(c);
    return object;
  }
  jobject gesture(const char* name, jlong id, float x, float y) {
    jclass c = type("Gesture");
    jstring text = name ? env_->NewStringUTF(name) : nullptr;
    jobject object = env_->NewObject(c, env_->GetMethodID(c, "<init>", "(Ljava/lang/String;JFF)V"),
                                     text, id, x, y);
    env_->DeleteLocalRef(text);
    env_->DeleteLocalRef(c);
    return object;
  }
  // "" or the Java exception the call threw. Takes the gesture's reference.
  std::string send(jobject g) {
    jclass c = type("TouchServiceImpl");
    env_->CallVoidMethod(
        service_,
        env_->GetMethodID(c, "sendGesture", ("(L" + std::string(kPackage) + "Gesture;)V").c_str()),
        g);
    std::string thrown = testsupport::Jvm::takeException(env_);
    env_->DeleteLocalRef(g);
    env_->DeleteLocalRef(c);
    return thrown;
  }
  // Takes the gesture's reference.
  void hitTest(jobject g) {
    jclass c = type("TouchServiceImpl");
    const std::string descriptor = "(L" + std::string(kPackage) + "Gesture;L" + kPackage +
                                   "TouchServiceImpl$HitTestCallback;)V";
    env_->CallVoidMethod(service_, env_->GetMethodID(c, "enqueueForHitTest", descriptor.c_str()), g,
                         callback_);
    EXPECT_FALSE(env_->ExceptionCheck());
    env_->DeleteLocalRef(g);
    env_->DeleteLocalRef(c);
  }
  std::string answers() {
    jclass c = type("TouchServiceImpl$RecordingCallback");
    auto text = static_cast<jstring>(
        env_->CallObjectMethod(callback_, env_->GetMethodID(c, "answers", "()Ljava/lang/String;")));
    EXPECT_FALSE(env_->ExceptionCheck());
    const char* chars = env_->GetStringUTFChars(text, nullptr);
    std::string copy(chars);
    env_->ReleaseStringUTFChars(text, chars);
    env_->DeleteLocalRef(text);
    env_->DeleteLocalRef(c);
    return copy;
  }
  std::vector<std::shared_ptr<Touch>> take() {
    auto taken = peer_->getTouchQueue()->takeTouches();
    return taken ? *taken : std::vector<std::shared_ptr<Touch>>{};
  }

  JNIEnv* env_ = nullptr;
  std::unique_ptr<jni::ThreadScope> scope_;
  jobject service_ = nullptr;
  jobject callback_ = nullptr;
  TouchServiceAndroid* peer_ = nullptr;
};

TEST_F(TouchServiceAndroidTest, OnlyTapsAreQueuedTruncatedAndClamped) {
  EXPECT_EQ(send(gesture("TAP", 1, 10.9f, -0.5f)), "");
  EXPECT_EQ(send(gesture("tap", 2, 1, 1)), "");
  EXPECT_EQ(send(gesture("PAN", 3, 1, 1)), "");
  const auto touches = take();
  ASSERT_EQ(touches.size(), 1u);
  EXPECT_EQ(touches[0]->getLocation(), std::make_pair(10u, 0u));
  EXPECT_EQ(touches[0]->getType(), 0);
  EXPECT_EQ(touches[0]->getState(), 2);
  EXPECT_FALSE(peer_->getTouchQueue()->takeTouches().has_value());

  // A Java exception in the gesture reaches Java again; nothing is queued.
  EXPECT_NE(send(gesture(nullptr, 4, 1, 1)), "");
  EXPECT_TRUE(take().empty());
}

TEST_F(TouchServiceAndroidTest, HitTestsAreAnsweredOnceAfterProcessing) {
  hitTest(gesture("PAN", 7, 0, 0));
  EXPECT_EQ(answers(), "7:false");
  EXPECT_TRUE(take().empty());

  const jlong big = (jlong{1} << 40) + 5;
  hitTest(gesture("TAP", big, 1, 1));
  hitTest(gesture("TAP", 9, 1, 1));
  hitTest(gesture("TAP", 10, 1, 1));
  const auto touches = take();
  ASSERT_EQ(touches.size(), 3u);
  touches[0]->markConsumed();
  touches[1]->markNotConsumed();
  peer_->deliverHitTestResults();
  EXPECT_EQ(answers(), "7:false," + std::to_string(big) + ":true,9:false");
  peer_->deliverHitTestResults();
  EXPECT_EQ(answers(), "7:false," + std::to_string(big) + ":true,9:false");

  // A throwing callback keeps its entry for the next delivery.
  touches[2]->markConsumed();
  jclass c = type("TouchServiceImpl$RecordingCallback");
  env_->SetBooleanField(callback_, env_->GetFieldID(c, "failNext", "Z"), JNI_TRUE);
  env_->DeleteLocalRef(c);
  EXPECT_ANY_THROW(peer_->deliverHitTestResults());
  testsupport::Jvm::takeException(env_);
  peer_->deliverHitTestResults();
  EXPECT_EQ(answers(), "7:false," + std::to_string(big) + ":true,9:false,10:true");
}

}  // namespace
}  // namespace plimo::services::android
