// Java and the engine on two threads, as on a phone, through the real libfxbridge in a JVM,
// for the ThreadSanitizer run too: Java releases peers while the engine calls them, the effect
// is prepared and stopped while frames and getters reach the host, and Java's synchronized
// methods and releases from inside a call meet the engine's calls. Each test waits until both
// threads have overlapped.
#include <algorithm>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "native/rivozorevoder/DataProviders/FaceTracker/Android/FaceTrackerDataProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/OpticalFlow/OpticalFlowProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/Segmentation/SegmentationDataProviderAndroid.h"
#include "native/rivozorevoder/services/touch/TouchServiceAndroid.h"
#include "native/rivozorevoder/tests/PeerThreadsJvm.h"
#include "testing/jvm/GlobalReferences.h"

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
  // Java is told before the host lets go of it: a throwing destroy leaves it held.
  bool toldFirst = false;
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
     "destroyVideoService", [](EffectServiceHostMain& h) { return h.getVideoService() != nullptr; },
     true},
    {"live streaming", [](manifest::Manifest& m) { m.liveStreaming = true; },
     "createLiveStreamingService", "destroyLiveStreamingService",
     [](EffectServiceHostMain& h) { return h.getLiveStreamingService() != nullptr; }},
    {"location", [](manifest::Manifest& m) { m.location = true; }, "createLocationService",
     "destroyLocationService",
     [](EffectServiceHostMain& h) { return h.getLocationService() != nullptr; }, true},
    {"date", [](manifest::Manifest& m) { m.date = true; }, "createDateService",
     "destroyDateService", [](EffectServiceHostMain& h) { return h.getDateService() != nullptr; },
     true},
    {"music", [](manifest::Manifest& m) { m.music = true; }, "createMusicService",
     "destroyMusicService", [](EffectServiceHostMain& h) { return h.getMusicService() != nullptr; },
     true},
    {"weather", [](manifest::Manifest& m) { m.weather = true; }, "createWeatherService",
     "destroyWeatherService",
     [](EffectServiceHostMain& h) { return h.getWeatherService() != nullptr; }, true},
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
     [](EffectServiceHostMain& h) { return h.getUIControlService() != nullptr; }, true},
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

constexpr const char* kTestLooper = "com/velkor/lensway/rivozorevoder/testing/TestLooper";
constexpr const char* kTestLooperType = "Lcom/velkor/lensway/rivozorevoder/testing/TestLooper;";
constexpr const char* kInstructionType =
    "Lcom/velkor/lensway/rivozorevoder/services/instruction/implementation/"
    "InstructionServiceImpl;";

class RecordingListener : public IInterEffectLinkingListener {
 public:
  void onGoToEffectFailed(const std::string& effectId, const std::string& reason) override {
    std::lock_guard<std::mutex> lock(mutex);
    failures.push_back(effectId + ": " + reason);
  }
  std::mutex mutex;
  std::vector<std::string> failures;
};

// A frame whose faces are ready, and none in it: a face effect shows its instruction.
EffectDataSnapshot noFaces() {
  EffectDataSnapshot frame;
  std::promise<std::vector<tracking::FaceVO>> promise;
  promise.set_value({});
  auto tracking = std::make_shared<FaceTrackingData>();
  tracking->faces = promise.get_future().share();
  frame.faceTracking = tracking;
  return frame;
}

// The Java creates in a log of the Java host's calls ("name@call;...") that ran outside a
// prepare and the destroys outside a stop, for hosts whose prepares drop no service.
std::string foreignCallsIn(const std::string& contexts) {
  std::stringstream entries(contexts);
  std::string foreign;
  for (std::string entry; std::getline(entries, entry, ';');) {
    const bool create = entry.rfind("create", 0) == 0;
    const std::string in = entry.substr(entry.find('@') + 1);
    if (in != (create ? "prepare" : "stop")) foreign += entry + ";";
  }
  return foreign;
}

// Runs `body` inside the call the Java host records for the calling thread.
void inJavaCall(JNIEnv* env, const char* call, const std::function<void()>& body) {
  jclass type = env->FindClass(
      "com/velkor/lensway/rivozorevoder/arengineservices/effectservicehostmain/"
      "EffectServiceHostMain");
  jstring name = env->NewStringUTF(call);
  env->CallStaticVoidMethod(
      type, env->GetStaticMethodID(type, "enterCall", "(Ljava/lang/String;)V"), name);
  EXPECT_EQ(testsupport::Jvm::takeException(env), "");
  env->DeleteLocalRef(name);
  body();
  env->CallStaticVoidMethod(type, env->GetStaticMethodID(type, "leaveCall", "()V"));
  EXPECT_EQ(testsupport::Jvm::takeException(env), "");
  env->DeleteLocalRef(type);
}

// A looper thread, as an app's UI or GL thread: attached to the VM, it runs the test's tasks
// and, between them, the Java work posted to its TestLooper (a Handler's messages).
class Looper {
 public:
  explicit Looper(const char* name) {
    JNIEnv* env = jni::Environment::current();
    jclass type = env->FindClass(kTestLooper);
    jstring text = env->NewStringUTF(name);
    jobject made =
        env->NewObject(type, env->GetMethodID(type, "<init>", "(Ljava/lang/String;)V"), text);
    EXPECT_EQ(testsupport::Jvm::takeException(env), "");
    java_ = env->NewGlobalRef(made);
    env->DeleteLocalRef(made);
    env->DeleteLocalRef(text);
    env->DeleteLocalRef(type);
    thread_ = std::thread([this] { run(); });
    while (!attached_) std::this_thread::yield();
  }
  ~Looper() {
    done_ = true;
    thread_.join();
    jni::Environment::current()->DeleteGlobalRef(java_);
  }
  Looper(const Looper&) = delete;
  Looper& operator=(const Looper&) = delete;

