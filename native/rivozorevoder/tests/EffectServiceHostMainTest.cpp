#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "native/rivozorevoder/EffectServiceHostMain.h"
#include "native/rivozorevoder/JavaServiceCalls.h"
#include "testing/jvm/Jvm.h"
#include "zxjni/Hybrid.h"

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

constexpr jint kAnswerObject = 0;
constexpr jint kAnswerNull = 1;
constexpr jint kAnswerThrow = 2;
constexpr jint kAnswerPeerless = 3;

struct TestServiceInterface : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/testing/TestService;";
};
struct TestPeer : jni::HybridClass<TestPeer> {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/testing/TestServiceImpl;";
};

class EffectServiceHostMainTest : public testing::Test {
 public:
  static void SetUpTestSuite() {
    JNIEnv* env = testsupport::Jvm::shared().env();
    jclass loader = env->FindClass("com/velkor/lensway/rivozorevoder/testing/Loader");
    ASSERT_NE(loader, nullptr);
    auto result = static_cast<jstring>(env->CallStaticObjectMethod(
        loader, env->GetStaticMethodID(loader, "load", "(Ljava/lang/String;)Ljava/lang/String;"),
        env->NewStringUTF(FXBRIDGE_LIBRARY_PATH)));
    ASSERT_FALSE(env->ExceptionCheck()) << testsupport::Jvm::takeException(env);
    const char* text = env->GetStringUTFChars(result, nullptr);
    ASSERT_STREQ(text, "");
    env->ReleaseStringUTFChars(result, text);
    jni::ThreadScope scope(env, jni::internal::CacheEnvTag());
    TestPeer::javaClass()->registerNatives(
        {{const_cast<char*>("initHybrid"), const_cast<char*>("()Lcom/velkor/jni/HybridData;"),
          reinterpret_cast<void*>(&TestPeer::initHybrid)}});
  }

  void SetUp() override {
    env_ = testsupport::Jvm::shared().env();
    scope_ = std::make_unique<jni::ThreadScope>(env_, jni::internal::CacheEnvTag());
    jni::alias_ref<jni::JClass> type = jni::cachedJavaClass<EffectServiceHostMain>();
    javaHost_ = jni::adopt_local<jni::JObject>(
        env_->NewObject(type.get(), type->getMethod("<init>", "()V")));
    jni::throwPendingJniExceptionAsCppException();
    host_ = jni::keepPeer<EffectServiceHostMain>(javaHost_);
  }
  void TearDown() override {
    EXPECT_EQ(testsupport::Jvm::takeException(env_), "");
    host_.reset();
  }

  std::string callString(const char* name) {
    jmethodID method = jni::getObjectClass(javaHost_)->getMethod(name, "()Ljava/lang/String;");
    auto text = jni::adopt_local<jni::JString>(
        static_cast<jstring>(env_->CallObjectMethod(javaHost_.get(), method)));
    jni::throwPendingJniExceptionAsCppException();
    return text->toStdString();
  }
  std::string callLogOf(const char* prefix) {
    jmethodID method = jni::getObjectClass(javaHost_)->getMethod(
        "callLogOf", "(Ljava/lang/String;)Ljava/lang/String;");
    auto text = jni::adopt_local<jni::JString>(static_cast<jstring>(
        env_->CallObjectMethod(javaHost_.get(), method, env_->NewStringUTF(prefix))));
    jni::throwPendingJniExceptionAsCppException();
    return text->toStdString();
  }
  void setField(const char* name, const char* type, jint intValue) {
    jfieldID field = jni::getObjectClass(javaHost_)->getField(name, type);
    if (std::string(type) == "I") {
      env_->SetIntField(javaHost_.get(), field, intValue);
    } else {
      env_->SetBooleanField(javaHost_.get(), field, static_cast<jboolean>(intValue));
    }
  }
  jclass hostClass() { return jni::cachedJavaClass<EffectServiceHostMain>().get(); }

  JNIEnv* env_ = nullptr;
  std::unique_ptr<jni::ThreadScope> scope_;
  jni::local_ref<jni::JObject> javaHost_;
  std::shared_ptr<EffectServiceHostMain> host_;  // kept, as a C++ caller keeps a peer
};

