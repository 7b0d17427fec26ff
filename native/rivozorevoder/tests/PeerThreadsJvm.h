// The fixture of the tests that run Java and the engine on two threads through the real
// libfxbridge in a JVM, as on a phone: Java classes by name, the Java host's watches on what it
// handed over, bounded calls that end the process when they hang, and a second engine thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include <gtest/gtest.h>

#include "native/rivozorevoder/DataProviders/Motion/MotionDataProviderAndroid.h"
#include "native/rivozorevoder/services/instruction/InstructionServiceAndroid.h"
#include "native/rivozorevoder/services/intereffectlinking/InterEffectLinkingServiceAndroid.h"
#include "native/rivozorevoder/tests/FxBridgeJvm.h"
#include "native/rivozorevoder/tests/ServicesJvm.h"

namespace plimo::services::android::testing {

inline constexpr jint kAnswerForeign = 4;
inline constexpr const char* kInstructionImpl =
    "com/velkor/lensway/rivozorevoder/services/instruction/implementation/InstructionServiceImpl";
inline constexpr const char* kMotionImpl =
    "com/velkor/lensway/rivozorevoder/dataproviders/motion/implementation/MotionDataProviderImpl";
inline constexpr const char* kLiveImpl =
    "com/velkor/lensway/rivozorevoder/services/live/implementation/LiveStreamingServiceImpl";
inline constexpr const char* kWeatherImpl =
    "com/velkor/lensway/rivozorevoder/services/weather/implementation/WeatherServiceImpl";
inline constexpr const char* kSynchronizedInstruction =
    "com/velkor/lensway/rivozorevoder/testing/SynchronizedInstructionService";
inline constexpr const char* kSynchronizedLinking =
    "com/velkor/lensway/rivozorevoder/testing/SynchronizedLinkingService";
inline constexpr const char* kSynchronizedHost =
    "com/velkor/lensway/rivozorevoder/testing/SynchronizedHost";
// Every round waits until both threads overlapped, so fewer rounds still race every time;
// under ThreadSanitizer they are fewer, as the VM's own threads report races of their own (GC,
// handshakes) the longer it runs.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kRounds = 200;
#else
inline constexpr int kRounds = 2000;
#endif
// How long a call that must not hang may take before the test gives up on the process.
inline constexpr std::chrono::seconds kHangBound{20};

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

// Runs `body` on a second thread attached to the VM until stop(); a body(env) that returns
// false ends it early, and each of its calls runs in a local frame of its own.
class EngineThread {
 public:
  template <class Body>
  explicit EngineThread(Body body)
      : thread_([this, body] {
          JNIEnv* env = testsupport::Jvm::shared().env();
          {
            jni::ThreadScope scope(env, jni::internal::CacheEnvTag());
            while (!done_) {
              if constexpr (std::is_invocable_v<Body, JNIEnv*>) {
                env->PushLocalFrame(32);
                const bool more = body(env);
                env->PopLocalFrame(nullptr);
                if (!more) break;
              } else {
                body();
              }
            }
          }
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

}  // namespace plimo::services::android::testing