  jobject java() const { return java_; }
  void post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  bool idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.empty() && !running_;
  }
  // Whether a task of the test is under way and waits in Java (a monitor, a posted work, a
  // latch); not one still queued.
  bool waitingInJava(JNIEnv* env) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!running_) return false;
    }
    jclass type = env->GetObjectClass(java_);
    const bool waiting =
        env->CallBooleanMethod(java_, env->GetMethodID(type, "waitingInJava", "()Z")) == JNI_TRUE;
    EXPECT_EQ(testsupport::Jvm::takeException(env), "");
    env->DeleteLocalRef(type);
    return waiting;
  }

 private:
  void run() {
    JNIEnv* env = testsupport::Jvm::shared().env();
    {
      jni::ThreadScope scope(env, jni::internal::CacheEnvTag());
      jclass type = env->GetObjectClass(java_);
      env->CallVoidMethod(java_, env->GetMethodID(type, "attach", "()V"));
      EXPECT_EQ(testsupport::Jvm::takeException(env), "");
      const jmethodID next = env->GetMethodID(type, "next", "(J)Ljava/lang/Runnable;");
      jclass runnable = env->FindClass("java/lang/Runnable");
      const jmethodID runIt = env->GetMethodID(runnable, "run", "()V");
      env->DeleteLocalRef(runnable);
      env->DeleteLocalRef(type);
      attached_ = true;
      while (!done_) {
        std::function<void()> task;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (!tasks_.empty()) {
            task = std::move(tasks_.front());
            tasks_.pop_front();
            running_ = true;
          }
        }
        if (task) {
          env->PushLocalFrame(64);
          task();
          env->PopLocalFrame(nullptr);
          std::lock_guard<std::mutex> lock(mutex_);
          running_ = false;
          continue;
        }
        jobject work = env->CallObjectMethod(java_, next, static_cast<jlong>(1));
        EXPECT_EQ(testsupport::Jvm::takeException(env), "");
        if (work == nullptr) continue;
        env->CallVoidMethod(work, runIt);
        EXPECT_EQ(testsupport::Jvm::takeException(env), "");
        env->DeleteLocalRef(work);
      }
    }
    testsupport::Jvm::shared().vm()->DetachCurrentThread();
  }

  jobject java_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;
  std::atomic<bool> attached_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Prepares and stops on an app's UI and GL looper threads against the Java host, which holds
// a call where the test asks, records the call each create and destroy ran in, and does its
// work the ordinary Android ways (its style). Every wait is bounded: a hang fails by name.
class SwitchRaceTest : public PeerLifetimeTest {
 protected:
  void SetUp() override {
    PeerLifetimeTest::SetUp();
    setHostFlag("releaseOnDestroy", true);
    jni::local_ref<jni::JClass> type = jni::getObjectClass(javaHost_);
    holdIn_ = type->getField("holdIn", "Ljava/lang/String;");
    holdAfter_ = type->getField("holdAfter", "Ljava/lang/String;");
    style_ = type->getField("style", "I");
    releasesOn_ = type->getField("releasesOn", kTestLooperType);
    glOn_ = type->getField("glOn", kTestLooperType);
    enterCall_ = env_->GetStaticMethodID(type.get(), "enterCall", "(Ljava/lang/String;)V");
    leaveCall_ = env_->GetStaticMethodID(type.get(), "leaveCall", "()V");
    hostClass_ = static_cast<jclass>(env_->NewGlobalRef(type.get()));
    java_ = env_->NewGlobalRef(javaHost_.get());
    ui_ = std::make_unique<Looper>("UI");
    gl_ = std::make_unique<Looper>("GL");
    worker_ = std::make_unique<Looper>("worker");
    for (Looper* looper : {ui_.get(), gl_.get(), worker_.get()}) {
      jclass looperType = env_->GetObjectClass(looper->java());
      env_->SetLongField(looper->java(), env_->GetFieldID(looperType, "deadlineMillis", "J"), 2000);
      env_->DeleteLocalRef(looperType);
    }
  }
  void TearDown() override {
    setStyle(0, nullptr, nullptr);
    ui_.reset();
    gl_.reset();
    worker_.reset();
    env_->DeleteGlobalRef(java_);
    env_->DeleteGlobalRef(hostClass_);
    PeerLifetimeTest::TearDown();
  }