TEST_F(EffectServiceHostMainTest, JavaCreatesTheHostAndReachesItsNativesAndItsBases) {
  ASSERT_NE(host_, nullptr);
  // Java holds the address of the second-base HybridPeer part; the lookup moves it back.
  auto* peerPart = static_cast<velkor::jni::HybridPeer*>(host_.get());
  EXPECT_NE(static_cast<void*>(peerPart), static_cast<void*>(host_.get()));
  EXPECT_EQ(jni::findNativePointer(javaHost_), peerPart);
  EXPECT_TRUE(jni::alias_ref<jni::JObject>(host_->javaHost())->isSameObject(javaHost_));
  // The host's own native and the base's frame native, registered on two classes.
  EXPECT_EQ(callString("tryStopEffect"), "");
  jmethodID frame =
      jni::getObjectClass(javaHost_)->getMethod("tryArrayFrame", "([BJ)Ljava/lang/String;");
  auto bytes = jni::adopt_local<jni::JObject>(env_->NewByteArray(4));
  auto text = jni::adopt_local<jni::JString>(
      static_cast<jstring>(env_->CallObjectMethod(javaHost_.get(), frame, bytes.get(), jlong{1})));
  jni::throwPendingJniExceptionAsCppException();
  EXPECT_EQ(text->toStdString(), "");
  // The base's getters find nothing on a fresh host.
  EXPECT_EQ(host_->getCaptureInfoSource(), nullptr);
  EXPECT_EQ(host_->getFaceTrackingProviderAndroid(), nullptr);
}

TEST_F(EffectServiceHostMainTest, PrepareServicesHandsJavaTheManifestThroughTheHost) {
  auto manifest = std::make_shared<manifest::Manifest>();
  host_->prepareServices(manifest);
  manifest = std::make_shared<manifest::Manifest>();
  manifest->effectManifestFlags = manifest::EffectManifestFlags{false, true};
  host_->prepareServices(manifest);
  EXPECT_EQ(callLogOf("setManifest"), "setManifest(true, false),setManifest(false, true)");
  // Every effect gets the instruction, capture-event, camera-share and locale services; the
  // second effect finds them held, so Java is not asked again.
  EXPECT_EQ(callLogOf("create"),
            "createInstructionService,createCaptureEventService,createCameraShareService,"
            "createLocaleService");
}

