#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "ferlan/FerlanServiceHolder.h"
#include "mobileconfig/MobileConfigModuleHolder.h"
#include "omnil/executor/InlineSerialExecutor.h"
#include "omnil/executor/ManualSerialExecutor.h"
#include "tallyx/Tallyx.h"
#include "taskline/AndroidAsyncExecutorFactory.h"
#include "testing/jvm/Jvm.h"
#include "zxjni/zxjni.h"
#include "zxsystrace/RecordingTraceSink.h"

extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);
extern "C" jint JNI_OnLoad_Weak(JavaVM* vm, void* reserved);

namespace velkor::ruvex::mobileconfig {
namespace {

using mobile::omnil::executor::SerialExecutor;

class NoHttp : public ferlan::FerlanService {
 public:
  std::unique_ptr<ferlan::FerlanRequestToken> sendRequest(
      ferlan::FerlanRequest, std::shared_ptr<ferlan::FerlanRequestObserver>,
      std::unique_ptr<ferlan::FerlanCallbacks>, std::shared_ptr<SerialExecutor>) override {
    return nullptr;
  }
};

class RecordingFactory : public taskline::AndroidAsyncExecutorFactory {
 public:
  std::unique_ptr<SerialExecutor> createSerialExecutor(const std::string& name) override {
    names.push_back(name);
    auto executor = std::make_unique<mobile::omnil::executor::ManualSerialExecutor>();
    made = executor.get();
    return executor;
  }
  std::vector<std::string> names;
  SerialExecutor* made = nullptr;
};

class MobileConfigModuleTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(JNI_OnLoad_Weak(testsupport::Jvm::shared().vm(), nullptr), JNI_VERSION_1_6);
  }

  // The test thread never returns to Java: the local references a test makes live in a frame
  // of its own, gone when it ends.
  void SetUp() override {
    env_ = testsupport::Jvm::shared().env();
    ASSERT_EQ(env_->PushLocalFrame(kLocalReferences), 0);
    sink_ = std::make_shared<systrace::RecordingTraceSink>();
    scopedSink_ = std::make_unique<systrace::ScopedTraceSink>(sink_);
  }
  void TearDown() override { env_->PopLocalFrame(nullptr); }
  // Room for what one test makes (holders, strings and the peers' fields, about 20).
  static constexpr int kLocalReferences = 32;

  static jfieldID pointerField() {
    static jfieldID field = jni::findClassStatic("com/velkor/jni/HybridData$Destructor")
                                ->getField("mNativePointer", "J");
    return field;
  }
  jobject destructorOf(jobject hybrid) {
    jclass type = env_->FindClass("com/velkor/jni/HybridData");
    jfieldID field =
        env_->GetFieldID(type, "mDestructor", "Lcom/velkor/jni/HybridData$Destructor;");
    env_->DeleteLocalRef(type);
    return env_->GetObjectField(hybrid, field);
  }
  // A Java holder of the class whose HybridData owns `peer`.
  jobject holder(const char* className, jni::HybridPeer* peer) {
    jobject hybrid = static_cast<jobject>(jni::detail::HybridData::create().release());
    jobject destructor = destructorOf(hybrid);
    env_->SetLongField(destructor, pointerField(),
                       static_cast<jlong>(reinterpret_cast<intptr_t>(peer)));
    jclass type = env_->FindClass(className);
    jmethodID make = env_->GetMethodID(type, "<init>", "(Lcom/velkor/jni/HybridData;)V");
    return env_->NewObject(type, make, hybrid);
  }
  jobject initHybrid(jobject service, jobject tallyx, jobject factory, int value, bool flag) {
    jclass type = env_->FindClass(MobileConfigModuleHolder::kJavaClass);
    jmethodID method = env_->GetStaticMethodID(
        type, "initHybrid",
        "(Lcom/velkor/ferlan/iface/FerlanServiceHolder;Lcom/velkor/tallyx/TallyxHolder;"
        "Lcom/velkor/common/jniexecutors/AndroidAsyncExecutorFactory;Ljava/lang/String;"
        "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IZ)"
        "Lcom/velkor/jni/HybridData;");
    jstring strings[5];
    const char* texts[5] = {"A", "B", "C", "D", "E"};
    for (int i = 0; i < 5; ++i) strings[i] = env_->NewStringUTF(texts[i]);
    return env_->CallStaticObjectMethod(
        type, method, service, tallyx, factory, strings[0], strings[1], strings[2], strings[3],
        strings[4], static_cast<jint>(value), static_cast<jboolean>(flag ? JNI_TRUE : JNI_FALSE));
  }
  MobileConfigModuleHolder* peerOf(jobject hybrid) {
    auto* base = reinterpret_cast<jni::HybridPeer*>(
        static_cast<intptr_t>(env_->GetLongField(destructorOf(hybrid), pointerField())));
    return dynamic_cast<MobileConfigModuleHolder*>(base);
  }
  void reset(jobject hybrid) {
    jclass type = env_->FindClass("com/velkor/jni/HybridData");
    env_->CallVoidMethod(hybrid, env_->GetMethodID(type, "resetNative", "()V"));
    EXPECT_EQ(testsupport::Jvm::takeException(env_), "");
    env_->DeleteLocalRef(type);
  }