  void setStyle(jint style, Looper* releasesOn, Looper* glOn, jobject java = nullptr) {
    if (java == nullptr) java = java_;
    env_->SetIntField(java, style_, style);
    env_->SetObjectField(java, releasesOn_, releasesOn ? releasesOn->java() : nullptr);
    env_->SetObjectField(java, glOn_, glOn ? glOn->java() : nullptr);
  }
  // An effect that asks for every service, its linking service for `linkable` only.
  static std::shared_ptr<manifest::Manifest> effect(const char* linkable) {
    auto made = std::make_shared<manifest::Manifest>();
    for (const SwitchedKind& kind : kSwitchedKinds) kind.wants(*made);
    made->linkableEffectIds = std::vector<std::string>{linkable};
    return made;
  }
  // A prepare or stop as a looper's task, inside the call the Java host records; its failure
  // into `failure`.
  std::function<void()> inCall(const char* call, std::function<void()> body, std::string& failure) {
    return [this, call, body, &failure] {
      JNIEnv* env = jni::Environment::current();
      jstring name = env->NewStringUTF(call);
      env->CallStaticVoidMethod(hostClass_, enterCall_, name);
      EXPECT_EQ(testsupport::Jvm::takeException(env), "");
      env->DeleteLocalRef(name);
      try {
        body();
      } catch (const std::exception& e) {
        failure = e.what();
      }
      EXPECT_EQ(testsupport::Jvm::takeException(env), "");
      env->CallStaticVoidMethod(hostClass_, leaveCall_);
      EXPECT_EQ(testsupport::Jvm::takeException(env), "");
    };
  }
  std::function<void()> prepare(std::shared_ptr<manifest::Manifest> manifest, std::string& failure,
                                EffectServiceHostMain* host = nullptr) {
    if (host == nullptr) host = host_.get();
    return inCall(
        "prepare", [host, manifest] { host->prepareServices(manifest); }, failure);
  }
  std::function<void()> stop(std::string& failure, EffectServiceHostMain* host = nullptr) {
    if (host == nullptr) host = host_.get();
    return inCall(
        "stop", [host] { host->stopEffect(); }, failure);
  }
  static void bounded(const std::function<bool()>& done, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << what << " hung";
        std::_Exit(EXIT_FAILURE);
      }
      std::this_thread::yield();
    }
  }
  static void settle(Looper& looper, const std::string& what) {
    bounded([&] { return looper.idle(); }, what);
  }
  static void run(Looper& looper, std::function<void()> task, const std::string& what) {
    looper.post(std::move(task));
    settle(looper, what);
  }
  // The next Java call starting with `call` holds, before its work or after it.
  void holdIn(const char* call, bool after = false, jobject java = nullptr) {
    env_->SetObjectField(java ? java : java_, after ? holdAfter_ : holdIn_,
                         env_->NewStringUTF(call));
  }
  void awaitHolding(const std::string& what, jobject java = nullptr) {
    bounded([&] { return getBoolean(java ? java : java_, "holding"); }, what);
  }
  // The call posted to `looper` ended, or waits in Java for another call's Java (a monitor, a
  // thread it posted to): no native call waits.
  void awaitEndOrJavaWait(Looper& looper, const std::string& what) {
    bounded([&] { return looper.idle() || looper.waitingInJava(env_); }, what);
  }
  jint callInt(jobject object, const char* name) {
    jclass type = env_->GetObjectClass(object);
    const jint value = env_->CallIntMethod(object, env_->GetMethodID(type, name, "()I"));
    EXPECT_EQ(testsupport::Jvm::takeException(env_), "");
    env_->DeleteLocalRef(type);
    return value;
  }
  void letGo(jobject java = nullptr) { setBoolean(java ? java : java_, "proceed", true); }
  void clearLogs() {
    callVoid(java_, "clearCalls");
    clearContexts();
  }
  void clearContexts() { callVoid(hostField("contexts", "Ljava/util/List;").get(), "clear"); }
  // A prepare with nothing racing it makes a live one of every service a race left doubtful,
  // with its effect's manifest, and tells Java of no destroy.
  void expectTheNextPrepareMakesEveryService(Looper& looper,
                                             const std::shared_ptr<manifest::Manifest>& effect,
                                             const char* refused, const std::string& what) {
    clearContexts();
    std::string failure;
    run(looper, prepare(effect, failure), what + ": the next prepare");
    EXPECT_EQ(failure, "");
    expectEveryService(*host_, refused);
    EXPECT_EQ(foreignCalls(), "");
    sendFrame(*host_, env_);
  }
  // The creates that ran outside a prepare and the destroys outside a stop (no prepare here
  // drops a service).
  std::string foreignCalls(jobject java = nullptr) {
    return foreignCallsIn(callString(java ? java : java_, "contextLog"));
  }
  // The services of which Java was told fewer destroys than it made creates (but motion and
  // speed, which every prepare asks for: their last call is a destroy); "" for none.
  std::string unbalanced() {
    const std::string log = callString(java_, "callLog");
    std::string found;
    for (const SwitchedKind& each : kSwitchedKinds) {
      const std::string calls = switchLog(log, each);
      if (std::string(each.name) == "motion" || std::string(each.name) == "speed") {
        if (!calls.empty() && calls.substr(calls.rfind(',') + 1) != each.destroy) {
          found += std::string(each.name) + ": " + calls + "; ";
        }
        continue;
      }
      int creates = 0;
      int destroys = 0;
      std::stringstream names(calls);
      for (std::string one; std::getline(names, one, ',');) {
        creates += one == each.create;
        destroys += one == each.destroy;
      }
      if (creates != destroys) found += std::string(each.name) + ": " + calls + "; ";
    }
    return found;
  }
  // The host holds every service, with the manifest of the effect whose linking service
  // refuses `refused` (the linking service says so, the instruction service shows the face
  // instruction).
  // `doubtful`, when given, is the kind whose create met a destroy of it still in Java when the
  // create returned: the host hands it to nobody.
  void expectEveryService(EffectServiceHostMain& host, const char* refused,
                          const SwitchedKind* doubtful = nullptr) {
    for (const SwitchedKind& each : kSwitchedKinds) {
      if (&each == doubtful) {
        EXPECT_FALSE(each.held(host)) << each.name << ", made while a destroy of it was in Java, "
                                      << "handed out";
        continue;
      }
      EXPECT_TRUE(each.held(host)) << each.name << " missing after the switch";
    }
    auto listener = std::make_shared<RecordingListener>();
    if (auto linking = host.getInterEffectLinkingService()) {
      linking->addListener(listener);
      linking->goToEffect(refused);
      std::lock_guard<std::mutex> lock(listener->mutex);
      EXPECT_EQ(
          listener->failures,
          std::vector<std::string>{std::string(refused) + ": effectID not specified in manifest"})
          << "the linking service has not the last effect's manifest";
    }
    if (auto instruction = host.getInstructionService()) {
      instruction->update(noFaces());
      jni::local_ref<jni::JObject> java = hostField("instruction", kInstructionType);
      EXPECT_NE(callString(java.get(), "callLog").find("setVisibleAutomaticInstruction(1)"),
                std::string::npos)
          << "no face instruction: the instruction service has no manifest";
    }
  }
  // The VM's JNI global references once the peers of collected Java objects are freed (their
  // cleaner runs some time after a collection): the fewest seen over collections, until at most
  // `bound` or a generous number of collections.
  long collectedReferences(long bound = -1) {
    jclass system = env_->FindClass("java/lang/System");
    const jmethodID gc = env_->GetStaticMethodID(system, "gc", "()V");
    long fewest = testsupport::jniGlobalReferenceCount();
    for (int collection = 0; collection < (bound < 0 ? 4 : 500) && fewest > bound; ++collection) {
      env_->CallStaticVoidMethod(system, gc);
      EXPECT_EQ(testsupport::Jvm::takeException(env_), "");
      std::this_thread::yield();
      fewest = std::min(fewest, testsupport::jniGlobalReferenceCount());
    }
    env_->DeleteLocalRef(system);
    return fewest;
  }
  static void expectNoService(EffectServiceHostMain& host) {
    for (const SwitchedKind& each : kSwitchedKinds) {
      EXPECT_FALSE(each.held(host)) << each.name << " still held after the stop";
    }
  }

  jobject java_ = nullptr;
  jclass hostClass_ = nullptr;
  jfieldID holdIn_ = nullptr;
  jfieldID holdAfter_ = nullptr;
  jfieldID style_ = nullptr;
  jfieldID releasesOn_ = nullptr;
  jfieldID glOn_ = nullptr;
  jmethodID enterCall_ = nullptr;
  jmethodID leaveCall_ = nullptr;
  std::unique_ptr<Looper> ui_;
  std::unique_ptr<Looper> gl_;
  std::unique_ptr<Looper> worker_;
};