TEST_F(EffectServiceHostMainTest, CreateAndDestroyStepsOverJavaAnswers) {
  struct Case {
    const char* name;
    jint answer;
    bool throwOnDestroy;
    std::function<void(EffectServiceHostMainTest&)> check;
  };
  static CachedMethod create;
  static CachedMethod destroy;
  const Case cases[] = {
      {"an object gives its peer", kAnswerObject, false,
       [](EffectServiceHostMainTest& t) {
         JavaPeer<TestPeer> answer = askJavaForPeer<TestServiceInterface, TestPeer>(
             t.host_->javaHost(), t.hostClass(), "createTestService", create);
         EXPECT_NE(answer.peer, nullptr);
         EXPECT_TRUE(answer.object);
       }},
      {"null gives no peer and no error", kAnswerNull, false,
       [](EffectServiceHostMainTest& t) {
         JavaPeer<TestPeer> answer = askJavaForPeer<TestServiceInterface, TestPeer>(
             t.host_->javaHost(), t.hostClass(), "createTestService", create);
         EXPECT_EQ(answer.peer, nullptr);
         EXPECT_FALSE(answer.object);
       }},
      {"a Java throw continues as a native exception", kAnswerThrow, false,
       [](EffectServiceHostMainTest& t) {
         try {
           askJavaForPeer<TestServiceInterface, TestPeer>(t.host_->javaHost(), t.hostClass(),
                                                          "createTestService", create);
           ADD_FAILURE() << "no exception";
         } catch (const jni::JniException& e) {
           EXPECT_STREQ(e.what(), "java.lang.IllegalStateException: create failed");
         }
       }},
      {"an object without peer raises NullPointerException", kAnswerPeerless, false,
       [](EffectServiceHostMainTest& t) {
         try {
           askJavaForPeer<TestServiceInterface, TestPeer>(t.host_->javaHost(), t.hostClass(),
                                                          "createTestService", create);
           ADD_FAILURE() << "no exception";
         } catch (const jni::JniException& e) {
           EXPECT_STREQ(e.what(), "java.lang.NullPointerException: java.lang.NullPointerException");
         }
       }},
      {"a destroy that throws reaches the caller", kAnswerObject, true,
       [](EffectServiceHostMainTest& t) {
         EXPECT_THROW(
             tellJavaToDestroy(t.host_->javaHost(), t.hostClass(), "destroyTestService", destroy),
             jni::JniException);
       }},
      {"a missing method is looked up again next time", kAnswerObject, false,
       [](EffectServiceHostMainTest& t) {
         CachedMethod missing;
         for (int attempt = 0; attempt < 2; ++attempt) {
           EXPECT_THROW((askJavaForPeer<TestServiceInterface, TestPeer>(
                            t.host_->javaHost(), t.hostClass(), "createAbsentService", missing)),
                        jni::JniException);
         }
         EXPECT_NO_THROW(
             tellJavaToDestroy(t.host_->javaHost(), t.hostClass(), "destroyTestService", destroy));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setField("answer", "I", c.answer);
    setField("throwOnDestroy", "Z", c.throwOnDestroy);
    jint before = env_->PushLocalFrame(16);
    ASSERT_EQ(before, 0);
    c.check(*this);
    env_->PopLocalFrame(nullptr);
  }
}

// The host's own creates and destroys over each Java answer: weather tells Java first on
// destroy, touch after; the face tracker is a frame consumer.
TEST_F(EffectServiceHostMainTest, TheHostsCreatesAndDestroysOverJavaAnswers) {
  struct Service {
    const char* name;
    const char* suffix;
    std::function<void(EffectServiceHostMain&)> create, destroy;
    std::function<bool(EffectServiceHostMain&)> held;
    bool javaFirst;
  };
  const Service services[] = {
      {"Weather", "Service", [](EffectServiceHostMain& h) { h.createWeatherService(); },
       [](EffectServiceHostMain& h) { h.destroyWeatherService(); },
       [](EffectServiceHostMain& h) { return h.getWeatherService() != nullptr; }, true},
      {"Touch", "Service", [](EffectServiceHostMain& h) { h.createTouchService(); },
       [](EffectServiceHostMain& h) { h.destroyTouchService(); },
       [](EffectServiceHostMain& h) { return h.getTouchServiceAndroid() != nullptr; }, false},
      {"FaceTracker", "DataProvider",
       [](EffectServiceHostMain& h) { h.createFaceTrackerDataProvider(); },
       [](EffectServiceHostMain& h) { h.destroyFaceTrackerDataProvider(); },
       [](EffectServiceHostMain& h) { return h.getFaceTrackingProviderAndroid() != nullptr; },
       false},
  };
  for (const Service& service : services) {
    SCOPED_TRACE(service.name);
    ASSERT_EQ(env_->PushLocalFrame(16), 0);
    const std::string create = std::string("create") + service.name + service.suffix;
    const std::string destroy = std::string("destroy") + service.name + service.suffix;
    // A throw and a null answer leave nothing held; a destroy then does not reach Java.
    setField("answer", "I", kAnswerThrow);
    EXPECT_THROW(service.create(*host_), jni::JniException);
    EXPECT_FALSE(service.held(*host_));
    setField("answer", "I", kAnswerNull);
    service.create(*host_);
    EXPECT_FALSE(service.held(*host_));
    service.destroy(*host_);
    EXPECT_EQ(callLogOf(destroy.c_str()), "");
    // An object is held; a second create does not ask again.
    setField("answer", "I", kAnswerObject);
    service.create(*host_);
    service.create(*host_);
    EXPECT_TRUE(service.held(*host_));
    EXPECT_EQ(callLogOf(create.c_str()), create + "," + create + "," + create);
    // A destroy Java refuses keeps what is held when Java hears of it first.
    std::string destroys = destroy;
    if (service.javaFirst) {
      setField("throwOnDestroy", "Z", true);
      EXPECT_THROW(service.destroy(*host_), jni::JniException);
      EXPECT_TRUE(service.held(*host_));
      setField("throwOnDestroy", "Z", false);
      destroys += "," + destroy;
    }
    service.destroy(*host_);
    EXPECT_FALSE(service.held(*host_));
    service.destroy(*host_);
    EXPECT_EQ(callLogOf(destroy.c_str()), destroys);
    env_->PopLocalFrame(nullptr);
  }
}

TEST_F(EffectServiceHostMainTest, DestroyingTheHostCallsNoJava) {
  auto manifest = std::make_shared<manifest::Manifest>();
  host_->prepareServices(manifest);
  host_.reset();  // the host goes with Java's release
  const std::string before = callString("callLog");
  jmethodID release = jni::getObjectClass(javaHost_)->getMethod("release", "()V");
  env_->CallVoidMethod(javaHost_.get(), release);
  jni::throwPendingJniExceptionAsCppException();
  EXPECT_EQ(callString("callLog"), before);
  EXPECT_EQ(callString("tryStopEffect"),
            "java.lang.NullPointerException:java.lang.NullPointerException");
}

}  // namespace
}  // namespace plimo::services::android
