// Java and the engine on two threads, as on a phone, through the real libfxbridge in a JVM,
// for the ThreadSanitizer run too: Java releases peers while the engine calls them, the effect
// is prepared and stopped while frames and getters reach the host, and Java's synchronized
// methods and releases from inside a call meet the engine's calls. Each test waits until both
// threads have overlapped.
#include <sstream>
#include <string>

#include "native/rivozorevoder/DataProviders/FaceTracker/Android/FaceTrackerDataProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/OpticalFlow/OpticalFlowProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/Segmentation/SegmentationDataProviderAndroid.h"
#include "native/rivozorevoder/services/touch/TouchServiceAndroid.h"
#include "native/rivozorevoder/tests/PeerThreadsJvm.h"

namespace plimo::services::android::testing {
namespace {

using PeerRaceTest = PeerLifetimeTest;

// Java releases the peer from a thread of its own while the engine is inside a display call,
// every round: the call holds until the release has ended. The call ends on its own reference
// and the engine's next call reaches nothing.
TEST_F(PeerRaceTest, InstructionCallsRacingJavaReleasingTheirPeers) {
  constexpr const char* kLatched =
      "com/velkor/lensway/rivozorevoder/testing/LatchedInstructionService";
  for (int round = 0; round < kRounds / 10; ++round) {
    env_->PushLocalFrame(16);
    jobject java = newObject(kLatched);
    std::shared_ptr<InstructionService> service =
        jni::nativePeerOf<InstructionServiceAndroid>(jni::alias_ref<jni::JObject>(java))
            ->getInstructionService();
    callVoid(java, "releaseWhileShowing");
    runBounded([&](JNIEnv*) {
      service->showInstruction(1, 1000);
      service->showInstruction(2, 1000);
    });
    ASSERT_EQ(callString(java, "awaitRelease"), "");
    ASSERT_EQ(callString(java, "callLog"),
              "setVisibleAutomaticInstruction(0),showInstructionWithDuration(1, 1.0)");
    env_->PopLocalFrame(nullptr);
  }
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

// What a frame consumer, touch or motion kind needs of the manifest, where the Java host keeps
// the object it made last, and whether that object still has its peer.
struct HeldKind {
  const char* name;
  void (*wants)(manifest::Manifest&);
  const char* field;
  const char* type;
  bool (*alive)(jobject);
};

template <class Peer>
bool hasPeer(jobject object) {
  try {
    jni::nativePeerOf<Peer>(jni::alias_ref<jni::JObject>(object));
    return true;
  } catch (const std::exception&) {
    testsupport::Jvm::takeException(jni::Environment::current());
    return false;
  }
}

const HeldKind kHeldKinds[] = {
    {"face tracker", [](manifest::Manifest& m) { m.faceTracking = true; }, "faceTracker",
     "Lcom/velkor/lensway/rivozorevoder/dataproviders/facetracker/implementation/"
     "FaceTrackerDataProviderImpl;",
     &hasPeer<dataprovider::android::FaceTrackerDataProviderAndroid>},
    {"optical flow", [](manifest::Manifest& m) { m.opticalFlow = true; }, "opticalFlow",
     "Lcom/velkor/lensway/rivozorevoder/dataproviders/opticalflow/implementation/"
     "OpticalFlowProviderImpl;",
     &hasPeer<dataprovider::android::OpticalFlowProviderAndroid>},
    {"segmentation", [](manifest::Manifest& m) { m.segmentation = true; }, "segmentation",
     "Lcom/velkor/lensway/rivozorevoder/dataproviders/segmentation/implementation/"
     "SegmentationDataProviderImpl;",
     &hasPeer<dataprovider::android::SegmentationDataProviderAndroid>},
    {"touch", [](manifest::Manifest& m) { m.touch = true; }, "touch",
     "Lcom/velkor/lensway/rivozorevoder/services/touch/implementation/TouchServiceImpl;",
     &hasPeer<TouchServiceAndroid>},
    {"motion", [](manifest::Manifest& m) { m.deviceMotion = true; }, "motion",
     "Lcom/velkor/lensway/rivozorevoder/dataproviders/motion/implementation/"
     "MotionDataProviderImpl;",
     &hasPeer<motion::android::MotionDataProviderAndroid>},
};

// Every service the host creates and destroys with the effect: what the manifest asks for it,
// its Java create and destroy, and whether the host holds it (for a peer, a live one).
struct SwitchedKind {
  const char* name;
  void (*wants)(manifest::Manifest&);
  const char* create;
  const char* destroy;
  bool (*held)(EffectServiceHostMain&);
};

const SwitchedKind kSwitchedKinds[] = {
    {"face tracker", [](manifest::Manifest& m) { m.faceTracking = true; },
     "createFaceTrackerDataProvider", "destroyFaceTrackerDataProvider",
     [](EffectServiceHostMain& h) { return h.getFaceTrackingProviderAndroid() != nullptr; }},
    {"touch", [](manifest::Manifest& m) { m.touch = true; }, "createTouchService",
     "destroyTouchService",
     [](EffectServiceHostMain& h) { return h.getTouchServiceAndroid() != nullptr; }},
    {"motion", [](manifest::Manifest& m) { m.deviceMotion = true; }, "createMotionDataProvider",
     "destroyMotionDataProvider",
     [](EffectServiceHostMain& h) { return h.getMotionDataProvider() != nullptr; }},
    {"speed", [](manifest::Manifest& m) { m.speed = true; }, "createSpeedDataProvider",
     "destroySpeedDataProvider",
     [](EffectServiceHostMain& h) { return h.getSpeedDataProvider() != nullptr; }},
    {"optical flow", [](manifest::Manifest& m) { m.opticalFlow = true; },
     "createOpticalFlowProvider", "destroyOpticalFlowProvider",
     [](EffectServiceHostMain& h) { return h.getOpticalFlowDataProviderAndroid() != nullptr; }},
    {"segmentation", [](manifest::Manifest& m) { m.segmentation = true; },
     "createSegmentationDataProvider", "destroySegmentationDataProvider",
     [](EffectServiceHostMain& h) { return h.getSegmentationDataProviderAndroid() != nullptr; }},
    {"identity", [](manifest::Manifest& m) { m.identity = true; }, "createIdentityService",
     "destroyIdentityService",
     [](EffectServiceHostMain& h) { return h.getIdentityService() != nullptr; }},
    {"audio", [](manifest::Manifest& m) { m.audio = manifest::AudioOptions{}; },
     "createAudioService", "destroyAudioService",
     [](EffectServiceHostMain& h) { return h.getAudioService() != nullptr; }},
    {"video", [](manifest::Manifest& m) { m.video = true; }, "createVideoService",
     "destroyVideoService",
     [](EffectServiceHostMain& h) { return h.getVideoService() != nullptr; }},
    {"live streaming", [](manifest::Manifest& m) { m.liveStreaming = true; },
     "createLiveStreamingService", "destroyLiveStreamingService",
     [](EffectServiceHostMain& h) { return h.getLiveStreamingService() != nullptr; }},
    {"location", [](manifest::Manifest& m) { m.location = true; }, "createLocationService",
     "destroyLocationService",
     [](EffectServiceHostMain& h) { return h.getLocationService() != nullptr; }},
    {"date", [](manifest::Manifest& m) { m.date = true; }, "createDateService",
     "destroyDateService", [](EffectServiceHostMain& h) { return h.getDateService() != nullptr; }},
    {"music", [](manifest::Manifest& m) { m.music = true; }, "createMusicService",
     "destroyMusicService",
     [](EffectServiceHostMain& h) { return h.getMusicService() != nullptr; }},
    {"weather", [](manifest::Manifest& m) { m.weather = true; }, "createWeatherService",
     "destroyWeatherService",
     [](EffectServiceHostMain& h) { return h.getWeatherService() != nullptr; }},
    {"effect linking",
     [](manifest::Manifest& m) { m.linkableEffectIds = std::vector<std::string>{"A"}; },
     "createInterEffectLinkingService", "destroyInterEffectLinkingService",
     [](EffectServiceHostMain& h) { return h.getInterEffectLinkingService() != nullptr; }},
    // Every effect has one.
    {"instruction", [](manifest::Manifest&) {}, "createInstructionService",
     "destroyInstructionService",
     [](EffectServiceHostMain& h) { return h.getInstructionService() != nullptr; }},
    {"UI control", [](manifest::Manifest& m) { m.editableText = services::EditableText{}; },
     "createUIControlService", "destroyUIControlService",
     [](EffectServiceHostMain& h) { return h.getUIControlService() != nullptr; }},
};

// A camera frame of 64 x 48 through both frame natives' paths.
void sendFrame(EffectServiceHostMain& host, JNIEnv* env) {
  env->PushLocalFrame(8);
  host.setupImageSourceFacet({64, 48, 64, 1, 32, 1, 32, 1, 0, false});
  jbyteArray frame = env->NewByteArray(64 * 48 * 3 / 2);
  host.updateFrame(frame, 1);
  env->PopLocalFrame(nullptr);
}

// The Java host's creates and destroys of that kind since its log was cleared, by name.
std::string switchLog(const std::string& log, const SwitchedKind& kind) {
  std::string chosen;
  std::stringstream calls(log);
  for (std::string call; std::getline(calls, call, ',');) {
    const std::string name = call.substr(0, call.find('('));
    if (name != kind.create && name != kind.destroy) continue;
    chosen += (chosen.empty() ? "" : ",") + name;
  }
  return chosen;
}

// The effect is switched on the UI thread while the GL thread's stop of the last one is still
// in Java's destroy of a service, and the reverse: a stop on the GL thread meets the UI
// thread's create still in Java. Neither waits for the other; the change that ends runs the
// one that met it, on its own thread, so each service is held once a switch ends and none once
// a stop does, with no further prepare or stop. Walks every service the host creates and
// destroys with an effect.
TEST_F(PeerRaceTest, ASwitchMeetingAStopInJavaEndsWithEveryServiceAndAStopWithNone) {
  setHostFlag("releaseOnDestroy", true);
  jfieldID holdIn = jni::getObjectClass(javaHost_)->getField("holdIn", "Ljava/lang/String;");
  // Holds Java in `call` on a thread of its own running `first`, runs `second` on another, to
  // its end, then lets Java go on and waits for `first` to end.
  auto meet = [&](const char* call, std::function<void()> first, std::function<void()> second) {
    jni::local_ref<jni::JString> name = jni::make_jstring(call);
    env_->SetObjectField(javaHost_.get(), holdIn, name.get());
    std::thread held([&] {
      JNIEnv* env = testsupport::Jvm::shared().env();
      {
        jni::ThreadScope scope(env, jni::internal::CacheEnvTag());
        first();
      }
      testsupport::Jvm::shared().vm()->DetachCurrentThread();
    });
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    while (!getBoolean(javaHost_.get(), "holding")) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << call << " never reached Java";
        std::_Exit(EXIT_FAILURE);
      }
      std::this_thread::yield();
    }
    // Returns while Java still holds (it goes on only once the flag below is set).
    runBounded([&](JNIEnv*) { second(); });
    setBoolean(javaHost_.get(), "proceed", true);
    held.join();
  };
  for (const SwitchedKind& kind : kSwitchedKinds) {
    SCOPED_TRACE(kind.name);
    env_->PushLocalFrame(64);
    auto manifest = std::make_shared<manifest::Manifest>();
    kind.wants(*manifest);

    // The switch: the last effect's stop is in the destroy when the next effect is prepared.
    host_->prepareServices(manifest);
    ASSERT_TRUE(kind.held(*host_));
    callVoid(javaHost_.get(), "clearCalls");
    meet(
        kind.destroy, [&] { host_->stopEffect(); }, [&] { host_->prepareServices(manifest); });
    EXPECT_TRUE(kind.held(*host_)) << "missing after the switch";
    EXPECT_EQ(switchLog(callString(javaHost_.get(), "callLog"), kind),
              std::string(kind.destroy) + "," + kind.create);
    sendFrame(*host_, env_);
    host_->stopEffect();
    EXPECT_FALSE(kind.held(*host_));

    // The reverse: a stop while the effect's create is still in Java.
    callVoid(javaHost_.get(), "clearCalls");
    meet(
        kind.create, [&] { host_->prepareServices(manifest); }, [&] { host_->stopEffect(); });
    EXPECT_FALSE(kind.held(*host_)) << "still held after the stop";
    EXPECT_EQ(switchLog(callString(javaHost_.get(), "callLog"), kind),
              std::string(kind.create) + "," + kind.destroy);
    sendFrame(*host_, env_);
    env_->PopLocalFrame(nullptr);
  }