// The effect is switched while the last one's stop is in Java, at every point of the stop
// (held in each service's destroy, before and after it releases its object), and a stop comes
// at every point of a create (held in each create, before and after it makes its object); with
// the prepare on the UI thread and the stop on the GL thread, and the reverse; with hosts
// written the ordinary Android ways (work under the host's monitor, releases posted to the
// preparing thread's Handler and waited for, creates that make their GL resource on the GL
// thread). Each row: nothing hangs (every wait of the host has a deadline), each Java create
// and destroy runs inside the call that asked for it, the services after both calls are those
// of the call asked last (a stop: none; a switch: every service, with the new effect's manifest,
// but one whose create met a destroy of it still in Java when the create returned, which is
// handed to nobody and made by the next prepare), frames reach nothing stale, and the next stop
// tells Java of every object it made.
TEST_F(SwitchRaceTest, EverySwitchAndStopAtEveryPointOfTheOtherEndsAsAskedLastOnItsOwnThreads) {
  const std::shared_ptr<manifest::Manifest> last = effect("B");
  const std::shared_ptr<manifest::Manifest> next = effect("C");
  struct Style {
    const char* name;
    jint style;
  };
  const Style styles[] = {{"synchronized", 1}, {"posted releases", 2}, {"GL creates", 3}};
  struct Race {
    const char* name;
    bool switchDuringStop;
    bool after;
  };
  const Race races[] = {{"switch, destroy before its release", true, false},
                        {"switch, destroy after its release", true, true},
                        {"stop, create before it makes", false, false},
                        {"stop, create after it made", false, true}};
  long references = -1;
  int rows = 0;
  for (const Style& style : styles) {
    for (const bool prepareOnUi : {true, false}) {
      Looper& preparer = prepareOnUi ? *ui_ : *gl_;
      Looper& stopper = prepareOnUi ? *gl_ : *ui_;
      // Releases go to the thread that prepares; GL resources are made on the GL thread,
      // where a prepare on it makes them itself.
      setStyle(style.style, &preparer, prepareOnUi ? gl_.get() : nullptr);
      for (const Race& race : races) {
        for (const SwitchedKind& kind : kSwitchedKinds) {
          const std::string row = std::string(style.name) + ", prepare on " +
                                  (prepareOnUi ? "UI" : "GL") + ", " + race.name + " of " +
                                  kind.name;
          SCOPED_TRACE(row);
          env_->PushLocalFrame(64);
          clearLogs();
          std::string prepareFailure;
          std::string stopFailure;
          std::string setupFailure;
          run(preparer, prepare(last, setupFailure), row + ": the first prepare");
          if (!race.switchDuringStop) run(stopper, stop(setupFailure), row + ": the first stop");
          ASSERT_EQ(setupFailure, "");

          const char* call = race.switchDuringStop ? kind.destroy : kind.create;
          holdIn(call, race.after);
          Looper& first = race.switchDuringStop ? stopper : preparer;
          Looper& second = race.switchDuringStop ? preparer : stopper;
          first.post(race.switchDuringStop ? stop(stopFailure) : prepare(next, prepareFailure));
          awaitHolding(row + ": reaching " + call);
          second.post(race.switchDuringStop ? prepare(next, prepareFailure) : stop(stopFailure));
          awaitEndOrJavaWait(second, row + ": the call meeting " + call);
          // Under the monitor, the switch's first create waits for the held destroy: it holds
          // once it made its object until the stop is past that destroy, so that it returns
          // after the destroy did.
          const bool firstCreateAfterTheDestroy =
              race.switchDuringStop && style.style == 1 && &kind == &kSwitchedKinds[0];
          if (firstCreateAfterTheDestroy) {
            const jint held = callInt(java_, "holdCount");
            holdIn(kind.create, true);
            letGo();
            bounded([&] { return callInt(java_, "holdCount") > held; },
                    row + ": the switch's create after the destroy");
            bounded(
                [&] {
                  return callString(java_, "callLog").find(kSwitchedKinds[1].destroy) !=
                         std::string::npos;
                },
                row + ": the stop past the destroy");
          }
          letGo();
          settle(first, row + ": the held call");
          settle(second, row + ": the call meeting it");
          EXPECT_EQ(prepareFailure, "");
          EXPECT_EQ(stopFailure, "");
          EXPECT_EQ(foreignCalls(), "");
          if (race.switchDuringStop) {
            // The switch's create of the kind met the stop's destroy of it in Java. Where the
            // prepare ran whole during the held destroy, that answer is handed to nobody and the
            // kind is left to the next prepare; every other service is the new effect's. Where
            // the destroy had returned when the create's answer came, the prepare asked Java
            // once more and holds the kind. Elsewhere the two walks interleave after the hold.
            const bool wholeDuringTheHold = style.style == 2 || (style.style == 3 && !prepareOnUi);
            if (wholeDuringTheHold) {
              expectEveryService(*host_, "B", &kind);
            } else if (style.style == 3) {
              // Every create waits on the GL thread for the whole stop.
              expectEveryService(*host_, "B");
            } else if (firstCreateAfterTheDestroy) {
              EXPECT_TRUE(kind.held(*host_)) << "not made again once the destroy returned";
            }
            sendFrame(*host_, env_);
            expectTheNextPrepareMakesEveryService(preparer, next, "B", row);
          } else {
            expectNoService(*host_);
            sendFrame(*host_, env_);
          }

          // The next stop tells Java of every object Java made.
          run(stopper, stop(stopFailure), row + ": the last stop");
          EXPECT_EQ(stopFailure, "");
          EXPECT_EQ(unbalanced(), "");
          expectNoService(*host_);
          env_->PopLocalFrame(nullptr);
          // Nothing kept: the global references after the first row grow no more (objects of
          // earlier tests in this process may be collected meanwhile).
          if (++rows == 1) references = testsupport::jniGlobalReferenceCount();
        }
      }
    }
  }
  EXPECT_LE(testsupport::jniGlobalReferenceCount(), references);
}

