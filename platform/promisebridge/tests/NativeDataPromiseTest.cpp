#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "promisebridge/NativeDataPromise.h"
#include "testing/jvm/Jvm.h"
#include "zxjni/Hybrid.h"
#include "zxjni/Initialize.h"

namespace promisebridge {
namespace {

namespace jni = velkor::jni;

constexpr jint kKeep = 0;
constexpr jint kResolveInline = 1;
constexpr jint kThrow = 2;

std::atomic<int> adaptersAlive{0};

// Converts the Java value as the services' string adapter does: a checked cast to String.
class StringAdapter : public PromiseAdapter<std::string> {
 public:
  StringAdapter() { ++adaptersAlive; }
  ~StringAdapter() override { --adaptersAlive; }

 protected:
  std::string convert(jni::alias_ref<jni::JObject> value) override {
    return jni::checkedCast<jni::JString>(value)->toStdString();
  }
};

class NativeDataPromiseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool initialised = [] {
      velkor::omnil::initialize(testsupport::Jvm::shared().vm(), [] {});
      return true;
    }();
    (void)initialised;
    env_ = testsupport::Jvm::shared().env();
    scope_ = std::make_unique<jni::ThreadScope>(env_, jni::internal::CacheEnvTag());
    env_->PushLocalFrame(32);
    answererClass_ = env_->FindClass("com/velkor/promisebridge/test/Answerer");
    ASSERT_NE(answererClass_, nullptr);
    answerer_ = env_->NewObject(answererClass_, env_->GetMethodID(answererClass_, "<init>", "()V"));
  }
  void TearDown() override {
    EXPECT_EQ(testsupport::Jvm::takeException(env_), "");
    env_->PopLocalFrame(nullptr);
  }

  // One request through the Java answerer in the given mode.
  std::future<std::string> request(jint mode, jobject value) {
    jmethodID method =
        env_->GetMethodID(answererClass_, "request",
                          "(Lcom/velkor/promisebridge/NativeDataPromise;ILjava/lang/Object;)V");
    return requestWithPromise(std::make_unique<StringAdapter>(), [&](jobject promise) {
      env_->CallVoidMethod(answerer_, method, promise, mode, value);
    });
  }
  std::string answerOnThread(const char* method, jobject value) {
    const char* descriptor = std::string(method) == "rejectOnThread"
                                 ? "(Ljava/lang/String;)Ljava/lang/String;"
                                 : "(Ljava/lang/Object;)Ljava/lang/String;";
    auto text = static_cast<jstring>(env_->CallObjectMethod(
        answerer_, env_->GetMethodID(answererClass_, method, descriptor), value));
    EXPECT_FALSE(env_->ExceptionCheck());
    return jni::alias_ref<jni::JString>(text)->toStdString();
  }
  jobject javaString(const char* text) { return env_->NewStringUTF(text); }
  jobject javaInteger(jint value) {
    jclass type = env_->FindClass("java/lang/Integer");
    jobject boxed = env_->CallStaticObjectMethod(
        type, env_->GetStaticMethodID(type, "valueOf", "(I)Ljava/lang/Integer;"), value);
    EXPECT_FALSE(env_->ExceptionCheck());
    return boxed;
  }

  JNIEnv* env_ = nullptr;
  std::unique_ptr<jni::ThreadScope> scope_;
  jclass answererClass_ = nullptr;
  jobject answerer_ = nullptr;
};

TEST_F(NativeDataPromiseTest, AnAnswerInsideTheCallIsReadyWhenTheRequestReturns) {
  std::future<std::string> future = request(kResolveInline, javaString("Zürich"));
  ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(future.get(), "Zürich");
}

TEST_F(NativeDataPromiseTest, AnAnswerFromAJavaThreadCompletesTheFutureLater) {
  const int before = adaptersAlive.load();
  std::future<std::string> future = request(kKeep, nullptr);
  EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(adaptersAlive.load(), before + 1);
  EXPECT_EQ(answerOnThread("resolveOnThread", javaString("")), "");
  EXPECT_EQ(future.get(), "");
}