  JNIEnv* env_ = nullptr;
  std::shared_ptr<systrace::RecordingTraceSink> sink_;
  std::unique_ptr<systrace::ScopedTraceSink> scopedSink_;
  std::shared_ptr<ferlan::FerlanService> http_ = std::make_shared<NoHttp>();
  std::shared_ptr<tallyx::Tallyx> tallyx_ = std::make_shared<tallyx::Tallyx>();
};

TEST_F(MobileConfigModuleTest, WithoutAFactoryTheManagerGetsAnInlineExecutorAndPermutedStrings) {
  jobject service =
      holder(ferlan::FerlanServiceHolder::kJavaClass, new ferlan::FerlanServiceHolder(http_));
  jobject analytics = holder(tallyx::TallyxHolder::kJavaClass, new tallyx::TallyxHolder(tallyx_));
  jobject hybrid = initHybrid(service, analytics, nullptr, 7, true);
  ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
  ASSERT_NE(hybrid, nullptr);
  MobileConfigModuleHolder* peer = peerOf(hybrid);
  ASSERT_NE(peer, nullptr);
  const auto& manager = *peer->manager();
  EXPECT_EQ(manager.service(), http_);
  EXPECT_EQ(manager.tallyx(), tallyx_);
  EXPECT_NE(dynamic_cast<mobile::omnil::executor::InlineSerialExecutor*>(manager.executor()),
            nullptr);
  EXPECT_EQ(manager.strings(), (std::vector<std::string>{"A", "B", "E", "C", "D"}));
  const uint32_t expected[7] = {1, 2592000, 256, 7, 16777473, 100, 257};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(manager.params().words[i], expected[i]) << i;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&manager.params());
  EXPECT_EQ(std::vector<int>(bytes + 16, bytes + 20), (std::vector<int>{1, 1, 0, 1}));
  EXPECT_TRUE(manager.sessionless());
  EXPECT_EQ(sink_->sectionNames(),
            (std::vector<std::string>{"MobileConfigModuleHolder.initHybrid()"}));
  EXPECT_EQ(sink_->events()[0].tag, 0x4000u);
  EXPECT_TRUE(sink_->balanced());

  // The framework's adapter shares the manager and outlives the Java peer.
  auto adapter = peer->getLatestManager();
  std::weak_ptr<const MobileConfigContextManagerModule> watch = peer->manager();
  reset(hybrid);
  EXPECT_FALSE(watch.expired());
  EXPECT_TRUE(adapter->isValid());
  EXPECT_TRUE(adapter->tryUpdateConfigs());
  EXPECT_EQ(watch.lock()->updatesRun(), 1);
  adapter.reset();
  EXPECT_TRUE(watch.expired());
}

TEST_F(MobileConfigModuleTest, AFactoryMakesTheNamedExecutor) {
  auto* factory = new RecordingFactory;
  jobject factoryObject = holder(taskline::AndroidAsyncExecutorFactory::kJavaClass, factory);
  jobject service =
      holder(ferlan::FerlanServiceHolder::kJavaClass, new ferlan::FerlanServiceHolder(http_));
  jobject analytics = holder(tallyx::TallyxHolder::kJavaClass, new tallyx::TallyxHolder(tallyx_));
  jobject hybrid = initHybrid(service, analytics, factoryObject, -2, false);
  ASSERT_EQ(testsupport::Jvm::takeException(env_), "");
  MobileConfigModuleHolder* peer = peerOf(hybrid);
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(factory->names, (std::vector<std::string>{"com.velkor.ruvex.modules.mobileconfig"}));
  EXPECT_EQ(peer->manager()->executor(), factory->made);
  EXPECT_EQ(peer->manager()->params().words[3], 0xFFFFFFFEu);
  EXPECT_FALSE(peer->manager()->sessionless());
  reset(hybrid);
}

TEST_F(MobileConfigModuleTest, MissingHoldersBecomeAJavaExceptionAndTheSectionStillEnds) {
  jobject analytics = holder(tallyx::TallyxHolder::kJavaClass, new tallyx::TallyxHolder(tallyx_));
  EXPECT_EQ(initHybrid(nullptr, analytics, nullptr, 1, true), nullptr);
  EXPECT_NE(testsupport::Jvm::takeException(env_).find("FerlanServiceHolder"), std::string::npos);
  EXPECT_TRUE(sink_->balanced());
  // A holder whose peer is of another class.
  jobject wrong =
      holder(ferlan::FerlanServiceHolder::kJavaClass, new tallyx::TallyxHolder(tallyx_));
  EXPECT_EQ(initHybrid(wrong, analytics, nullptr, 1, true), nullptr);
  EXPECT_NE(testsupport::Jvm::takeException(env_).find("no native part"), std::string::npos);
}

}  // namespace
}  // namespace velkor::ruvex::mobileconfig