// A host written with one field for each current provider, whose destroy releases what that
// field holds when it runs: the effect is switched while the last stop has forgotten its
// provider but not yet released it in Java's destroy, so the prepare's create runs first in
// Java and the stop's destroy releases the new provider. The host hands the engine no provider
// of that kind, motion's included, and feeds it nothing; the next prepare makes a live one and
// the stop tells Java of both; nothing is kept.
TEST_F(SwitchRaceTest, ASwitchBeforeTheStopsJavaDestroyRunsHandsOutNoReleasedProvider) {
  setHostFlag("releaseCurrentOnDestroy", true);
  const std::shared_ptr<manifest::Manifest> last = effect("B");
  const std::shared_ptr<manifest::Manifest> next = effect("C");
  long references = -1;
  for (const bool prepareOnUi : {true, false}) {
    Looper& preparer = prepareOnUi ? *ui_ : *gl_;
    Looper& stopper = prepareOnUi ? *gl_ : *ui_;
    for (const HeldKind& kind : kHeldKinds) {
      const SwitchedKind* switched = nullptr;
      for (const SwitchedKind& each : kSwitchedKinds) {
        if (std::string(each.name) == kind.name) switched = &each;
      }
      ASSERT_NE(switched, nullptr) << kind.name;
      SCOPED_TRACE(std::string(kind.name) + (prepareOnUi ? ", prepare on UI" : ", prepare on GL"));
      env_->PushLocalFrame(64);
      clearLogs();
      std::string failure;
      run(preparer, prepare(last, failure), "the first prepare");
      holdIn(switched->destroy);
      stopper.post(stop(failure));
      awaitHolding("the stop reaching Java's destroy");
      run(preparer, prepare(next, failure), "the switch's prepare");
      letGo();
      settle(stopper, "the held stop");
      EXPECT_EQ(failure, "");
      EXPECT_EQ(foreignCalls(), "");
      {
        // The race met: the stop's destroy released what the switch's create made.
        jni::local_ref<jni::JObject> made = hostField(kind.field, kind.type);
        ASSERT_TRUE(made);
        ASSERT_FALSE(kind.alive(made.get())) << "the stop's destroy released another object";
      }
      expectEveryService(*host_, "B", switched);
      sendFrame(*host_, env_);

      expectTheNextPrepareMakesEveryService(preparer, next, "B", "after the switch");
      {
        jni::local_ref<jni::JObject> made = hostField(kind.field, kind.type);
        ASSERT_TRUE(made);
        EXPECT_TRUE(kind.alive(made.get())) << "the next prepare made no live provider";
      }
      run(stopper, stop(failure), "the last stop");
      EXPECT_EQ(failure, "");
      EXPECT_EQ(unbalanced(), "");
      expectNoService(*host_);
      env_->PopLocalFrame(nullptr);
    }
    // Once every kind's classes are cached, nothing more is kept.
    if (references < 0) references = collectedReferences();
  }
  EXPECT_LE(collectedReferences(references), references);
}

// The same host, the switch's create entering Java while the stop's destroy is there and
// returning after that destroy did: Java's field is settled, so the prepare asks Java once more
// and holds a live provider of the kind (the new effect's, as every other service); the first
// answer is handed to nobody and told to Java by the next stop, whose destroy with nothing left
// to release does nothing; nothing is kept.
TEST_F(SwitchRaceTest, ASwitchWhoseCreateReturnsAfterTheStopsJavaDestroyHoldsALiveProvider) {
  setHostFlag("releaseCurrentOnDestroy", true);
  const std::shared_ptr<manifest::Manifest> last = effect("B");
  const std::shared_ptr<manifest::Manifest> next = effect("C");
  jni::local_ref<jni::JClass> type = jni::getObjectClass(javaHost_);
  const jfieldID holdSecond = type->getField("holdSecond", "Ljava/lang/String;");
  long references = -1;
  for (const bool prepareOnUi : {true, false}) {
    Looper& preparer = prepareOnUi ? *ui_ : *gl_;
    Looper& stopper = prepareOnUi ? *gl_ : *ui_;
    for (const HeldKind& kind : kHeldKinds) {
      const SwitchedKind* switched = nullptr;
      for (const SwitchedKind& each : kSwitchedKinds) {
        if (std::string(each.name) == kind.name) switched = &each;
      }
      ASSERT_NE(switched, nullptr) << kind.name;
      SCOPED_TRACE(std::string(kind.name) + (prepareOnUi ? ", prepare on UI" : ", prepare on GL"));
      env_->PushLocalFrame(64);
      clearLogs();
      std::string setupFailure;
      std::string stopFailure;
      std::string prepareFailure;
      run(preparer, prepare(last, setupFailure), "the first prepare");
      holdIn(switched->destroy);
      stopper.post(stop(stopFailure));
      awaitHolding("the stop reaching Java's destroy");
      env_->SetObjectField(java_, holdSecond, env_->NewStringUTF(switched->create));
      preparer.post(prepare(next, prepareFailure));
      bounded([&] { return getBoolean(java_, "holdingSecond"); }, "the switch's create");
      letGo();
      settle(stopper, "the held stop");
      setBoolean(java_, "proceedSecond", true);
      settle(preparer, "the switch's prepare");
      EXPECT_EQ(setupFailure + stopFailure + prepareFailure, "");
      EXPECT_EQ(foreignCalls(), "");
      EXPECT_EQ(switchLog(callString(java_, "callLog"), *switched),
                std::string(switched->create) + "," + switched->destroy + "," + switched->create +
                    "," + switched->create);
      {
        jni::local_ref<jni::JObject> made = hostField(kind.field, kind.type);
        ASSERT_TRUE(made);
        EXPECT_TRUE(kind.alive(made.get())) << "the provider Java holds now was released";
      }
      expectEveryService(*host_, "B");
      sendFrame(*host_, env_);

      run(stopper, stop(stopFailure), "the last stop");
      EXPECT_EQ(stopFailure, "");
      EXPECT_EQ(unbalanced(), "");
      expectNoService(*host_);
      env_->PopLocalFrame(nullptr);
    }
    if (references < 0) references = collectedReferences();
  }
  EXPECT_LE(collectedReferences(references), references);
}

