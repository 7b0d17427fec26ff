// The host and its peers released by Java, on another thread or from inside a callback, while
// native calls run on them through the real JVM: camera frames, hit-test deliveries, the
// host's own stop, and an app that switches effects the ordinary Android way. Also run under
// ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/renderer/texture/VideoDataProvider.h"
#include "native/rivozorevoder/services/touch/TouchServiceAndroid.h"
#include "native/rivozorevoder/tests/PeerThreadsJvm.h"
#include "testing/jvm/GlobalReferences.h"

namespace plimo::services::android::testing {
namespace {

constexpr const char* kOrdinaryHost = "com/velkor/lensway/rivozorevoder/testing/OrdinaryHost";
constexpr const char* kGesture =
    "com/velkor/lensway/rivozorevoder/services/touch/implementation/Gesture";
constexpr const char* kTouchImpl =
    "Lcom/velkor/lensway/rivozorevoder/services/touch/implementation/TouchServiceImpl;";
// How long a loop that must not hang may run before the test gives up on the process.
constexpr std::chrono::seconds kLoopHangBound{120};
#if defined(__SANITIZE_THREAD__)
constexpr int kReleaseRounds = 100;
constexpr int kSwitches = 2000;
constexpr int kPostedReleases = 10;
#else
constexpr int kReleaseRounds = 400;
constexpr int kSwitches = 10000;
constexpr int kPostedReleases = 40;
#endif
// Effect switches made before the global references are first counted, and after.
constexpr int kWarmSwitches = 50;
constexpr int kCountedSwitches = 1000;
// What the VM may hold besides after the counted switches (its own references, made as it goes).
constexpr long kGlobalReferenceSlack = 16;
// Effect switches each host of the posted-release test makes before its release is posted.
constexpr int kSwitchesBeforeRelease = 20;

// Ends the process when `done` is not set within the bound: a deadlock cannot be undone, and
// the test fails by its name rather than hanging the run.
class HangWatch {
 public:
  explicit HangWatch(const char* what, std::chrono::seconds bound = kLoopHangBound)
      : thread_([this, what, bound] {
          const auto deadline = std::chrono::steady_clock::now() + bound;
          while (!done_) {
            if (std::chrono::steady_clock::now() > deadline) {
              ADD_FAILURE() << what << " hung";
              std::_Exit(EXIT_FAILURE);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~HangWatch() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// How long the soak of releases runs: a few seconds by default, HOST_RELEASE_SOAK_SECONDS when
// set (60 for the full soak).
std::chrono::seconds soakDuration() {
  const char* text = std::getenv("HOST_RELEASE_SOAK_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 3);
}

// The test's native of OrdinaryHost: a prepare of the native host, as an app's own native
// "apply effect" would call it.
void prepareNative(JNIEnv* env, jobject self, jboolean faces, jboolean segmentation,
                   jboolean touch) {
  jni::withPeer<EffectServiceHostMain>(env, self, [&](EffectServiceHostMain& host) {
    auto manifest = std::make_shared<manifest::Manifest>();
    manifest->faceTracking = faces != JNI_FALSE;
    manifest->segmentation = segmentation != JNI_FALSE;
    manifest->touch = touch != JNI_FALSE;
    host.prepareServices(manifest);
  });
}

// OrdinaryHost's class, its prepareNative bound to the test's native while this lives.
class OrdinaryHostClass {
 public:
  explicit OrdinaryHostClass(JNIEnv* env) : env_(env), type_(env->FindClass(kOrdinaryHost)) {
    const JNINativeMethod prepare{const_cast<char*>("prepareNative"), const_cast<char*>("(ZZZ)V"),
                                  reinterpret_cast<void*>(&prepareNative)};
    bound_ = type_ != nullptr && env->RegisterNatives(type_, &prepare, 1) == JNI_OK;
  }
  ~OrdinaryHostClass() {
    if (bound_) env_->UnregisterNatives(type_);
    env_->DeleteLocalRef(type_);
  }
  OrdinaryHostClass(const OrdinaryHostClass&) = delete;
  OrdinaryHostClass& operator=(const OrdinaryHostClass&) = delete;

  bool bound() const { return bound_; }
  jclass get() const { return type_; }
  jmethodID method(const char* name, const char* descriptor) const {
    return env_->GetMethodID(type_, name, descriptor);
  }

 private:
  JNIEnv* env_;
  jclass type_;
  bool bound_ = false;
};

class HostReleaseRaceTest : public PeerLifetimeTest {
 protected:
  static void callVoid(JNIEnv* env, jobject object, const char* name) {
    jclass type = env->GetObjectClass(object);
    env->CallVoidMethod(object, env->GetMethodID(type, name, "()V"));
    env->DeleteLocalRef(type);
    if (env->ExceptionCheck()) ADD_FAILURE() << testsupport::Jvm::takeException(env);
  }
  static std::string tryArrayFrame(JNIEnv* env, jobject host, jbyteArray frame) {
    jclass type = env->GetObjectClass(host);
    auto text = static_cast<jstring>(env->CallObjectMethod(
        host, env->GetMethodID(type, "tryArrayFrame", "([BJ)Ljava/lang/String;"), frame, jlong{1}));
    env->DeleteLocalRef(type);
    if (env->ExceptionCheck() || text == nullptr) return testsupport::Jvm::takeException(env);
    const char* chars = env->GetStringUTFChars(text, nullptr);
    std::string copy = chars;
    env->ReleaseStringUTFChars(text, chars);
    return copy;
  }
  // Enqueues `count` taps with the ids from `first` on the Java touch service, every one
  // answered through `callback`, and marks them handled as the engine would.
  // What a call from Java left: "" when it returned, else the text of what it threw.
  static bool endedOrFoundNoPeer(const std::string& thrown) {
    return thrown.empty() || thrown.find("java.lang.NullPointerException") != std::string::npos;
  }
  void enqueueTaps(jobject touch, jobject callback, jlong first, int count) {
    jclass gestureType = env_->FindClass(kGesture);
    jmethodID make = env_->GetMethodID(gestureType, "<init>", "(Ljava/lang/String;JFF)V");
    jmethodID enqueue = env_->GetMethodID(
        env_->GetObjectClass(touch), "enqueueForHitTest",
        "(Lcom/velkor/lensway/rivozorevoder/services/touch/implementation/Gesture;"
        "Lcom/velkor/lensway/rivozorevoder/services/touch/implementation/"
        "TouchServiceImpl$HitTestCallback;)V");
    jstring tap = env_->NewStringUTF("TAP");
    for (jlong id = first; id < first + count; ++id) {
      jobject gesture = env_->NewObject(gestureType, make, tap, id, 1.0f, 2.0f);
      env_->CallVoidMethod(touch, enqueue, gesture, callback);
      ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
      env_->DeleteLocalRef(gesture);
    }
    env_->DeleteLocalRef(tap);
    env_->DeleteLocalRef(gestureType);
  }
};

// Camera threads send frames to a host whose consumers are made, while this thread has Java
// release the host: each frame either ran on the live host or found none.
TEST_F(HostReleaseRaceTest, CameraFramesRacingJavaReleasingTheHostReachNoFreedHost) {
  constexpr int kCameras = 4;
  HangWatch watch("the frames racing the host's release");
  for (int round = 0; round < kReleaseRounds; ++round) {
    env_->PushLocalFrame(32);
    jobject javaHost = env_->NewGlobalRef(
        newObject("com/velkor/lensway/rivozorevoder/arengineservices/effectservicehostmain/"
                  "EffectServiceHostMain"));
    {
      auto host = jni::keepPeer<EffectServiceHostMain>(jni::alias_ref<jni::JObject>(javaHost));
      auto manifest = std::make_shared<manifest::Manifest>();
      manifest->segmentation = true;
      manifest->opticalFlow = true;
      host->prepareServices(manifest);
    }  // Java's release alone frees it now
    std::atomic<int> frames{0};
    std::vector<std::unique_ptr<EngineThread>> cameras;
    for (int camera = 0; camera < kCameras; ++camera) {
      cameras.push_back(std::make_unique<EngineThread>([&](JNIEnv* env) {
        jbyteArray frame = env->NewByteArray(16 * 8 * 3 / 2);
        const std::string thrown = tryArrayFrame(env, javaHost, frame);
        if (!thrown.empty()) {
          EXPECT_NE(thrown.find("NullPointerException"), std::string::npos) << thrown;
          return false;
        }
        ++frames;
        return true;
      }));
    }
    while (frames.load() < kCameras + round % 3) std::this_thread::yield();
    callVoid(env_, javaHost, "release");
    ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
    cameras.clear();
    env_->DeleteGlobalRef(javaHost);
    env_->PopLocalFrame(nullptr);
  }
}

// Java releases the host from inside the touch service's create and destroy, reached through
// natives on the host: the rest of the prepare and of the stop runs on the host those natives
// keep, and the host goes when they end.
TEST_F(HostReleaseRaceTest, JavaReleasingTheHostInsideACreateOrDestroyLeavesNothingOnAFreedHost) {
  OrdinaryHostClass type(env_);
  ASSERT_TRUE(type.bound());
  for (const bool inDestroy : {false, true}) {
    SCOPED_TRACE(inDestroy ? "inside the destroy" : "inside the create");
    env_->PushLocalFrame(32);
    jobject javaHost = env_->NewGlobalRef(newObject(kOrdinaryHost));
    jmethodID apply = type.method("applyEffect", "(ZZZ)V");
    if (inDestroy) {
      env_->CallVoidMethod(javaHost, apply, JNI_TRUE, JNI_TRUE, JNI_TRUE);
      ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
      setBoolean(javaHost, "releaseHostInsideDestroy", true);
      // The stop hands the providers' releases to the preparing thread: this one, after it.
      EngineThread preparing([&](JNIEnv* env) {
        callVoid(env, javaHost, "runHandedReleases");
        return true;
      });
      callVoid(env_, javaHost, "stopEffect");
      preparing.stop();
      callVoid(env_, javaHost, "runHandedReleases");
    } else {
      setBoolean(javaHost, "releaseHostInsideCreate", true);
      env_->CallVoidMethod(javaHost, apply, JNI_TRUE, JNI_TRUE, JNI_TRUE);
    }
    EXPECT_EQ(testsupport::Jvm::takeException(env_), "");
    // Released: its natives now find no host.
    jbyteArray frame = env_->NewByteArray(4);
    EXPECT_NE(tryArrayFrame(env_, javaHost, frame).find("NullPointerException"), std::string::npos);
    env_->DeleteGlobalRef(javaHost);
    env_->PopLocalFrame(nullptr);
  }
}

// Two frame threads deliver the hit-test answers of the same taps at once: each tap is
// answered once.
TEST_F(HostReleaseRaceTest, TwoThreadsDeliveringHitTestsAnswerEachTapOnce) {
  constexpr int kTaps = 2000;
  auto manifest = std::make_shared<manifest::Manifest>();
  manifest->touch = true;
  host_->prepareServices(manifest);
  jni::local_ref<jni::JObject> touch = hostField("touch", kTouchImpl);
  ASSERT_TRUE(touch);
  jobject callback =
      env_->NewGlobalRef(newObject("com/velkor/lensway/rivozorevoder/testing/"
                                   "CountingCallback"));
  HangWatch watch("the deliveries");
  for (int round = 0; round < 5; ++round) {
    enqueueTaps(touch.get(), callback, jlong{round} * kTaps, kTaps);
    auto taken = host_->getTouchService()->takeTouches();
    ASSERT_TRUE(taken.has_value());
    for (const auto& t : *taken) t->markNotConsumed();
    std::atomic<int> ready{0};
    std::atomic<int> finished{0};
    auto deliver = [&](JNIEnv*) {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      auto peer = host_->getTouchServiceAndroid();
      if (peer) peer->deliverHitTestResults();
      ++finished;
      return false;
    };
    EngineThread first(deliver);
    EngineThread second(deliver);
    while (finished.load() < 2) std::this_thread::yield();
    first.stop();
    second.stop();
  }
  jclass type = env_->GetObjectClass(callback);
  jmethodID answered = env_->GetMethodID(type, "answered", "()I");
  jmethodID answeredTwice = env_->GetMethodID(type, "answeredTwice", "()I");
  EXPECT_EQ(env_->CallIntMethod(callback, answered), 5 * kTaps);
  ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
  EXPECT_EQ(env_->CallIntMethod(callback, answeredTwice), 0);
  ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
  env_->DeleteLocalRef(type);
  env_->DeleteGlobalRef(callback);
}

// A frame loop delivers the taps through the host's touch getter while another thread prepares
// and stops, Java freeing the touch peer at each stop: no delivery reaches a freed peer. After
// each delivery the frame goes on with what the getter handed out (its queue), as an
// embedder's frame does.
TEST_F(HostReleaseRaceTest, TapsDeliveredThroughTheGetterWhilePrepareAndStopRun) {
  setBoolean(javaHost_.get(), "releaseOnDestroy", true);
  auto manifest = std::make_shared<manifest::Manifest>();
  manifest->touch = true;
  std::atomic<int> deliveries{0};
  HangWatch watch("the deliveries racing prepare and stop");
  EngineThread frames([&](JNIEnv*) {
    auto peer = host_->getTouchServiceAndroid();
    if (peer) {
      peer->deliverHitTestResults();
      std::this_thread::yield();
      EXPECT_NE(peer->getTouchQueue(), nullptr);
    }
    ++deliveries;
    return true;
  });
  for (int round = 0; round < kReleaseRounds * 5; ++round) {
    host_->prepareServices(manifest);
    const int seen = deliveries.load();
    while (deliveries.load() == seen) std::this_thread::yield();
    host_->stopEffect();
  }
  frames.stop();
  EXPECT_GT(deliveries.load(), 0);
}

// The Java side's faults met by the soak, each set on the fake host before a round: its touch
// service's create or destroy blocks for a second, throws, calls back into the host or releases
// it.
struct JavaFault {
  const char* name;
  const char* flag;  // a boolean field of the fake host, or an int field of milliseconds
  bool milliseconds;
};
const JavaFault kJavaFaults[] = {
    {"no fault", nullptr, false},
    {"a create that blocks for a second", "blockTouchCreateMillis", true},
    {"a destroy that blocks for a second", "blockTouchDestroyMillis", true},
    {"a destroy that throws", "throwOnTouchDestroy", false},
    {"a create that calls back into the host", "stopInsideCreate", false},
    {"a destroy that calls back into the host", "stopInsideDestroy", false},
    {"a create that releases the host", "releaseHostInsideCreate", false},
    {"a destroy that releases the host", "releaseHostInsideDestroy", false},
};

// The host and its providers released from four threads (Java's release of the host, the app
// freeing its providers, the playback item and the video service let go) while a thread
// switches effects, a camera thread sends frames, a frame loop delivers taps and the video
// player reports frames and errors; each round meets one of the Java faults. Nothing crashes
// or hangs, and every Java object the hosts held is collectable afterwards: no global
// reference is left behind.
TEST_F(HostReleaseRaceTest, HostAndProvidersReleasedFromFourThreadsWhileFramesTapsAndVideoRun) {
  const std::chrono::seconds duration = soakDuration();
  HangWatch watch("the soak of releases", duration + kLoopHangBound);
  jclass reachability = env_->FindClass("com/velkor/lensway/rivozorevoder/testing/Reachability");
  const jmethodID watchObject = env_->GetStaticMethodID(
      reachability, "watch", "(Ljava/lang/Object;)Ljava/lang/ref/WeakReference;");
  const jmethodID collected =
      env_->GetStaticMethodID(reachability, "collected", "(Ljava/lang/ref/WeakReference;)Z");
  // Each watch (a global reference to a java.lang.ref.WeakReference) with what it watches.
  std::vector<std::pair<std::string, jobject>> watched;
  std::string round;
  auto watchObjectNow = [&](jobject object, const char* what) {
    jobject weak = env_->CallStaticObjectMethod(reachability, watchObject, object);
    EXPECT_EQ(testsupport::Jvm::takeException(env_), "");
    watched.emplace_back(std::string(what) + " of " + round, env_->NewGlobalRef(weak));
    env_->DeleteLocalRef(weak);
  };
  auto watchField = [&](jobject object, const char* name, const char* type) {
    jclass objectType = env_->GetObjectClass(object);
    jobject value = env_->GetObjectField(object, env_->GetFieldID(objectType, name, type));
    env_->DeleteLocalRef(objectType);
    if (value == nullptr) return;
    watchObjectNow(value, name);
    env_->DeleteLocalRef(value);
  };
  const char* kHostClass =
      "com/velkor/lensway/rivozorevoder/arengineservices/effectservicehostmain/"
      "EffectServiceHostMain";
  auto manifest = std::make_shared<manifest::Manifest>();
  manifest->faceTracking = true;
  manifest->segmentation = true;
  manifest->opticalFlow = true;
  manifest->touch = true;
  int rounds = 0;
  const auto end = std::chrono::steady_clock::now() + duration;
  while (rounds < static_cast<int>(std::size(kJavaFaults)) ||
         std::chrono::steady_clock::now() < end) {
    const JavaFault& fault = kJavaFaults[rounds % std::size(kJavaFaults)];
    SCOPED_TRACE(fault.name);
    round = "round " + std::to_string(rounds) + " (" + fault.name + ")";
    env_->PushLocalFrame(64);
    jobject javaHost = env_->NewGlobalRef(newObject(kHostClass));
    setBoolean(javaHost, "releaseOnDestroy", true);
    jobject javaTouch = nullptr;
    jobject javaVideo = nullptr;
    jobject javaItem = nullptr;
    std::shared_ptr<services::IVideoDataService::IPlaybackItem> item;
    {
      auto host = jni::keepPeer<EffectServiceHostMain>(jni::alias_ref<jni::JObject>(javaHost));
      host->prepareServices(manifest);
      host->createVideoService();
      item = host->getVideoService()->getPlaybackItem("clip");
    }
    auto global = [&](jobject object, const char* name, const char* type) -> jobject {
      jclass objectType = env_->GetObjectClass(object);
      jobject value = env_->GetObjectField(object, env_->GetFieldID(objectType, name, type));
      env_->DeleteLocalRef(objectType);
      return value == nullptr ? nullptr : env_->NewGlobalRef(value);
    };
    javaTouch = global(javaHost, "touch", kTouchImpl);
    javaVideo = global(javaHost, "video",
                       "Lcom/velkor/lensway/rivozorevoder/services/video/implementation/"
                       "VideoServiceImpl;");
    ASSERT_NE(javaTouch, nullptr);
    ASSERT_NE(javaVideo, nullptr);
    javaItem = global(javaVideo, "last",
                      "Lcom/velkor/lensway/rivozorevoder/services/video/implementation/"
                      "PlaybackItem;");
    ASSERT_NE(javaItem, nullptr);
    if (fault.flag != nullptr) {
      jclass type = env_->GetObjectClass(javaHost);
      if (fault.milliseconds) {
        env_->SetIntField(javaHost, env_->GetFieldID(type, fault.flag, "I"), 1000);
      } else {
        env_->SetBooleanField(javaHost, env_->GetFieldID(type, fault.flag, "Z"), JNI_TRUE);
      }
      env_->DeleteLocalRef(type);
    }
    jobject callback =
        env_->NewGlobalRef(newObject("com/velkor/lensway/rivozorevoder/testing/"
                                     "CountingCallback"));

    // Each worker counts its passes; the releasers wait for some before they let go.
    std::atomic<int> passes{0};
    // A native's NullPointerException once its peer is gone is expected; anything else fails.
    auto expectGoneAtMost = [](JNIEnv* env) {
      const std::string thrown = testsupport::Jvm::takeException(env);
      if (!thrown.empty()) {
        EXPECT_NE(thrown.find("NullPointerException"), std::string::npos) << thrown;
      }
    };
    EngineThread switcher([&](JNIEnv* env) {
      try {
        auto host = jni::keepPeer<EffectServiceHostMain>(jni::alias_ref<jni::JObject>(javaHost));
        host->stopEffect();
        host->prepareServices(manifest);
      } catch (const std::exception&) {
        // The host released, or a fault of Java's create or destroy.
      }
      testsupport::Jvm::takeException(env);
      ++passes;
      return true;
    });
    EngineThread camera([&](JNIEnv* env) {
      jbyteArray frame = env->NewByteArray(16 * 8 * 3 / 2);
      const std::string thrown = tryArrayFrame(env, javaHost, frame);
      if (!thrown.empty()) {
        EXPECT_NE(thrown.find("NullPointerException"), std::string::npos) << thrown;
      }
      ++passes;
      return true;
    });
    jclass localGesture = env_->FindClass(kGesture);
    auto gestureType = static_cast<jclass>(env_->NewGlobalRef(localGesture));
    env_->DeleteLocalRef(localGesture);
    const jmethodID makeGesture =
        env_->GetMethodID(gestureType, "<init>", "(Ljava/lang/String;JFF)V");
    const jmethodID enqueue = env_->GetMethodID(
        env_->GetObjectClass(javaTouch), "enqueueForHitTest",
        "(Lcom/velkor/lensway/rivozorevoder/services/touch/implementation/Gesture;"
        "Lcom/velkor/lensway/rivozorevoder/services/touch/implementation/"
        "TouchServiceImpl$HitTestCallback;)V");
    std::atomic<jlong> nextTap{0};
    EngineThread taps([&](JNIEnv* env) {
      jstring tap = env->NewStringUTF("TAP");
      jobject gesture = env->NewObject(gestureType, makeGesture, tap, nextTap++, 1.0f, 2.0f);
      env->CallVoidMethod(javaTouch, enqueue, gesture, callback);
      expectGoneAtMost(env);
      try {
        auto host = jni::keepPeer<EffectServiceHostMain>(jni::alias_ref<jni::JObject>(javaHost));
        if (auto queue = host->getTouchService()) {
          if (auto taken = queue->takeTouches()) {
            for (const auto& t : *taken) t->markNotConsumed();
          }
        }
        if (auto touch = host->getTouchServiceAndroid()) touch->deliverHitTestResults();
      } catch (const std::exception&) {
        // The host released.
      }
      expectGoneAtMost(env);
      ++passes;
      return true;
    });
    jclass itemType = env_->GetObjectClass(javaItem);
    const jmethodID videoFrame = env_->GetMethodID(itemType, "newVideoDataAvailable", "(II[FJ)V");
    const jmethodID videoError = env_->GetMethodID(itemType, "videoError", "()V");
    EngineThread player([&](JNIEnv* env) {
      jfloatArray matrix = env->NewFloatArray(16);
      env->CallVoidMethod(javaItem, videoFrame, jint{7}, jint{0x8D65}, matrix, jlong{1000});
      expectGoneAtMost(env);
      env->CallVoidMethod(javaItem, videoError);
      expectGoneAtMost(env);
      ++passes;
      return true;
    });
    // Four releasers, each after its own number of passes of the others.
    struct Release {
      jobject object;
      const char* method;
      int after;
    };
    const Release releases[] = {{javaHost, "release", 4 + rounds % 5},
                                {javaHost, "releaseCurrent", 2 + rounds % 7},
                                {javaItem, "release", 3 + rounds % 3},
                                {javaVideo, "release", 1 + rounds % 4}};
    std::atomic<int> released{0};
    std::vector<std::unique_ptr<EngineThread>> releasers;
    for (const Release& r : releases) {
      releasers.push_back(std::make_unique<EngineThread>([&, r](JNIEnv* env) {
        while (passes.load() < r.after) std::this_thread::yield();
        callVoid(env, r.object, r.method);
        ++released;
        return false;
      }));
    }
    while (released.load() < static_cast<int>(std::size(releases))) std::this_thread::yield();
    // The workers go on over what is left until each has passed again.
    const int seen = passes.load();
    while (passes.load() < seen + 8) std::this_thread::yield();
    releasers.clear();
    switcher.stop();
    camera.stop();
    taps.stop();
    player.stop();
    item.reset();

    watchField(javaHost, "faceTracker",
               "Lcom/velkor/lensway/rivozorevoder/dataproviders/facetracker/implementation/"
               "FaceTrackerDataProviderImpl;");
    watchField(javaHost, "segmentation",
               "Lcom/velkor/lensway/rivozorevoder/dataproviders/segmentation/implementation/"
               "SegmentationDataProviderImpl;");
    watchField(javaHost, "opticalFlow",
               "Lcom/velkor/lensway/rivozorevoder/dataproviders/opticalflow/implementation/"
               "OpticalFlowProviderImpl;");
    const std::pair<jobject, const char*> held[] = {{javaHost, "the host"},
                                                    {javaTouch, "the touch service"},
                                                    {javaVideo, "the video service"},
                                                    {javaItem, "the playback item"},
                                                    {callback, "the tap callback"}};
    for (const auto& [object, what] : held) {
      watchObjectNow(object, what);
      if (object != javaHost) env_->DeleteGlobalRef(object);
    }
    env_->DeleteGlobalRef(javaHost);
    env_->DeleteLocalRef(itemType);
    env_->DeleteGlobalRef(gestureType);
    env_->PopLocalFrame(nullptr);
    ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
    ++rounds;
  }
  // A peer whose Java object was collected lets go of what it held when the cleaner has run:
  // each watch gets several turns of collections.
  constexpr int kCollectionTurns = 20;
  for (const auto& [what, weak] : watched) {
    bool gone = false;
    for (int turn = 0; turn < kCollectionTurns && !gone; ++turn) {
      gone = env_->CallStaticBooleanMethod(reachability, collected, weak) == JNI_TRUE;
      ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
    }
    EXPECT_TRUE(gone) << what << " is still held after " << rounds << " rounds";
    env_->DeleteGlobalRef(weak);
  }
  env_->DeleteLocalRef(reachability);
}

// An app written the ordinary Android way switches effects against a camera thread: its
// synchronized "apply effect" prepares, its GL thread stops the effect, whose destroys hand the
// providers' releases to the preparing thread and wait for them. Nothing waits on the host's
// side, so it never hangs.
TEST_F(HostReleaseRaceTest, AnOrdinaryAndroidHostSwitchesEffectsAgainstACameraThread) {
  OrdinaryHostClass type(env_);
  ASSERT_TRUE(type.bound());
  jobject javaHost = env_->NewGlobalRef(newObject(kOrdinaryHost));
  const jmethodID apply = type.method("applyEffect", "(ZZZ)V");
  const jmethodID handed = type.method("runHandedReleases", "()V");
  const jmethodID stop = type.method("stopEffect", "()V");
  std::atomic<int> switches{0};
  std::atomic<bool> stopping{true};
  {
    HangWatch watch("switching effects");
    EngineThread camera([&](JNIEnv* env) {
      jbyteArray frame = env->NewByteArray(16 * 8 * 3 / 2);
      EXPECT_EQ(tryArrayFrame(env, javaHost, frame), "");
      return true;
    });
    EngineThread gl([&](JNIEnv* env) {
      env->CallVoidMethod(javaHost, stop);
      EXPECT_EQ(testsupport::Jvm::takeException(env), "");
      return stopping.load();
    });
    EngineThread preparing([&](JNIEnv* env) {
      const int round = switches.load();
      if (round < kSwitches) {
        const bool faces = round % 2 == 0;
        env->CallVoidMethod(javaHost, apply, faces, !faces, JNI_TRUE);
        EXPECT_EQ(testsupport::Jvm::takeException(env), "");
        ++switches;
      }
      env->CallVoidMethod(javaHost, handed);
      EXPECT_EQ(testsupport::Jvm::takeException(env), "");
      return true;
    });
    while (switches.load() < kSwitches) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stopping = false;
    gl.stop();
    preparing.stop();
    camera.stop();
  }
  EXPECT_EQ(switches.load(), kSwitches);
  env_->CallVoidMethod(javaHost, handed);
  ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
  callVoid(env_, javaHost, "release");
  EXPECT_EQ(testsupport::Jvm::takeException(env_), "");
  env_->DeleteGlobalRef(javaHost);
}

// The app posts its teardown to its Handler while the preparing thread switches effects, the GL
// thread stops them and camera frames come, every entry synchronized the ordinary way: the
// release never waits for a native call, each call after it raises NullPointerException into
// Java, and the next host starts at once.
TEST_F(HostReleaseRaceTest, AnOrdinaryHostReleasedThroughItsHandlerWhileItSwitchesEffects) {
  OrdinaryHostClass type(env_);
  ASSERT_TRUE(type.bound());
  const jmethodID apply = type.method("applyEffect", "(ZZZ)V");
  const jmethodID handed = type.method("runHandedReleases", "()V");
  const jmethodID stop = type.method("stopEffect", "()V");
  const jmethodID post = type.method("postRelease", "()Ljava/util/concurrent/Future;");
  const jmethodID await =
      env_->GetStaticMethodID(type.get(), "awaitRelease", "(Ljava/util/concurrent/Future;)V");
  int appliesAfterRelease = 0;
  for (int round = 0; round < kPostedReleases; ++round) {
    SCOPED_TRACE(round);
    jobject javaHost = env_->NewGlobalRef(newObject(kOrdinaryHost));
    std::atomic<int> switches{0};
    std::atomic<bool> released{false};
    std::atomic<int> noPeerAfterRelease{0};
    {
      HangWatch watch("a posted release meeting effect switches");
      EngineThread camera([&](JNIEnv* env) {
        jbyteArray frame = env->NewByteArray(16 * 8 * 3 / 2);
        const std::string thrown = tryArrayFrame(env, javaHost, frame);
        EXPECT_TRUE(endedOrFoundNoPeer(thrown)) << thrown;
        return true;
      });
      EngineThread gl([&](JNIEnv* env) {
        env->CallVoidMethod(javaHost, stop);
        const std::string thrown = testsupport::Jvm::takeException(env);
        EXPECT_TRUE(endedOrFoundNoPeer(thrown)) << thrown;
        return true;
      });
      EngineThread preparing([&](JNIEnv* env) {
        const bool after = released.load();
        const bool faces = switches.load() % 2 == 0;
        env->CallVoidMethod(javaHost, apply, faces, !faces, JNI_TRUE);
        const std::string thrown = testsupport::Jvm::takeException(env);
        EXPECT_TRUE(endedOrFoundNoPeer(thrown)) << thrown;
        if (after) {
          EXPECT_NE(thrown, "") << "a prepare ran on a released host";
          ++noPeerAfterRelease;
        }
        ++switches;
        env->CallVoidMethod(javaHost, handed);
        EXPECT_EQ(testsupport::Jvm::takeException(env), "");
        return true;
      });
      while (switches.load() < kSwitchesBeforeRelease) std::this_thread::yield();
      jobject release = env_->CallObjectMethod(javaHost, post);
      ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
      env_->CallStaticVoidMethod(type.get(), await, release);
      ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
      env_->DeleteLocalRef(release);
      released = true;
      while (noPeerAfterRelease.load() < 2) std::this_thread::yield();
      gl.stop();
      preparing.stop();
      camera.stop();
    }
    appliesAfterRelease += noPeerAfterRelease.load();
    env_->CallVoidMethod(javaHost, handed);
    ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
    env_->DeleteGlobalRef(javaHost);
  }
  EXPECT_GE(appliesAfterRelease, 2 * kPostedReleases);
}

// An app switching effects the ordinary way keeps no more global references after a thousand
// switches than after a few: every service, provider and kept Java object a switch makes, the
// next switch lets go of.
TEST_F(HostReleaseRaceTest, AThousandEffectSwitchesLeaveTheGlobalReferencesFlat) {
  OrdinaryHostClass type(env_);
  ASSERT_TRUE(type.bound());
  const jmethodID apply = type.method("applyEffect", "(ZZZ)V");
  const jmethodID stop = type.method("stopEffect", "()V");
  jobject javaHost = env_->NewGlobalRef(newObject(kOrdinaryHost));
  auto switchEffects = [&](int count) {
    for (int i = 0; i < count; ++i) {
      env_->PushLocalFrame(16);
      const bool faces = i % 2 == 0;
      env_->CallVoidMethod(javaHost, apply, faces, !faces, static_cast<jboolean>(i % 3 != 0));
      ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
      if (i % 5 == 4) {
        env_->CallVoidMethod(javaHost, stop);
        ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
      }
      env_->PopLocalFrame(nullptr);
    }
  };
  switchEffects(kWarmSwitches);
  const long before = testsupport::jniGlobalReferenceCount();
  switchEffects(kCountedSwitches);
  const long after = testsupport::jniGlobalReferenceCount();
  EXPECT_LE(after, before + kGlobalReferenceSlack) << "before " << before << ", after " << after;
  callVoid(env_, javaHost, "release");
  env_->DeleteGlobalRef(javaHost);
}

}  // namespace
}  // namespace plimo::services::android::testing
