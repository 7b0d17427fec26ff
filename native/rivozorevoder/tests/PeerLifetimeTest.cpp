// Java and the engine on two threads, as on a phone, through the real libfxbridge in a JVM:
// Java frees peers while the engine calls them, hands back objects of foreign classes, drops
// the objects it made; and the host's own creates and destroys with their guards.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "native/rivozorevoder/DataProviders/Motion/MotionDataProviderAndroid.h"
#include "native/rivozorevoder/services/instruction/InstructionServiceAndroid.h"
#include "native/rivozorevoder/services/intereffectlinking/InterEffectLinkingServiceAndroid.h"
#include "native/rivozorevoder/tests/FxBridgeJvm.h"
#include "native/rivozorevoder/tests/ServicesJvm.h"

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
constexpr const char* kSynchronizedInstruction =
    "com/velkor/lensway/rivozorevoder/testing/SynchronizedInstructionService";
constexpr const char* kSynchronizedLinking =
    "com/velkor/lensway/rivozorevoder/testing/SynchronizedLinkingService";
constexpr const char* kSynchronizedHost =
    "com/velkor/lensway/rivozorevoder/testing/SynchronizedHost";
constexpr int kRounds = 2000;
// How long a call that must not hang may take before the test gives up on the process.
constexpr std::chrono::seconds kHangBound{20};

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
  // Whether the Java object `watched` (a java.lang.ref.WeakReference) is gone after five
  // collections.
  bool collected(jobject watched) {
    jclass reachability = env_->FindClass("com/velkor/lensway/rivozorevoder/testing/Reachability");
    jmethodID check =
        env_->GetStaticMethodID(reachability, "collected", "(Ljava/lang/ref/WeakReference;)Z");
    const bool gone = env_->CallStaticBooleanMethod(reachability, check, watched) == JNI_TRUE;
    EXPECT_FALSE(env_->ExceptionCheck());
    env_->DeleteLocalRef(reachability);
    return gone;
  }
  // The Java host's watch on the object of that kind it handed over last.
  jobject watchMadeByHost(const char* kind) {
    jmethodID watch = jni::getObjectClass(javaHost_)->getMethod(
        "watchMade", "(Ljava/lang/String;)Ljava/lang/ref/WeakReference;");
    jobject watched = env_->CallObjectMethod(javaHost_.get(), watch, env_->NewStringUTF(kind));
    EXPECT_FALSE(env_->ExceptionCheck());
    return watched;
  }
  // The Java object's HybridData holder, through its "holder" method.
  jobject holderOf(jobject object) {
    jclass type = env_->GetObjectClass(object);
    jobject holder = env_->CallObjectMethod(
        object, env_->GetMethodID(type, "holder", "()Lcom/velkor/jni/HybridData;"));
    EXPECT_FALSE(env_->ExceptionCheck());
    env_->DeleteLocalRef(type);
    return holder;
  }
  void setBoolean(jobject object, const char* name, bool value) {
    jclass type = env_->GetObjectClass(object);
    env_->SetBooleanField(object, env_->GetFieldID(type, name, "Z"), value);
    env_->DeleteLocalRef(type);
  }
  bool getBoolean(jobject object, const char* name) {
    jclass type = env_->GetObjectClass(object);
    const bool value = env_->GetBooleanField(object, env_->GetFieldID(type, name, "Z")) == JNI_TRUE;
    env_->DeleteLocalRef(type);
    return value;
  }
  // Runs `body` on a thread attached to the VM; fails the test and ends the process when it
  // does not return within the bound (a deadlock cannot be undone).
  void runBounded(const std::function<void(JNIEnv*)>& body) {
    std::packaged_task<void()> task([body] {
      JNIEnv* env = testsupport::Jvm::shared().env();
      {
        jni::ThreadScope scope(env, jni::internal::CacheEnvTag());
        body(env);
      }
      testsupport::Jvm::shared().vm()->DetachCurrentThread();
    });
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    if (done.wait_for(kHangBound) != std::future_status::ready) {
      ADD_FAILURE() << "the call hung";
      std::_Exit(EXIT_FAILURE);
    }
    thread.join();
    done.get();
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
  std::atomic<int> releases{0};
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
    // Two more calls: at least one began on this round's service, so the release below meets
    // the engine calling it.
    const int before = calls.load();
    while (calls.load() < before + 2) std::this_thread::yield();
    callVoid(java, "release");
    ++releases;
    env_->PopLocalFrame(nullptr);
  }
  engine.stop();
  EXPECT_EQ(releases.load(), kRounds);
  EXPECT_GE(calls.load(), 2 * kRounds);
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
  std::atomic<int> frames{0};
  EngineThread feeder([&] {
    host_->setupImageSourceFacet({64, 48, 64, 1, 32, 1, 32, 1, 0, false});
    ++frames;
  });
  for (int round = 0; round < kRounds / 4; ++round) {
    env_->PushLocalFrame(64);
    host_->prepareServices(tracking(true, true, true));
    const int before = frames.load();
    while (frames.load() < before + 2) std::this_thread::yield();
    host_->stopEffect();
    env_->PopLocalFrame(nullptr);
  }
  feeder.stop();
  EXPECT_GE(frames.load(), kRounds / 2);
}