// Faults and bad input met by a switch, on the UI and GL threads of a plain host: two switches
// during one destroy, a destroy during a create during a destroy, a Java create or destroy
// that throws while another call meets it, the host released by Java midway, and a provider
// two hosts share released by one during a switch. Nothing
// hangs or runs Java for another call, each call reports its own failure, and the services
// after the calls are those of the call asked last.
TEST_F(SwitchRaceTest, FaultsDuringASwitchAreReportedByTheCallThatMetThemAndEndAsAskedLast) {
  const std::shared_ptr<manifest::Manifest> first = effect("B");
  const std::shared_ptr<manifest::Manifest> second = effect("C");
  const std::shared_ptr<manifest::Manifest> third = effect("D");
  const jfieldID throwIn =
      jni::getObjectClass(javaHost_)->getField("throwIn", "Ljava/lang/String;");
  std::string failure;
  // `doubtful`: the kind whose create met a destroy of it in Java, which the next prepare of
  // `again` makes.
  auto expectSettled = [&](const char* refusedOrNull, const SwitchedKind* doubtful = nullptr,
                           const std::shared_ptr<manifest::Manifest>& again = nullptr) {
    EXPECT_EQ(foreignCalls(), "");
    refusedOrNull ? expectEveryService(*host_, refusedOrNull, doubtful) : expectNoService(*host_);
    sendFrame(*host_, env_);
    if (doubtful != nullptr) {
      expectTheNextPrepareMakesEveryService(*ui_, again, refusedOrNull, "after the race");
    }
    std::string last;
    run(*gl_, stop(last), "the last stop");
    EXPECT_EQ(last, "");
    EXPECT_EQ(unbalanced(), "");
    expectNoService(*host_);
  };
  for (const SwitchedKind& kind : kSwitchedKinds) {
    SCOPED_TRACE(kind.name);
    env_->PushLocalFrame(64);

    {
      SCOPED_TRACE("two switches during one destroy");
      clearLogs();
      run(*ui_, prepare(first, failure), "the first prepare");
      std::string stop1, prepare1, stop2, prepare2;
      holdIn(kind.destroy);
      gl_->post(stop(stop1));
      awaitHolding("the held stop");
      run(*ui_, prepare(second, prepare1), "the first switch's prepare");
      run(*ui_, stop(stop2), "the second switch's stop");
      run(*ui_, prepare(third, prepare2), "the second switch's prepare");
      letGo();
      settle(*gl_, "the held stop");
      EXPECT_EQ(stop1 + prepare1 + stop2 + prepare2, "");
      expectSettled("C", &kind, third);
    }

    {
      SCOPED_TRACE("a destroy during a create during a destroy");
      clearLogs();
      run(*ui_, prepare(first, failure), "the first prepare");
      std::string stop1, prepare1, stop2;
      holdIn(kind.destroy);
      gl_->post(stop(stop1));
      awaitHolding("the held stop");
      // The prepare holds in the create of the service the held destroy is in.
      const jint held = callInt(java_, "holdCount");
      holdIn(kind.create);
      ui_->post(prepare(second, prepare1));
      bounded([&] { return callInt(java_, "holdCount") > held; }, "the prepare's create");
      run(*worker_, stop(stop2), "the stop during the create");
      letGo();
      settle(*ui_, "the held prepare");
      settle(*gl_, "the held stop");
      EXPECT_EQ(stop1 + prepare1 + stop2, "");
      expectSettled(nullptr);
    }
    env_->PopLocalFrame(nullptr);
  }

  // A Java create that throws while a stop is in its destroy: the prepare reports it, the
  // stop does not, and the service is as the prepare's throw left it (not made).
  {
    SCOPED_TRACE("a create that throws during a switch");
    clearLogs();
    run(*ui_, prepare(first, failure), "the first prepare");
    std::string stop1, prepare1;
    holdIn("destroyFaceTrackerDataProvider");
    gl_->post(stop(stop1));
    awaitHolding("the held stop");
    setHostAnswer(2);
    run(*ui_, prepare(second, prepare1), "the failing prepare");
    setHostAnswer(0);
    letGo();
    settle(*gl_, "the held stop");
    EXPECT_EQ(stop1, "");
    EXPECT_NE(prepare1.find("create failed"), std::string::npos) << prepare1;
    EXPECT_FALSE(kSwitchedKinds[0].held(*host_));
    EXPECT_EQ(foreignCalls(), "");
    // The failed create made nothing: from here on, what is made is destroyed.
    clearLogs();
    run(*ui_, prepare(second, prepare1), "the prepare after it");
    expectSettled("B");
  }
  // A Java destroy that throws while a prepare meets it: the stop reports it, the prepare's
  // service stays.
  {
    SCOPED_TRACE("a destroy that throws during a switch");
    clearLogs();
    run(*ui_, prepare(first, failure), "the first prepare");
    std::string stop1, prepare1;
    holdIn("destroyWeatherService");
    gl_->post(stop(stop1));
    awaitHolding("the held stop");
    run(*ui_, prepare(second, prepare1), "the prepare");
    env_->SetObjectField(java_, throwIn, env_->NewStringUTF("destroyWeatherService"));
    letGo();
    settle(*gl_, "the held stop");
    EXPECT_NE(stop1.find("destroy failed"), std::string::npos) << stop1;
    EXPECT_EQ(prepare1, "");
    expectSettled("B");
  }

  // Java releases a host of its own in the middle of a switch: the calls under way end on the
  // host they kept, with no crash, hang or JNI report.
  jni::local_ref<jni::JClass> hostType = jni::getObjectClass(javaHost_);
  for (const bool duringStop : {true, false}) {
    SCOPED_TRACE(duringStop ? "released during a stop's destroy" : "released during a create");
    env_->PushLocalFrame(64);
    jobject other =
        env_->NewGlobalRef(env_->NewObject(hostType.get(), hostType->getMethod("<init>", "()V")));
    ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
    setBoolean(other, "releaseOnDestroy", true);
    std::shared_ptr<EffectServiceHostMain> kept =
        jni::keepPeer<EffectServiceHostMain>(jni::alias_ref<jni::JObject>(other));
    std::string stop1, prepare1, setup;
    if (duringStop) run(*ui_, prepare(first, setup, kept.get()), "the first prepare");
    holdIn(duringStop ? "destroySegmentationDataProvider" : "createSegmentationDataProvider", false,
           other);
    (duringStop ? *gl_ : *ui_)
        .post(duringStop ? stop(stop1, kept.get()) : prepare(first, prepare1, kept.get()));
    awaitHolding("the held call", other);
    (duringStop ? *ui_ : *gl_)
        .post(duringStop ? prepare(second, prepare1, kept.get()) : stop(stop1, kept.get()));
    awaitEndOrJavaWait(duringStop ? *ui_ : *gl_, "the meeting call");
    callVoid(other, "release");
    letGo(other);
    settle(*gl_, "the stop");
    settle(*ui_, "the prepare");
    EXPECT_EQ(setup + stop1 + prepare1, "");
    EXPECT_EQ(foreignCalls(other), "");
    kept.reset();
    env_->DeleteGlobalRef(other);
    env_->PopLocalFrame(nullptr);
  }

  // One provider two hosts share, released by one host's destroy while that host is switched:
  // the other host hands out nothing stale and its next prepare makes a live one.
  {
    SCOPED_TRACE("a provider two hosts share, released by one during a switch");
    env_->PushLocalFrame(64);
    clearLogs();
    jobject other =
        env_->NewGlobalRef(env_->NewObject(hostType.get(), hostType->getMethod("<init>", "()V")));
    ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
    std::shared_ptr<EffectServiceHostMain> shares =
        jni::keepPeer<EffectServiceHostMain>(jni::alias_ref<jni::JObject>(other));
    env_->SetObjectField(other,
                         hostType->getField("sharesWith",
                                            "Lcom/velkor/lensway/rivozorevoder/arengineservices/"
                                            "effectservicehostmain/EffectServiceHostMain;"),
                         java_);
    std::string calls;
    run(*ui_, prepare(first, calls), "the first host's prepare");
    run(*ui_, prepare(first, calls, shares.get()), "the second host's prepare");
    ASSERT_NE(shares->getSegmentationDataProviderAndroid(), nullptr);
    holdIn("destroySegmentationDataProvider", true);
    gl_->post(stop(calls));
    awaitHolding("the stop, its shared provider released");
    EXPECT_EQ(shares->getSegmentationDataProviderAndroid(), nullptr)
        << "a released provider handed out";
    sendFrame(*shares, env_);
    run(*ui_, prepare(second, calls), "the switch's prepare");
    letGo();
    settle(*gl_, "the stop");
    EXPECT_EQ(calls, "");
    EXPECT_EQ(foreignCalls(), "");
    // The switch's segmentation create met the stop's destroy in Java.
    expectEveryService(*host_, "B", &kSwitchedKinds[5]);
    expectTheNextPrepareMakesEveryService(*ui_, second, "B", "the first host");
    run(*ui_, prepare(first, calls, shares.get()), "the second host's next prepare");
    EXPECT_NE(shares->getSegmentationDataProviderAndroid(), nullptr);
    sendFrame(*shares, env_);
    run(*gl_, stop(calls, shares.get()), "the second host's stop");
    run(*gl_, stop(calls), "the first host's stop");
    EXPECT_EQ(calls, "");
    shares.reset();
    callVoid(other, "release");
    env_->DeleteGlobalRef(other);
    env_->PopLocalFrame(nullptr);
  }
}

