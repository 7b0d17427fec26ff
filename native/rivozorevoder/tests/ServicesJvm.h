// Shared set-up of the platform services' JVM tests: libfxbridge loaded by Java, a thread
// scope and a Java host per test, and helpers that reach the Java fakes and their Answers.
#pragma once

#include <chrono>
#include <cstdarg>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "native/rivozorevoder/EffectServiceHostMain.h"
#include "testing/jvm/Jvm.h"
#include "zxjni/Hybrid.h"

namespace plimo::services::android::testing {

namespace jni = velkor::jni;

// Modes of the fakes' Answers.
constexpr jint kKeep = 0;
// These numbers are written straight into the int field `mode` of the Java Answers object, so they
// have to stay in step with the values the Java side checks.
constexpr jint kAnswerInside = 1;
constexpr jint kThrow = 2;
constexpr jint kReject = 3;

// SetUp makes the Java host and takes hold of its native peer; the helpers then reach fields and
// methods of the fakes by name through `env_`. They hand out JNI local references, which are valid
// only on the test's thread and only until TearDown pops the frame, so a test must not keep them
// or pass them to another thread.
class ServicesJvmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs once per process, since the library needs loading only once. The resulting text is
    // kept, so after a failed load each later test reports the same error.
    static const std::string loadError = [] {
      JNIEnv* env = testsupport::Jvm::shared().env();
      jclass loader = env->FindClass("com/velkor/lensway/rivozorevoder/testing/Loader");
      // A failed FindClass leaves an exception pending. It has to be taken before any further JNI
      // call, and its text becomes the load error.
      if (loader == nullptr) return testsupport::Jvm::takeException(env);
      auto result = static_cast<jstring>(env->CallStaticObjectMethod(
          loader, env->GetStaticMethodID(loader, "load", "(Ljava/lang/String;)Ljava/lang/String;"),
          env->NewStringUTF(FXBRIDGE_LIBRARY_PATH)));
      if (env->ExceptionCheck()) return testsupport::Jvm::takeException(env);
      const char* text = env->GetStringUTFChars(result, nullptr);
      std::string copy = text;
      env->ReleaseStringUTFChars(result, text);
      return copy;
    }();
    ASSERT_EQ(loadError, "");
    env_ = testsupport::Jvm::shared().env();
    scope_ = std::make_unique<jni::ThreadScope>(env_, jni::internal::CacheEnvTag());
    // Local references made from here on belong to this frame, which is why the helpers never
    // delete theirs one by one.
    ASSERT_EQ(env_->PushLocalFrame(256), 0);
    jni::alias_ref<jni::JClass> type = jni::cachedJavaClass<EffectServiceHostMain>();
    javaHost_ = env_->NewObject(type.get(), type->getMethod("<init>", "()V"));
    // NewObject reports a throwing constructor only through a pending exception. Turning it into a
    // C++ one here keeps the next line from working with a null host.
    jni::throwPendingJniExceptionAsCppException();
    host_ = jni::keepPeer<EffectServiceHostMain>(jni::alias_ref<jni::JObject>(javaHost_));
  }
  void TearDown() override {
    // Comes first, because most JNI calls are not allowed while an exception is pending. A test
    // that leaves one behind fails here.
    EXPECT_EQ(testsupport::Jvm::takeException(env_), "");
    // Gives up the native share before the frame goes, so no peer is carried over from one test to
    // the next.
    host_.reset();
    env_->PopLocalFrame(nullptr);
  }

  jclass classOf(jobject object) { return env_->GetObjectClass(object); }
  // An object field of a Java object.
  jobject field(jobject object, const char* name, const char* type) {
    return env_->GetObjectField(object, env_->GetFieldID(classOf(object), name, type));
  }
  // The Java service the host made last ("weather", "music", ...).
  jobject madeService(const char* name, const char* type) { return field(javaHost_, name, type); }
  // The calls a fake of the second part's services recorded ("," between calls).
  std::string logOf(jobject fake) {
    return callText(field(fake, "log", "Lcom/velkor/lensway/rivozorevoder/testing/CallLog;"),
                    "text", "()Ljava/lang/String;");
  }
  void setThrowing(jobject fake, bool throwing) {
    jobject log = field(fake, "log", "Lcom/velkor/lensway/rivozorevoder/testing/CallLog;");
    env_->SetBooleanField(log, env_->GetFieldID(classOf(log), "throwing", "Z"), throwing);
  }
  jobject answersOf(jobject service) {
    return field(service, "answers", "Lcom/velkor/lensway/rivozorevoder/testing/Answers;");
  }
  // Leaving out `value` writes null, so a value from an earlier call does not linger when only the
  // mode is changed.
  void setMode(jobject answers, jint mode, jobject value = nullptr) {
    env_->SetIntField(answers, env_->GetFieldID(classOf(answers), "mode", "I"), mode);
    env_->SetObjectField(answers, env_->GetFieldID(classOf(answers), "value", "Ljava/lang/Object;"),
                         value);
  }
  jint count(jobject answers, const char* name) {
    jint n = env_->CallIntMethod(
        answers, env_->GetMethodID(classOf(answers), "count", "(Ljava/lang/String;)I"),
        env_->NewStringUTF(name));
    EXPECT_FALSE(env_->ExceptionCheck());
    return n;
  }
  jint total(jobject answers) {
    jint n = env_->CallIntMethod(answers, env_->GetMethodID(classOf(answers), "total", "()I"));
    EXPECT_FALSE(env_->ExceptionCheck());
    return n;
  }
  // Answers every kept promise from a Java thread of the fake's own; "" or the exception.
  std::string resolveKept(jobject answers, jobject value) {
    return callText(answers, "resolveKeptOnThread", "(Ljava/lang/Object;)Ljava/lang/String;",
                    value);
  }
  std::string rejectKept(jobject answers, const char* message) {
    return callText(answers, "rejectKeptOnThread", "(Ljava/lang/String;)Ljava/lang/String;",
                    env_->NewStringUTF(message));
  }
  // Forgets the kept promises without answering them, for tests of callers that never get a
  // result.
  void dropKept(jobject answers) {
    env_->CallVoidMethod(answers, env_->GetMethodID(classOf(answers), "dropKept", "()V"));
    EXPECT_FALSE(env_->ExceptionCheck());
  }
  // Asks the VM to collect until `ready` holds, within a generous bound.
  template <class Ready>
  void collectUntil(Ready&& ready) {
    // System.gc() is only a request, hence the repeated attempts. After 500 of them the loop ends
    // without a failure, so the caller still has to check its condition.
    jclass system = env_->FindClass("java/lang/System");
    jmethodID gc = env_->GetStaticMethodID(system, "gc", "()V");
    for (int attempt = 0; attempt < 500 && !ready(); ++attempt) {
      env_->CallStaticVoidMethod(system, gc);
      ASSERT_FALSE(env_->ExceptionCheck());
      std::this_thread::yield();
    }
  }
  // The variable arguments must match the descriptor exactly in number and type; neither the
  // compiler nor JNI checks them here. A null result becomes an empty string, and a Java exception
  // is cleared and returned as text after "exception: ".
  std::string callText(jobject object, const char* name, const char* descriptor, ...) {
    va_list args;
    va_start(args, descriptor);
    auto text = static_cast<jstring>(env_->CallObjectMethodV(
        object, env_->GetMethodID(classOf(object), name, descriptor), args));
    va_end(args);
    if (env_->ExceptionCheck()) return "exception: " + testsupport::Jvm::takeException(env_);
    return text == nullptr ? std::string() : jni::alias_ref<jni::JString>(text)->toStdString();
  }
  void callVoid(jobject object, const char* name) {
    env_->CallVoidMethod(object, env_->GetMethodID(classOf(object), name, "()V"));
    // The message is evaluated only when the check fails. Taking the exception there also clears
    // it, so TearDown does not report it a second time.
    ASSERT_FALSE(env_->ExceptionCheck()) << testsupport::Jvm::takeException(env_);
  }
  std::string hostCalls() { return callText(javaHost_, "callLog", "()Ljava/lang/String;"); }
  // Only the Java host calls whose name starts with `prefix`.
  std::string hostCallsOf(const char* prefix) {
    return callText(javaHost_, "callLogOf", "(Ljava/lang/String;)Ljava/lang/String;",
                    env_->NewStringUTF(prefix));
  }
  void setHostAnswer(jint answer) {
    env_->SetIntField(javaHost_, env_->GetFieldID(classOf(javaHost_), "answer", "I"), answer);
  }
  void setThrowOnDestroy(bool value) {
    env_->SetBooleanField(javaHost_, env_->GetFieldID(classOf(javaHost_), "throwOnDestroy", "Z"),
                          value);
  }
  jobject javaString(const char* text) { return env_->NewStringUTF(text); }
  jobject javaInteger(jint value) {
    jclass type = env_->FindClass("java/lang/Integer");
    jobject boxed = env_->CallStaticObjectMethod(
        type, env_->GetStaticMethodID(type, "valueOf", "(I)Ljava/lang/Integer;"), value);
    EXPECT_FALSE(env_->ExceptionCheck());
    return boxed;
  }

  template <class T>
  static bool isReady(const std::future<T>& future) {
    // A wait of zero seconds only polls. The future must be valid, and a deferred one never counts
    // as ready.
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

  // Belongs to the thread that ran SetUp; other threads need an environment of their own.
  JNIEnv* env_ = nullptr;
  std::unique_ptr<jni::ThreadScope> scope_;
  jobject javaHost_ = nullptr;
  // Kept, as any C++ caller keeps a peer that another thread or Java may release meanwhile.
  std::shared_ptr<EffectServiceHostMain> host_;
};

// The text of a native exception, or "" when `body` returns normally.
template <class Body>
std::string errorOf(Body&& body) {
  // Only exceptions derived from std::exception are turned into text; any other type passes on to
  // the caller.
  try {
    body();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace plimo::services::android::testing