// The engine reads every provider getter while another thread prepares and stops the effect.
TEST_F(PeerLifetimeTest, ProviderGettersRacingPrepareAndStop) {
  std::atomic<int> reads{0};
  EngineThread engine([&] {
    host_->getOpticalFlowDataProvider();
    host_->getSegmentationDataProvider();
    host_->getMotionDataProvider();
    host_->getSpeedDataProvider();
    host_->getFaceTrackerDataProvider();
    host_->getTouchService();
    ++reads;
  });
  auto manifest = tracking(true, true, true);
  manifest->deviceMotion = true;
  manifest->speed = true;
  for (int round = 0; round < kRounds / 4; ++round) {
    env_->PushLocalFrame(64);
    host_->prepareServices(manifest);
    const int before = reads.load();
    while (reads.load() < before + 2) std::this_thread::yield();
    host_->stopEffect();
    env_->PopLocalFrame(nullptr);
  }
  engine.stop();
  EXPECT_GE(reads.load(), kRounds / 2);
}

// A Java host that hands its objects over without keeping them: the host keeps each object
// whose peer it uses until the destroy, so collections between two prepares free nothing.
TEST_F(PeerLifetimeTest, ObjectsTheJavaHostDoesNotKeepLiveUntilTheirDestroy) {
  setHostFlag("forgetMade", true);
  struct Case {
    const char* name;
    std::function<void(manifest::Manifest&)> wants;
    std::function<void()> destroy;
  };
  const Case cases[] = {
      {"instruction", [](manifest::Manifest&) {}, [&] { host_->destroyInstructionService(); }},
      {"linking",
       [](manifest::Manifest& m) { m.linkableEffectIds = std::vector<std::string>{"A"}; },
       [&] { host_->destroyInterEffectLinkingService(); }},
      {"face tracker", [](manifest::Manifest& m) { m.faceTracking = true; },
       [&] { host_->destroyFaceTrackerDataProvider(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_->PushLocalFrame(64);
    auto manifest = std::make_shared<manifest::Manifest>();
    c.wants(*manifest);
    host_->stopEffect();
    host_->prepareServices(manifest);
    jobject watched = watchMadeByHost(c.name);
    ASSERT_NE(watched, nullptr);
    EXPECT_FALSE(collected(watched));
    host_->prepareServices(manifest);
    EXPECT_FALSE(collected(watched));
    c.destroy();
    EXPECT_TRUE(collected(watched));
    env_->PopLocalFrame(nullptr);
  }
  // The instruction service the host still made reaches Java, not a freed peer.
  host_->prepareServices(std::make_shared<manifest::Manifest>());
  host_->getInstructionService()->showInstruction(9, 5000);
  host_->stopEffect();
}

// Between the collection of a Java object and its holder's cleaner, the peer lives on with no
// object: the engine's calls then do nothing, as on a released service.
TEST_F(PeerLifetimeTest, CallsWhileTheJavaObjectIsCollectedButThePeerLivesDoNothing) {
  env_->PushLocalFrame(16);
  jobject java = newObject(kInstructionImpl);
  auto* peer = jni::nativePeerOf<InstructionServiceAndroid>(jni::alias_ref<jni::JObject>(java));
  std::shared_ptr<InstructionService> service = peer->getInstructionService();
  jobject holder = env_->NewGlobalRef(holderOf(java));
  jclass reachability = env_->FindClass("com/velkor/lensway/rivozorevoder/testing/Reachability");
  jobject watch = env_->CallStaticObjectMethod(
      reachability,
      env_->GetStaticMethodID(reachability, "watch",
                              "(Ljava/lang/Object;)Ljava/lang/ref/WeakReference;"),
      java);
  ASSERT_FALSE(env_->ExceptionCheck());
  jobject watched = env_->NewGlobalRef(watch);
  env_->PopLocalFrame(nullptr);
  ASSERT_TRUE(collected(watched));
  EXPECT_EQ(errorOf([&] {
              service->showInstruction(1, 1000);
              service->showCustomInstruction("gone", 1000);
              service->hideInstruction();
            }),
            "");
  env_->DeleteGlobalRef(watched);
  // The holder's release deletes the peer at last.
  callVoid(holder, "resetNative");
  env_->DeleteGlobalRef(holder);
}

// Java classes whose display method and release are synchronized: the engine's call waits for
// the object's monitor while Java, holding it, releases the peer. Neither may wait for the other.
TEST_F(PeerLifetimeTest, ReleasingWhileTheEngineWaitsForASynchronizedMethodEnds) {
  env_->PushLocalFrame(32);
  jobject instruction = env_->NewGlobalRef(newObject(kSynchronizedInstruction));
  std::shared_ptr<InstructionService> service =
      jni::nativePeerOf<InstructionServiceAndroid>(jni::alias_ref<jni::JObject>(instruction))
          ->getInstructionService();
  jobject linking = env_->NewGlobalRef(newObject(kSynchronizedLinking));
  std::shared_ptr<InterEffectLinkingService> links =
      jni::nativePeerOf<InterEffectLinkingServiceAndroid>(jni::alias_ref<jni::JObject>(linking))
          ->getService();
  manifest::Manifest withLinks;
  withLinks.linkableEffectIds = std::vector<std::string>{"A"};
  links->setManifest(withLinks);
  env_->PopLocalFrame(nullptr);

  const std::pair<jobject, std::function<void()>> cases[] = {
      {instruction, [&] { service->showInstruction(1, 1000); }},
      {linking, [&] { links->goToEffect("A"); }},
  };
  for (const auto& [object, call] : cases) {
    callVoid(object, "releaseOnceTheEngineWaits");
    runBounded([&, object = object, call = call](JNIEnv* env) {
      jclass type = env->GetObjectClass(object);
      env->CallVoidMethod(object, env->GetMethodID(type, "registerEngineThread", "()V"));
      env->DeleteLocalRef(type);
      ASSERT_EQ(testsupport::Jvm::takeException(env), "");
      call();
    });
    EXPECT_EQ(callString(object, "awaitRelease"), "");
  }
  // Released: later calls reach nothing.
  service->showInstruction(2, 1000);
  links->goToEffect("A");
  EXPECT_EQ(callString(instruction, "callLog"),
            "setVisibleAutomaticInstruction(0),showInstructionWithDuration(1, 1.0)");
  env_->DeleteGlobalRef(instruction);
  env_->DeleteGlobalRef(linking);
}

// A Java host whose create method is synchronized, stopping the effect from a synchronized
// method while the engine prepares it: the stop must not wait for the walk.
TEST_F(PeerLifetimeTest, StoppingFromASynchronizedMethodWhileTheEnginePreparesEnds) {
  jobject java = env_->NewGlobalRef(newObject(kSynchronizedHost));
  auto* host = jni::nativePeerOf<EffectServiceHostMain>(jni::alias_ref<jni::JObject>(java));
  auto manifest = std::make_shared<manifest::Manifest>();
  manifest->touch = true;
  callVoid(java, "stopOnceTheEngineWaits");
  runBounded([&](JNIEnv* env) {
    jclass type = env->GetObjectClass(java);
    env->CallVoidMethod(java, env->GetMethodID(type, "registerEngineThread", "()V"));
    env->DeleteLocalRef(type);
    ASSERT_EQ(testsupport::Jvm::takeException(env), "");
    host->prepareServices(manifest);
  });
  EXPECT_EQ(callString(java, "awaitStop"), "");
  EXPECT_NE(host->getTouchService(), nullptr);
  host->stopEffect();
  EXPECT_EQ(host->getTouchService(), nullptr);
  callVoid(java, "release");
  env_->DeleteGlobalRef(java);
}

// A display method that releases its own peer, and one that takes a second while Java
// releases the peer from another thread: the release neither hangs nor waits for the call.
TEST_F(PeerLifetimeTest, AReleaseFromInsideTheCallOrDuringASlowCallDoesNotWait) {
  jobject inside = env_->NewGlobalRef(newObject(kSynchronizedInstruction));
  std::shared_ptr<InstructionService> service =
      jni::nativePeerOf<InstructionServiceAndroid>(jni::alias_ref<jni::JObject>(inside))
          ->getInstructionService();
  setBoolean(inside, "releaseInsideShow", true);
  runBounded([&](JNIEnv*) { service->showInstruction(3, 1000); });
  service->showInstruction(4, 1000);
  EXPECT_EQ(callString(inside, "callLog"),
            "setVisibleAutomaticInstruction(0),showInstructionWithDuration(3, 1.0)");
  env_->DeleteGlobalRef(inside);

  jobject slow = env_->NewGlobalRef(newObject(kSynchronizedInstruction));
  std::shared_ptr<InstructionService> slowService =
      jni::nativePeerOf<InstructionServiceAndroid>(jni::alias_ref<jni::JObject>(slow))
          ->getInstructionService();
  jclass type = env_->GetObjectClass(slow);
  env_->SetLongField(slow, env_->GetFieldID(type, "showMillis", "J"), 1000);
  env_->DeleteLocalRef(type);
  std::thread engine([&] {
    JNIEnv* env = testsupport::Jvm::shared().env();
    {
      jni::ThreadScope scope(env, jni::internal::CacheEnvTag());
      slowService->showInstruction(5, 1000);
    }
    testsupport::Jvm::shared().vm()->DetachCurrentThread();
  });
  while (!getBoolean(slow, "showStarted")) std::this_thread::yield();
  // The release is not synchronized with the slow call here: the holder's own.
  jobject holder = holderOf(slow);
  callVoid(holder, "resetNative");
  EXPECT_FALSE(getBoolean(slow, "showEnded"));
  engine.join();
  EXPECT_TRUE(getBoolean(slow, "showEnded"));
  env_->DeleteLocalRef(holder);
  env_->DeleteGlobalRef(slow);
}

// A display method that throws: the Java exception reaches the engine as the Parts' error, and
// the service goes on.
TEST_F(PeerLifetimeTest, AThrowingDisplayMethodReachesTheEngineCaller) {
  jobject java = newObject(kInstructionImpl);
  std::shared_ptr<InstructionService> service =
      jni::nativePeerOf<InstructionServiceAndroid>(jni::alias_ref<jni::JObject>(java))
          ->getInstructionService();
  setBoolean(java, "throwing", true);
  EXPECT_EQ(errorOf([&] { service->showInstruction(1, 1000); }),
            "java.lang.IllegalStateException: showInstructionWithDuration(1, 1.0) failed");
  setBoolean(java, "throwing", false);
  EXPECT_EQ(errorOf([&] { service->showInstruction(2, 1000); }), "");
  callVoid(java, "release");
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