// Every service kind whose Java create or destroy throws while the other call meets it: a
// create that throws during the last stop's destroy, a create that throws after a stop met it,
// a destroy that throws while a switch meets it; on a plain host, one that works under its
// monitor and one that posts its releases to the preparing thread and waits. The call whose
// Java threw reports it, the other reports nothing, nothing hangs, the services are those of
// the call asked last, and nothing is kept.
TEST_F(SwitchRaceTest, AJavaThrowOfEveryKindDuringASwitchIsReportedByItsOwnCall) {
  const std::shared_ptr<manifest::Manifest> first = effect("B");
  const std::shared_ptr<manifest::Manifest> second = effect("C");
  jni::local_ref<jni::JClass> type = jni::getObjectClass(javaHost_);
  const jfieldID throwIn = type->getField("throwIn", "Ljava/lang/String;");
  auto throwInNext = [&](const char* call) {
    env_->SetObjectField(java_, throwIn, env_->NewStringUTF(call));
  };
  long references = -1;
  struct Style {
    const char* name;
    jint style;
  };
  for (const Style& style :
       {Style{"plain", 0}, Style{"synchronized", 1}, Style{"posted releases", 2}}) {
    SCOPED_TRACE(style.name);
    // Releases go to the thread that prepares.
    setStyle(style.style, ui_.get(), nullptr);
    for (const SwitchedKind& kind : kSwitchedKinds) {
      SCOPED_TRACE(kind.name);
      env_->PushLocalFrame(64);
      std::string setup;
      auto stopAll = [&] {
        std::string last;
        run(*gl_, stop(last), "the last stop");
        EXPECT_EQ(last, "");
        expectNoService(*host_);
      };
      {
        SCOPED_TRACE("a create that throws during the last stop's destroy");
        run(*ui_, prepare(first, setup), "the first prepare");
        std::string stopped, prepared;
        holdIn(kind.destroy);
        gl_->post(stop(stopped));
        awaitHolding("the held stop");
        throwInNext(kind.create);
        ui_->post(prepare(second, prepared));
        awaitEndOrJavaWait(*ui_, "the failing prepare");
        letGo();
        settle(*gl_, "the held stop");
        settle(*ui_, "the failing prepare");
        EXPECT_EQ(stopped, "");
        EXPECT_NE(prepared.find("create failed"), std::string::npos) << prepared;
        EXPECT_FALSE(kind.held(*host_));
        EXPECT_EQ(foreignCalls(), "");
        prepared.clear();
        run(*ui_, prepare(second, prepared), "the prepare after it");
        EXPECT_EQ(prepared, "");
        expectEveryService(*host_, "B");
        stopAll();
      }
      {
        SCOPED_TRACE("a create that throws after a stop met it");
        std::string stopped, prepared;
        throwInNext(kind.create);
        holdIn(kind.create);
        ui_->post(prepare(second, prepared));
        awaitHolding("the held prepare");
        gl_->post(stop(stopped));
        awaitEndOrJavaWait(*gl_, "the stop meeting the create");
        letGo();
        settle(*gl_, "the stop meeting the create");
        settle(*ui_, "the held prepare");
        EXPECT_EQ(stopped, "");
        EXPECT_NE(prepared.find("create failed"), std::string::npos) << prepared;
        EXPECT_EQ(foreignCalls(), "");
        expectNoService(*host_);
        stopAll();
      }
      {
        SCOPED_TRACE("a destroy that throws while a switch meets it");
        run(*ui_, prepare(first, setup), "the first prepare");
        std::string stopped, prepared;
        throwInNext(kind.destroy);
        holdIn(kind.destroy);
        gl_->post(stop(stopped));
        awaitHolding("the held stop");
        ui_->post(prepare(second, prepared));
        awaitEndOrJavaWait(*ui_, "the switch's prepare");
        letGo();
        settle(*gl_, "the held stop");
        settle(*ui_, "the switch's prepare");
        EXPECT_NE(stopped.find("destroy failed"), std::string::npos) << stopped;
        EXPECT_EQ(prepared, "");
        EXPECT_EQ(foreignCalls(), "");
        // Where the prepare ran whole during the held destroy, its create met the destroy in
        // Java: the next prepare makes the kind (one told first stays held, its destroy having
        // failed). On the synchronized host the prepare waits for the stop's monitor in its
        // first create, and meets the later destroys or not: the next prepare makes what it
        // left. That first create returns before the stop's destroy did or after: in the second
        // case it asked Java again and holds the kind.
        if (style.style != 1 || &kind == &kSwitchedKinds[0]) {
          const bool askedAgain = style.style == 1 && kind.held(*host_);
          expectEveryService(*host_, "B", kind.toldFirst || askedAgain ? nullptr : &kind);
        }
        sendFrame(*host_, env_);
        expectTheNextPrepareMakesEveryService(*ui_, second, "B", "after the throw");
        stopAll();
      }
      EXPECT_EQ(setup, "");
      env_->PopLocalFrame(nullptr);
      if (references < 0) references = collectedReferences();
    }
  }
  EXPECT_LE(collectedReferences(references), references);
}

