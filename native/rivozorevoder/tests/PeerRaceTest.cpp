// Java and the engine on two threads, as on a phone, through the real libfxbridge in a JVM,
// for the ThreadSanitizer run too: Java releases peers while the engine calls them, the effect
// is prepared and stopped while frames and getters reach the host, and Java's synchronized
// methods and releases from inside a call meet the engine's calls. Each test waits until both
// threads have overlapped.
#include "native/rivozorevoder/tests/PeerThreadsJvm.h"

namespace plimo::services::android::testing {
namespace {

using PeerRaceTest = PeerLifetimeTest;

TEST_F(PeerRaceTest, InstructionCallsRacingJavaReleasingTheirPeers) {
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

TEST_F(PeerRaceTest, FaceTrackerGetterRacingPrepareAndStop) {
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

TEST_F(PeerRaceTest, FramesRacingPrepareAndStopOfTheRealHost) {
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
TEST_F(PeerRaceTest, ProviderGettersRacingPrepareAndStop) {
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

// Java classes whose display method and release are synchronized: the engine's call waits for
// the object's monitor while Java, holding it, releases the peer. Neither may wait for the other.
TEST_F(PeerRaceTest, ReleasingWhileTheEngineWaitsForASynchronizedMethodEnds) {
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
TEST_F(PeerRaceTest, StoppingFromASynchronizedMethodWhileTheEnginePreparesEnds) {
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
TEST_F(PeerRaceTest, AReleaseFromInsideTheCallOrDuringASlowCallDoesNotWait) {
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

}  // namespace
}  // namespace plimo::services::android::testing