TEST_F(NativeDataPromiseTest, ARejectionBecomesARuntimeErrorWithItsMessage) {
  std::future<std::string> future = request(kKeep, nullptr);
  EXPECT_EQ(answerOnThread("rejectOnThread", javaString("no network")), "");
  try {
    future.get();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no network");
  }
  // A null message is an empty one.
  future = request(kKeep, nullptr);
  EXPECT_EQ(answerOnThread("rejectOnThread", nullptr), "");
  EXPECT_THROW(future.get(), std::runtime_error);
}

TEST_F(NativeDataPromiseTest, ASecondAnswerIsAFutureErrorAndTheFirstStands) {
  std::future<std::string> future = request(kKeep, nullptr);
  EXPECT_EQ(answerOnThread("resolveOnThread", javaString("first")), "");
  EXPECT_EQ(answerOnThread("resolveOnThread", javaString("second")),
            "java.lang.RuntimeException: std::future_error: Promise already satisfied");
  EXPECT_EQ(answerOnThread("rejectOnThread", javaString("late")),
            "java.lang.RuntimeException: std::future_error: Promise already satisfied");
  EXPECT_EQ(future.get(), "first");
  // After a rejection the adapter is gone; a value finds nothing to answer.
  future = request(kKeep, nullptr);
  const int alive = adaptersAlive.load();
  EXPECT_EQ(answerOnThread("rejectOnThread", javaString("off")), "");
  EXPECT_EQ(adaptersAlive.load(), alive - 1);
  EXPECT_EQ(answerOnThread("resolveOnThread", javaString("late")),
            "java.lang.RuntimeException: std::future_error: Promise already satisfied");
  EXPECT_THROW(future.get(), std::runtime_error);
}

TEST_F(NativeDataPromiseTest, AValueOfTheWrongClassStoresNothingAndLeavesThePromiseOpen) {
  std::future<std::string> future = request(kKeep, nullptr);
  EXPECT_EQ(answerOnThread("resolveOnThread", javaInteger(7)),
            "java.lang.ClassCastException: Tried to cast from class java.lang.Integer to "
            "java/lang/String.");
  EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(answerOnThread("resolveOnThread", javaString("right")), "");
  EXPECT_EQ(future.get(), "right");
}

TEST_F(NativeDataPromiseTest, AJavaExceptionAtRequestTimeLeavesTheRequestAndReleasesTheAdapter) {
  try {
    request(kThrow, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const jni::JniException& e) {
    EXPECT_STREQ(e.what(), "java.lang.IllegalStateException: request refused");
  }
  // Java kept the promise: it may still answer, and nobody waits.
  EXPECT_EQ(answerOnThread("resolveOnThread", javaString("unheard")), "");
}

TEST_F(NativeDataPromiseTest, APromiseDroppedUnansweredBreaksTheFuture) {
  std::future<std::string> future = request(kKeep, nullptr);
  env_->CallVoidMethod(answerer_, env_->GetMethodID(answererClass_, "drop", "()V"));
  ASSERT_FALSE(env_->ExceptionCheck());
  jclass system = env_->FindClass("java/lang/System");
  jmethodID gc = env_->GetStaticMethodID(system, "gc", "()V");
  // Collection is the JVM's choice: ask until the cleaner has run, within a generous bound.
  for (int attempt = 0; attempt < 500; ++attempt) {
    env_->CallStaticVoidMethod(system, gc);
    ASSERT_FALSE(env_->ExceptionCheck());
    if (future.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) break;
  }
  try {
    future.get();
    ADD_FAILURE() << "no exception";
  } catch (const std::future_error& e) {
    EXPECT_EQ(e.code(), std::future_errc::broken_promise);
  }
}

}  // namespace
}  // namespace promisebridge