// A prepare meets a create of every kind still in Java, overtaken by a stop: it asks Java
// itself at once, motion and speed included, and the overtaken answer, when it comes, is parked.
// Each prepare reports its own failure: the overtaken create's throw is the overtaken
// prepare's (the later one holds its own service), and the later prepare's throw is its own
// (the overtaken answer is then taken by the next prepare).
TEST_F(SwitchRaceTest, APrepareMeetingAnotherCreateInJavaAsksJavaItselfAndReportsItsOwnFailure) {
  const std::shared_ptr<manifest::Manifest> first = effect("B");
  const std::shared_ptr<manifest::Manifest> second = effect("C");
  jni::local_ref<jni::JClass> type = jni::getObjectClass(javaHost_);
  const jfieldID throwIn = type->getField("throwIn", "Ljava/lang/String;");
  auto throwInNext = [&](const char* call) {
    env_->SetObjectField(java_, throwIn, env_->NewStringUTF(call));
  };
  long references = -1;
  for (const SwitchedKind& kind : kSwitchedKinds) {
    SCOPED_TRACE(kind.name);
    env_->PushLocalFrame(64);
    for (const bool overtakenThrows : {true, false}) {
      SCOPED_TRACE(overtakenThrows ? "the overtaken create throws" : "the later create throws");
      clearLogs();
      std::string overtaken, stopped, later;
      holdIn(kind.create);
      ui_->post(prepare(first, overtaken));
      awaitHolding("the overtaken prepare's create");
      run(*gl_, stop(stopped), "the stop meeting it");
      if (!overtakenThrows) throwInNext(kind.create);
      run(*worker_, prepare(second, later), "the prepare asked last");
      {
        const std::string log = callString(java_, "callLog");
        int creates = 0;
        for (size_t at = log.find(kind.create); at != std::string::npos;
             at = log.find(kind.create, at + 1)) {
          ++creates;
        }
        EXPECT_EQ(creates, 2) << "the later prepare did not ask Java itself: " << log;
      }
      if (overtakenThrows) throwInNext(kind.create);
      letGo();
      settle(*ui_, "the overtaken prepare");
      EXPECT_EQ(stopped, "");
      EXPECT_EQ(foreignCalls(), "");
      if (overtakenThrows) {
        EXPECT_NE(overtaken.find("create failed"), std::string::npos) << overtaken;
        EXPECT_EQ(later, "");
        expectEveryService(*host_, "B");
      } else {
        EXPECT_EQ(overtaken, "");
        EXPECT_NE(later.find("create failed"), std::string::npos) << later;
        EXPECT_FALSE(kind.held(*host_)) << "a service the prepare asked last failed to make";
        expectTheNextPrepareMakesEveryService(*worker_, second, "B", "after the failure");
      }
      sendFrame(*host_, env_);
      run(*gl_, stop(stopped), "the last stop");
      EXPECT_EQ(stopped, "");
      EXPECT_EQ(unbalanced(), "");
      expectNoService(*host_);
    }
    env_->PopLocalFrame(nullptr);
    if (references < 0) references = collectedReferences();
  }
  EXPECT_LE(collectedReferences(references), references);
}

// The audio service is the one whose Java create takes the manifest (its two options): a stop
// meets the create of one effect, then the next effect, with other options, is prepared, with
// the overtaken create parked or still in Java. The audio service held after the calls was made
// with the next effect's options; the other one is fed nothing and told to Java by the stop.
TEST_F(SwitchRaceTest, AnAudioServiceOvertakenByAStopIsNotHandedToAnEffectWithOtherOptions) {
  auto withAudio = [](bool optionA) {
    std::shared_ptr<manifest::Manifest> made = effect("B");
    made->audio = manifest::AudioOptions{optionA, false};
    return made;
  };
  for (const bool stillInJava : {false, true}) {
    SCOPED_TRACE(stillInJava ? "the overtaken create still in Java"
                             : "the overtaken create parked");
    clearLogs();
    std::string failure;
    holdIn("createAudioService");
    ui_->post(prepare(withAudio(true), failure));
    awaitHolding("the prepare's audio create");
    run(*gl_, stop(failure), "the stop meeting it");
    if (stillInJava) run(*worker_, prepare(withAudio(false), failure), "the next prepare");
    letGo();
    settle(*ui_, "the overtaken prepare");
    if (!stillInJava) run(*worker_, prepare(withAudio(false), failure), "the next prepare");
    EXPECT_EQ(failure, "");
    ASSERT_NE(host_->getAudioService(), nullptr);
    const std::string creates = hostLog("createAudioService");
    EXPECT_EQ(creates.substr(creates.rfind("createAudioService")),
              "createAudioService(false, false)")
        << "the audio service held was made for the other effect: " << creates;
    run(*gl_, stop(failure), "the last stop");
    EXPECT_EQ(failure, "");
    EXPECT_EQ(hostLog("destroyAudioService"), "destroyAudioService,destroyAudioService");
  }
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
      inJavaCall(env, "prepare", [&] {
        try {
          host_->prepareServices(manifest);
        } catch (const std::exception& e) {
          // An object the app released between Java's answer and the peer lookup: the
          // documented error, the members as they were.
          EXPECT_NE(std::string(e.what()).find("java.lang.NullPointerException"), std::string::npos)
              << e.what();
        }
        EXPECT_EQ(testsupport::Jvm::takeException(env), "");
      });
      env->PopLocalFrame(nullptr);
      ++prepares;
    });
    EngineThread stopper([&] {
      inJavaCall(jni::Environment::current(), "stop", [&] { host_->stopEffect(); });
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
  // Each Java create ran inside a prepare, each destroy inside a stop.
  const std::string foreign = foreignCallsIn(callString(javaHost_.get(), "contextLog"));
  EXPECT_EQ(foreign.substr(0, 400), "")
      << std::count(foreign.begin(), foreign.end(), ';') << " Java calls on a foreign thread";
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
  // The stop came while the create was in Java: what the create made is handed to nobody; the
  // next prepare takes it as held.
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
