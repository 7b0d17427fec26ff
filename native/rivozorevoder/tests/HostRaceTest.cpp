// The host library's cross-thread paths through a real JVM, for the ThreadSanitizer run: camera
// frames from Java while the effect's services are made and stopped, and the data providers fed
// from their Java thread while the engine reads them.
#include <atomic>
#include <functional>
#include <memory>
#include <stdarg.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "native/rivozorevoder/tests/FxBridgeJvm.h"

namespace plimo::services::android::testing {
namespace {

constexpr int kRounds = 200;

class HostRaceTest : public FxBridgeJvmTest {
 protected:
  void TearDown() override {
    stopFeeding();
    FxBridgeJvmTest::TearDown();
  }

  void prepare(const std::function<void(manifest::Manifest&)>& capabilities) {
    auto manifest = std::make_shared<manifest::Manifest>();
    capabilities(*manifest);
    host_->prepareServices(manifest);
  }

  // Calls `feed` on a thread attached to the VM, over and over until stopFeeding(); `feed` gets
  // that thread's environment and a global reference to the Java host. Java exceptions fail the
  // test.
  void startFeeding(std::function<void(JNIEnv*, jobject)> feed) {
    jobject host = env_->NewGlobalRef(javaHost_.get());
    feeder_ = std::thread([this, host, feed = std::move(feed)] {
      JNIEnv* env = testsupport::Jvm::shared().env();
      while (!done_) {
        env->PushLocalFrame(16);
        feed(env, host);
        const std::string thrown = testsupport::Jvm::takeException(env);
        env->PopLocalFrame(nullptr);
        EXPECT_EQ(thrown, "");
        ++fed_;
      }
      env->DeleteGlobalRef(host);
      testsupport::Jvm::shared().vm()->DetachCurrentThread();
    });
  }
  void stopFeeding() {
    done_ = true;
    if (feeder_.joinable()) feeder_.join();
  }
  // The feeder has run at least once more since the call.
  void awaitFeed() {
    const int seen = fed_;
    while (fed_ == seen && !done_) std::this_thread::yield();
  }

  // False when the call left a Java exception (for the feeder to report).
  static bool callVoid(JNIEnv* env, jobject object, const char* name, const char* descriptor, ...) {
    jclass type = env->GetObjectClass(object);
    jmethodID method = env->GetMethodID(type, name, descriptor);
    va_list args;
    va_start(args, descriptor);
    env->CallVoidMethodV(object, method, args);
    va_end(args);
    return !env->ExceptionCheck();
  }
  static jobject field(JNIEnv* env, jobject object, const char* name, const char* type) {
    return env->GetObjectField(object, env->GetFieldID(env->GetObjectClass(object), name, type));
  }

  std::atomic<bool> done_{false};
  std::atomic<int> fed_{0};
  std::thread feeder_;
};

// Java's frame natives on one thread; the segmentation and optical-flow consumers made by
// prepareServices and dropped by stopEffect on another.
TEST_F(HostRaceTest, FrameNativesRaceServicesMadeAndStopped) {
  startFeeding([](JNIEnv* env, jobject host) {
    jbyteArray frame = env->NewByteArray(16 * 8 * 3 / 2);
    if (!callVoid(env, host, "setupImageSourceFacet", "(IIIIIIIIIZ)V", 16, 8, 16, 1, 8, 1, 8, 1, 90,
                  JNI_FALSE)) {
      return;
    }
    callVoid(env, host, "nativeUpdateFrame", "([BJ)V", frame, jlong{1});
  });
  for (int round = 0; round < kRounds; ++round) {
    prepare([](manifest::Manifest& m) {
      m.segmentation = true;
      m.opticalFlow = true;
    });
    awaitFeed();
    host_->stopEffect();
  }
  stopFeeding();
  EXPECT_GT(fed_.load(), 0);
}

// The motion and speed providers' Java objects take samples on their own thread while the
// engine reads the providers. The feeder gets the objects from this thread before it starts:
// a Java field read on the feeder would hand them over through Java alone, which
// ThreadSanitizer cannot see.
TEST_F(HostRaceTest, DataProvidersFedFromJavaWhileTheEngineReadsThem) {
  prepare([](manifest::Manifest& m) {
    m.deviceMotion = true;
    m.speed = true;
  });
  jobject motion = env_->NewGlobalRef(field(env_, javaHost_.get(), "motion",
                                            "Lcom/velkor/lensway/rivozorevoder/dataproviders/"
                                            "motion/implementation/MotionDataProviderImpl;"));
  jobject speed = env_->NewGlobalRef(field(env_, javaHost_.get(), "speed",
                                           "Lcom/velkor/lensway/rivozorevoder/dataproviders/"
                                           "speed/implementation/SpeedDataProviderImpl;"));
  ASSERT_NE(motion, nullptr);
  ASSERT_NE(speed, nullptr);
  startFeeding([motion, speed](JNIEnv* env, jobject) {
    static std::atomic<int> tick{0};
    const float value = static_cast<float>(++tick);
    std::vector<float> values(16, value);
    jfloatArray matrix = env->NewFloatArray(16);
    env->SetFloatArrayRegion(matrix, 0, 16, values.data());
    jfloatArray triple = env->NewFloatArray(3);
    env->SetFloatArrayRegion(triple, 0, 3, values.data());
    if (!callVoid(env, motion, "setData", "([F[F[F[FD)V", matrix, triple, triple, triple,
                  static_cast<double>(value) * 1e9)) {
      return;
    }
    callVoid(env, speed, "setData", "(F)V", value);
  });
  auto motionProvider = host_->getMotionDataProvider();
  auto speedProvider = host_->getSpeedDataProvider();
  ASSERT_NE(motionProvider, nullptr);
  ASSERT_NE(speedProvider, nullptr);
  for (int round = 0; round < kRounds; ++round) {
    motionProvider->getLatestSample();
    speedProvider->getSpeedData();
    speedProvider->getText("speed");
    awaitFeed();
  }
  stopFeeding();
  EXPECT_GT(fed_.load(), 0);
  env_->DeleteGlobalRef(motion);
  env_->DeleteGlobalRef(speed);
}

}  // namespace
}  // namespace plimo::services::android::testing
