// Java and the engine on two threads, as on a phone, through the real libfxbridge in a JVM:
// Java frees peers while the engine calls them, hands back objects of foreign classes, drops
// the objects it made; and the host's own creates and destroys with their guards.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "native/rivozorevoder/DataProviders/Motion/MotionDataProviderAndroid.h"
#include "native/rivozorevoder/services/instruction/InstructionServiceAndroid.h"
#include "native/rivozorevoder/tests/FxBridgeJvm.h"

namespace plimo::services::android::testing {
namespace {

constexpr jint kAnswerForeign = 4;
constexpr const char* kInstructionImpl =
    "com/velkor/lensway/rivozorevoder/services/instruction/implementation/InstructionServiceImpl";
constexpr const char* kMotionImpl =
    "com/velkor/lensway/rivozorevoder/dataproviders/motion/implementation/MotionDataProviderImpl";
constexpr const char* kLiveImpl =
    "com/velkor/lensway/rivozorevoder/services/live/implementation/LiveStreamingServiceImpl";
constexpr const char* kWeatherImpl =
    "com/velkor/lensway/rivozorevoder/services/weather/implementation/WeatherServiceImpl";
constexpr int kRounds = 2000;

class PeerLifetimeTest : public FxBridgeJvmTest {
 protected:
  // A new Java object of the class, made with its no-argument constructor.
  jobject newObject(const char* className) {
    jclass type = env_->FindClass(className);
    jobject made = env_->NewObject(type, env_->GetMethodID(type, "<init>", "()V"));
    jni::throwPendingJniExceptionAsCppException();
    env_->DeleteLocalRef(type);
    return made;
  }
  void callVoid(jobject object, const char* name) {
    jclass type = env_->GetObjectClass(object);
    env_->CallVoidMethod(object, env_->GetMethodID(type, name, "()V"));
    env_->DeleteLocalRef(type);
    jni::throwPendingJniExceptionAsCppException();
  }
  void setHostFlag(const char* name, bool value) {
    jfieldID field = jni::getObjectClass(javaHost_)->getField(name, "Z");
    env_->SetBooleanField(javaHost_.get(), field, value);
  }
  // Whether the Java object made by `make` is collected once nothing but native code holds it.
  bool collectedAfterDropping(const std::function<jobject()>& make) {
    jclass reachability = env_->FindClass("com/velkor/lensway/rivozorevoder/testing/Reachability");
    jmethodID watch = env_->GetStaticMethodID(reachability, "watch",
                                              "(Ljava/lang/Object;)Ljava/lang/ref/WeakReference;");
    jmethodID collected =
        env_->GetStaticMethodID(reachability, "collected", "(Ljava/lang/ref/WeakReference;)Z");
    env_->PushLocalFrame(16);
    jobject watched = env_->CallStaticObjectMethod(reachability, watch, make());
    EXPECT_FALSE(env_->ExceptionCheck());
    watched = env_->PopLocalFrame(watched);
    const bool gone = env_->CallStaticBooleanMethod(reachability, collected, watched) == JNI_TRUE;
    EXPECT_FALSE(env_->ExceptionCheck());
    env_->DeleteLocalRef(watched);
    env_->DeleteLocalRef(reachability);
    return gone;
  }
  static std::shared_ptr<manifest::Manifest> tracking(bool faces, bool segmentation = false,
                                                      bool opticalFlow = false) {
    auto manifest = std::make_shared<manifest::Manifest>();
    manifest->faceTracking = faces;
    manifest->segmentation = segmentation;
    manifest->opticalFlow = opticalFlow;
    return manifest;
  }
};

// Runs `body` on a second thread attached to the VM until `done`.
class EngineThread {
 public:
  template <class Body>
  explicit EngineThread(Body body)
      : thread_([this, body] {
          JNIEnv* env = testsupport::Jvm::shared().env();
          jni::ThreadScope scope(env, jni::internal::CacheEnvTag());
          while (!done_) body();
          testsupport::Jvm::shared().vm()->DetachCurrentThread();
        }) {}
  ~EngineThread() { stop(); }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST_F(PeerLifetimeTest, InstructionCallsOnAReleasedPeerDoNothing) {
  jobject java = newObject(kInstructionImpl);
  auto* peer = jni::nativePeerOf<InstructionServiceAndroid>(jni::alias_ref<jni::JObject>(java));
  std::shared_ptr<InstructionService> service = peer->getInstructionService();
  EXPECT_EQ(callString(java, "callLog"), "setVisibleAutomaticInstruction(0)");
  callVoid(java, "release");
  service->showInstruction(1, 1000);
  service->showCustomInstruction("gone", 1000);
  service->hideInstruction();
  EXPECT_EQ(callString(java, "callLog"), "");
}

TEST_F(PeerLifetimeTest, InstructionCallsRacingJavaReleasingTheirPeers) {
  std::mutex mutex;
  std::shared_ptr<InstructionService> current;
  std::atomic<int> calls{0};
  EngineThread engine([&] {
    std::shared_ptr<InstructionService> service;
    {
      std::lock_guard<std::mutex> lock(mutex);
      service = current;
    }
    if (!service) return;
    service->showInstruction(1, 1000);
    ++calls;
  });
  for (int round = 0; round < kRounds; ++round) {
    env_->PushLocalFrame(16);
    jobject java = newObject(kInstructionImpl);
    auto* peer = jni::nativePeerOf<InstructionServiceAndroid>(jni::alias_ref<jni::JObject>(java));
    {
      std::lock_guard<std::mutex> lock(mutex);
      current = peer->getInstructionService();
    }
    while (calls.load() == 0) std::this_thread::yield();
    callVoid(java, "release");
    env_->PopLocalFrame(nullptr);
  }
  engine.stop();
  EXPECT_GT(calls.load(), 0);
}

TEST_F(PeerLifetimeTest, FaceTrackerGetterRacingPrepareAndStop) {
  setHostFlag("releaseOnDestroy", true);
  std::atomic<int> calls{0};
  EngineThread engine([&] {
    host_->getFaceTrackerDataProvider();
    ++calls;
  });
  for (int round = 0; round < kRounds; ++round) {
    env_->PushLocalFrame(64);
    host_->prepareServices(tracking(true));
    // Let the getter meet the peer at least once per round.
    const int before = calls.load();
    while (calls.load() < before + 2) std::this_thread::yield();
    host_->stopEffect();
    env_->PopLocalFrame(nullptr);
  }
  engine.stop();
  EXPECT_GT(calls.load(), 0);
}

TEST_F(PeerLifetimeTest, FramesRacingPrepareAndStopOfTheRealHost) {
  setHostFlag("releaseOnDestroy", true);
  EngineThread frames([&] {
    host_->setupImageSourceFacet({64, 48, 64, 1, 32, 1, 32, 1, 0, false});
  });
  for (int round = 0; round < kRounds / 4; ++round) {
    env_->PushLocalFrame(64);
    host_->prepareServices(tracking(true, true, true));
    host_->stopEffect();
    env_->PopLocalFrame(nullptr);
  }
  frames.stop();
}

TEST_F(PeerLifetimeTest, AJavaObjectOfAnotherClassHasNoPeer) {
  setHostAnswer(kAnswerForeign);
  try {
    host_->createLocaleService();
    ADD_FAILURE() << "no exception";
  } catch (const jni::JniException& e) {
    EXPECT_STREQ(e.what(), "java.lang.NullPointerException: java.lang.NullPointerException");
  }
  EXPECT_EQ(host_->getLocaleService(), nullptr);
  // A later answer of the right class still finds its peer.
  setHostAnswer(0);
  host_->createLocaleService();
  EXPECT_NE(host_->getLocaleService(), nullptr);
}

TEST_F(PeerLifetimeTest, PeersDoNotKeepTheirJavaObjectsAlive) {
  EXPECT_TRUE(collectedAfterDropping([&] { return newObject(kMotionImpl); }));
  EXPECT_TRUE(collectedAfterDropping([&] { return newObject(kInstructionImpl); }));
  EXPECT_TRUE(collectedAfterDropping([&] { return newObject(kLiveImpl); }));
  EXPECT_TRUE(collectedAfterDropping([&] { return newObject(kWeatherImpl); }));
}

TEST_F(PeerLifetimeTest, CreatesAskOnlyWhileNothingIsHeldAndDestroysOnlyWhatIsHeld) {
  // A fresh host has nothing to destroy.
  host_->stopEffect();
  EXPECT_EQ(hostLog("destroy"), "");
  host_->prepareServices(tracking(true, true, true));
  host_->prepareServices(tracking(true, true, true));
  EXPECT_EQ(hostLog("createFaceTracker"), "createFaceTrackerDataProvider");
  EXPECT_EQ(hostLog("createOpticalFlow"), "createOpticalFlowProvider");
  EXPECT_EQ(hostLog("createSegmentation"), "createSegmentationDataProvider");
  host_->stopEffect();
  host_->stopEffect();
  EXPECT_EQ(hostLog("destroyFaceTracker"), "destroyFaceTrackerDataProvider");
  EXPECT_EQ(hostLog("destroyOpticalFlow"), "destroyOpticalFlowProvider");
  EXPECT_EQ(hostLog("destroySegmentation"), "destroySegmentationDataProvider");
  EXPECT_EQ(host_->getFaceTrackingProviderAndroid(), nullptr);
}

TEST_F(PeerLifetimeTest, UIControlDestroyTellsJavaFirstAndKeepsTheServiceWhenJavaThrows) {
  auto manifest = std::make_shared<manifest::Manifest>();
  manifest->editableText = services::EditableText{};
  host_->prepareServices(manifest);
  ASSERT_NE(host_->getUIControlService(), nullptr);
  setHostFlag("throwOnDestroy", true);
  EXPECT_THROW(host_->destroyUIControlService(), jni::JniException);
  EXPECT_NE(host_->getUIControlService(), nullptr);
  setHostFlag("throwOnDestroy", false);
  host_->destroyUIControlService();
  EXPECT_EQ(host_->getUIControlService(), nullptr);
  EXPECT_EQ(hostLog("destroyUIControl"), "destroyUIControlService,destroyUIControlService");
}

}  // namespace
}  // namespace plimo::services::android::testing
