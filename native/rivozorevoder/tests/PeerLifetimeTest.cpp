// Java and the engine through the real libfxbridge in a JVM: Java frees peers, hands back
// objects of foreign classes, drops the objects it made, throws from its methods; and the
// host's own creates and destroys with their guards.
#include "native/rivozorevoder/services/touch/TouchServiceAndroid.h"
#include "native/rivozorevoder/tests/PeerThreadsJvm.h"

namespace plimo::services::android::testing {
namespace {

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

// A tap handler that stops the effect from inside its answer: the host's destroy has Java free
// the touch peer while the peer delivers. The delivery ends there, answering no more and
// touching nothing of the freed peer; the next effect's touch service starts afresh.
TEST_F(PeerLifetimeTest, AHitTestAnswerThatStopsTheEffectEndsTheDelivery) {
  setHostFlag("releaseOnDestroy", true);
  auto manifest = std::make_shared<manifest::Manifest>();
  manifest->touch = true;
  host_->prepareServices(manifest);
  std::shared_ptr<TouchServiceAndroid> peer = host_->getTouchServiceAndroid();
  ASSERT_NE(peer, nullptr);
  jni::local_ref<jni::JObject> touch = hostField(
      "touch", "Lcom/velkor/lensway/rivozorevoder/services/touch/implementation/TouchServiceImpl;");
  jobject callback = env_->CallObjectMethod(
      javaHost_.get(), jni::getObjectClass(javaHost_)->getMethod(
                           "stopOnAnswer",
                           "()Lcom/velkor/lensway/rivozorevoder/services/touch/implementation/"
                           "TouchServiceImpl$HitTestCallback;"));
  ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
  jclass gestureType =
      env_->FindClass("com/velkor/lensway/rivozorevoder/services/touch/implementation/Gesture");
  jmethodID makeGesture = env_->GetMethodID(gestureType, "<init>", "(Ljava/lang/String;JFF)V");
  jmethodID enqueue =
      env_->GetMethodID(env_->GetObjectClass(touch.get()), "enqueueForHitTest",
                        "(Lcom/velkor/lensway/rivozorevoder/services/touch/implementation/Gesture;"
                        "Lcom/velkor/lensway/rivozorevoder/services/touch/implementation/"
                        "TouchServiceImpl$HitTestCallback;)V");
  for (jlong id : {1, 2, 3}) {
    jobject gesture =
        env_->NewObject(gestureType, makeGesture, env_->NewStringUTF("TAP"), id, 1.0f, 2.0f);
    env_->CallVoidMethod(touch.get(), enqueue, gesture, callback);
    ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
  }
  auto taken = peer->getTouchQueue()->takeTouches();
  ASSERT_TRUE(taken.has_value());
  ASSERT_EQ(taken->size(), 3u);
  for (const auto& t : *taken) t->markNotConsumed();

  runBounded([&](JNIEnv*) { peer->deliverHitTestResults(); });
  EXPECT_EQ(callString(javaHost_.get(), "tapAnswers"), "1:false");
  EXPECT_EQ(host_->getTouchServiceAndroid(), nullptr);
  EXPECT_EQ(host_->getTouchService(), nullptr);
  EXPECT_EQ(hostLog("destroyTouch"), "destroyTouchService");

  host_->prepareServices(manifest);
  EXPECT_NE(host_->getTouchServiceAndroid(), nullptr);
  EXPECT_EQ(hostLog("createTouch"), "createTouchService,createTouchService");
  host_->stopEffect();
  env_->DeleteLocalRef(gestureType);
}

// Java's create and destroy calling back into the host on their own thread find the service
// being changed and run no Java for it: the stop from inside the create leaves what the create
// made to nobody (the next stop tells Java), the one from inside the destroy finds nothing
// left. A create or destroy that throws leaves no service stuck in its change.
TEST_F(PeerLifetimeTest, JavaCreatesAndDestroysThatCallBackOrThrowLeaveNothingStuck) {
  auto manifest = std::make_shared<manifest::Manifest>();
  manifest->touch = true;
  setHostFlag("stopInsideCreate", true);
  runBounded([&](JNIEnv*) { host_->prepareServices(manifest); });
  // The stop came last, while the create was in Java: it found nothing to tell Java about, and
  // what Java made is handed to nobody until the next stop tells Java.
  EXPECT_EQ(host_->getTouchServiceAndroid(), nullptr);
  EXPECT_EQ(hostLog("destroyTouch"), "");
  host_->stopEffect();
  EXPECT_EQ(hostLog("destroyTouch"), "destroyTouchService");

  host_->prepareServices(manifest);
  EXPECT_NE(host_->getTouchServiceAndroid(), nullptr);
  setHostFlag("stopInsideDestroy", true);
  runBounded([&](JNIEnv*) { host_->stopEffect(); });
  EXPECT_EQ(host_->getTouchServiceAndroid(), nullptr);
  EXPECT_EQ(hostLog("destroyTouch"), "destroyTouchService,destroyTouchService");

  setHostAnswer(2);  // the create throws
  EXPECT_ANY_THROW(host_->prepareServices(manifest));
  EXPECT_EQ(testsupport::Jvm::takeException(env_), "");
  EXPECT_EQ(host_->getTouchService(), nullptr);
  setHostAnswer(0);
  host_->prepareServices(manifest);
  EXPECT_NE(host_->getTouchServiceAndroid(), nullptr);

  setHostFlag("throwOnTouchDestroy", true);
  EXPECT_ANY_THROW(host_->stopEffect());
  EXPECT_EQ(testsupport::Jvm::takeException(env_), "");
  setHostFlag("throwOnTouchDestroy", false);
  EXPECT_EQ(host_->getTouchService(), nullptr);
  host_->prepareServices(manifest);
  EXPECT_NE(host_->getTouchServiceAndroid(), nullptr);
  EXPECT_EQ(hostLog("createTouch"),
            "createTouchService,createTouchService,createTouchService,"
            "createTouchService,createTouchService");
  host_->stopEffect();
}

// The app frees a frame consumer's or the touch service's peer itself, before the host's
// destroy: the frames and getters that follow reach nothing, the destroy still tells Java, and
// the next prepare asks Java for a new object.
TEST_F(PeerLifetimeTest, APeerTheAppReleasesEarlyLeavesTheHostNoStalePointer) {
  struct Case {
    const char* name;
    void (*wants)(manifest::Manifest&);
    const char* create;
    const char* destroy;
  };
  const Case cases[] = {
      {"face tracker", [](manifest::Manifest& m) { m.faceTracking = true; },
       "createFaceTrackerDataProvider", "destroyFaceTrackerDataProvider"},
      {"optical flow", [](manifest::Manifest& m) { m.opticalFlow = true; },
       "createOpticalFlowProvider", "destroyOpticalFlowProvider"},
      {"segmentation", [](manifest::Manifest& m) { m.segmentation = true; },
       "createSegmentationDataProvider", "destroySegmentationDataProvider"},
      {"touch", [](manifest::Manifest& m) { m.touch = true; }, "createTouchService",
       "destroyTouchService"},
  };
  const jmethodID releaseCurrent =
      jni::getObjectClass(javaHost_)->getMethod("releaseCurrent", "()V");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_->PushLocalFrame(64);
    auto manifest = std::make_shared<manifest::Manifest>();
    c.wants(*manifest);
    host_->prepareServices(manifest);
    env_->CallVoidMethod(javaHost_.get(), releaseCurrent);
    ASSERT_EQ(testsupport::Jvm::takeException(env_), "");

    host_->setupImageSourceFacet({64, 48, 64, 1, 32, 1, 32, 1, 90, true});
    host_->updateFrame(bytes(std::vector<uint8_t>(64 * 48 * 3 / 2, 7)), 1);
    EXPECT_EQ(host_->getFaceTrackerDataProvider(), nullptr);
    EXPECT_EQ(host_->getTouchServiceAndroid(), nullptr);
    host_->prepareServices(manifest);
    EXPECT_EQ(hostLog(c.create), std::string(c.create) + "," + c.create);
    host_->setupImageSourceFacet({64, 48, 64, 1, 32, 1, 32, 1, 0, false});
    host_->stopEffect();
    EXPECT_EQ(hostLog(c.destroy), c.destroy);
    env_->PopLocalFrame(nullptr);
  }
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

// A display method that throws: the Java exception reaches the engine as its error, and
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