  // A whole effect's switch: the stop is held in its first destroy (the face tracker's) when
  // the next effect, wanting every service, is prepared; the services the stop reaches after
  // the prepare are the new effect's too. The reverse: the prepare is held in its first create
  // when the stop comes; what it creates after the stop is stopped too.
  env_->PushLocalFrame(64);
  auto every = std::make_shared<manifest::Manifest>();
  for (const SwitchedKind& kind : kSwitchedKinds) kind.wants(*every);
  host_->prepareServices(every);
  meet(
      kSwitchedKinds[0].destroy, [&] { host_->stopEffect(); },
      [&] { host_->prepareServices(every); });
  for (const SwitchedKind& kind : kSwitchedKinds) {
    EXPECT_TRUE(kind.held(*host_)) << kind.name << " missing after the switch";
  }
  sendFrame(*host_, env_);
  host_->stopEffect();
  meet(
      kSwitchedKinds[0].create, [&] { host_->prepareServices(every); },
      [&] { host_->stopEffect(); });
  for (const SwitchedKind& kind : kSwitchedKinds) {
    EXPECT_FALSE(kind.held(*host_)) << kind.name << " still held after the stop";
  }
  sendFrame(*host_, env_);
  env_->PopLocalFrame(nullptr);
}

// An app that keeps one provider for its two hosts: the second host's create and its stop leave
// the first one's consumer reachable; the app's release of the provider on another thread,
// during a use of the consumer the first host handed out, returns at once, and the consumer
// lives until that use ends; the next prepare of each host makes a live one.
TEST_F(PeerRaceTest, AProviderTwoHostsShareIsReleasedWithoutWaitingForAUseOfEither) {
  struct Kind {
    const char* name;
    void (*wants)(manifest::Manifest&);
    const char* field;
    const char* type;
    std::shared_ptr<void> (*consumer)(EffectServiceHostMain&);
    const jni::HybridPeer* (*peer)(const std::shared_ptr<void>&);
  };
  const Kind kinds[] = {
      {"face tracker", [](manifest::Manifest& m) { m.faceTracking = true; }, "faceTracker",
       kHeldKinds[0].type,
       [](EffectServiceHostMain& h) -> std::shared_ptr<void> {
         return std::dynamic_pointer_cast<dataprovider::android::FaceTrackerDataProviderAndroid>(
             h.getFaceTrackingProviderAndroid());
       },
       [](const std::shared_ptr<void>& c) -> const jni::HybridPeer* {
         return static_cast<dataprovider::android::FaceTrackerDataProviderAndroid*>(c.get());
       }},
      {"optical flow", [](manifest::Manifest& m) { m.opticalFlow = true; }, "opticalFlow",
       kHeldKinds[1].type,
       [](EffectServiceHostMain& h) -> std::shared_ptr<void> {
         return std::dynamic_pointer_cast<dataprovider::android::OpticalFlowProviderAndroid>(
             h.getOpticalFlowDataProviderAndroid());
       },
       [](const std::shared_ptr<void>& c) -> const jni::HybridPeer* {
         return static_cast<dataprovider::android::OpticalFlowProviderAndroid*>(c.get());
       }},
      {"segmentation", [](manifest::Manifest& m) { m.segmentation = true; }, "segmentation",
       kHeldKinds[2].type,
       [](EffectServiceHostMain& h) -> std::shared_ptr<void> {
         return std::dynamic_pointer_cast<dataprovider::android::SegmentationDataProviderAndroid>(
             h.getSegmentationDataProviderAndroid());
       },
       [](const std::shared_ptr<void>& c) -> const jni::HybridPeer* {
         return static_cast<dataprovider::android::SegmentationDataProviderAndroid*>(c.get());
       }},
  };
  jni::local_ref<jni::JClass> hostType = jni::getObjectClass(javaHost_);
  for (const Kind& kind : kinds) {
    for (const bool otherStops : {false, true}) {
      SCOPED_TRACE(std::string(kind.name) + (otherStops ? ", the other host stopped" : ""));
      env_->PushLocalFrame(64);
      jobject otherJava = env_->NewObject(hostType.get(), hostType->getMethod("<init>", "()V"));
      ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
      std::shared_ptr<EffectServiceHostMain> other =
          jni::keepPeer<EffectServiceHostMain>(jni::alias_ref<jni::JObject>(otherJava));
      auto manifest = std::make_shared<manifest::Manifest>();
      kind.wants(*manifest);
      host_->prepareServices(manifest);
      env_->SetObjectField(otherJava,
                           hostType->getField("sharesWith",
                                              "Lcom/velkor/lensway/rivozorevoder/arengineservices/"
                                              "effectservicehostmain/EffectServiceHostMain;"),
                           javaHost_.get());
      other->prepareServices(manifest);
      if (otherStops) other->stopEffect();
      jni::local_ref<jni::JObject> shared = hostField(kind.field, kind.type);
      ASSERT_TRUE(shared);
      jobject sharedGlobal = env_->NewGlobalRef(shared.get());
      shared.reset();

      {
        // A use of the first host's consumer is under way, its handle in hand.
        std::shared_ptr<void> inUse = kind.consumer(*host_);
        ASSERT_NE(inUse, nullptr);
        runBounded([&](JNIEnv* env) {
          env->CallVoidMethod(
              sharedGlobal, env->GetMethodID(env->GetObjectClass(sharedGlobal), "release", "()V"));
          EXPECT_EQ(testsupport::Jvm::takeException(env), "");
        });
        EXPECT_TRUE(jni::isReleased(*kind.peer(inUse)));
        EXPECT_EQ(kind.consumer(*host_), nullptr) << "a released peer handed out again";
        sendFrame(*host_, env_);
      }
      sendFrame(*host_, env_);
      sendFrame(*other, env_);
      // The next prepare of either host counts the released provider as not held, asks Java
      // again and hands out the live one Java answers.
      host_->prepareServices(manifest);
      other->prepareServices(manifest);
      for (EffectServiceHostMain* preparing : {host_.get(), other.get()}) {
        const std::shared_ptr<void> again = kind.consumer(*preparing);
        ASSERT_NE(again, nullptr) << "a prepare after the release made no provider";
        EXPECT_FALSE(jni::isReleased(*kind.peer(again)));
      }
      host_->stopEffect();
      other->stopEffect();
      other.reset();
      env_->CallVoidMethod(otherJava, hostType->getMethod("release", "()V"));
      ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
      env_->DeleteGlobalRef(sharedGlobal);
      env_->PopLocalFrame(nullptr);
    }
  }
}

// Prepare, stop, frames and the app's own early releases loop on four threads with no pause:
// nothing crashes, hangs or raises a JNI warning, and once they end a prepare holds live peers.
TEST_F(PeerRaceTest, PrepareStopFramesAndReleasesOnFourThreadsLeaveOnlyLivePeers) {
  setHostFlag("releaseOnDestroy", true);
  auto manifest = tracking(true, true, true);
  manifest->touch = true;
  manifest->deviceMotion = true;
  jobject javaHost = env_->NewGlobalRef(javaHost_.get());
  const jmethodID releaseCurrent =
      jni::getObjectClass(javaHost_)->getMethod("releaseCurrent", "()V");
  std::atomic<int> prepares{0};
  std::atomic<int> stops{0};
  std::atomic<int> frames{0};
  std::atomic<int> releases{0};
  {
    EngineThread preparer([&] {
      JNIEnv* env = jni::Environment::current();
      env->PushLocalFrame(64);
      try {
        host_->prepareServices(manifest);
      } catch (const std::exception& e) {
        // An object the app released between Java's answer and the peer lookup: the
        // documented error, the members as they were.
        EXPECT_NE(std::string(e.what()).find("java.lang.NullPointerException"), std::string::npos)
            << e.what();
      }
      EXPECT_EQ(testsupport::Jvm::takeException(env), "");
      env->PopLocalFrame(nullptr);
      ++prepares;
    });
    EngineThread stopper([&] {
      host_->stopEffect();
      ++stops;
    });
    EngineThread feeder([&] {
      sendFrame(*host_, jni::Environment::current());
      host_->getFaceTrackerDataProvider();
      if (std::shared_ptr<TouchServiceAndroid> touch = host_->getTouchServiceAndroid()) {
        touch->deliverHitTestResults();
      }
      ++frames;
    });
    // Under ThreadSanitizer the app's releases stay out: a peer made on one thread reaches the
    // releasing one through Java's own publication, which ThreadSanitizer cannot see.
#if !defined(__SANITIZE_THREAD__)
    EngineThread releaser([&] {
      JNIEnv* env = jni::Environment::current();
      env->CallVoidMethod(javaHost, releaseCurrent);
      EXPECT_EQ(testsupport::Jvm::takeException(env), "");
      ++releases;
    });
#else
    ++releases;
    (void)releaseCurrent;
#endif
    while (prepares.load() < kRounds || stops.load() < kRounds) {
      std::this_thread::yield();
    }
  }
  EXPECT_GT(frames.load(), 0);
  EXPECT_GT(releases.load(), 0);
  host_->stopEffect();
  host_->prepareServices(manifest);
  for (const HeldKind& kind : kHeldKinds) {
    SCOPED_TRACE(kind.name);
    jni::local_ref<jni::JObject> made = hostField(kind.field, kind.type);
    ASSERT_TRUE(made);
    EXPECT_TRUE(kind.alive(made.get()));
  }
  EXPECT_NE(host_->getTouchServiceAndroid(), nullptr);
  sendFrame(*host_, env_);
  host_->stopEffect();
  env_->DeleteGlobalRef(javaHost);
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
  // The stop came while the create was in Java: the create's end ran its destroy.
  EXPECT_EQ(host->getTouchService(), nullptr);
  host->prepareServices(manifest);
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
