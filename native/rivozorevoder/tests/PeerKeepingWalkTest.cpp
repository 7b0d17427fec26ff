// Every instance native of every class the host library registers, walked from what the JVM
// bound when the library loaded (a class or native added later joins the walk by itself): each
// runs on a fresh object while another thread has Java release the object's peer. The release
// must return while the call runs, the peer must live on, marked released, for the rest of the
// call, and the call's end frees it (LeakSanitizer's check finds a peer never freed); called
// again, the native raises NullPointerException into Java.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "native/rivozorevoder/services/live/LiveStreamingServiceAndroid.h"
#include "native/rivozorevoder/tests/FxBridgeJvm.h"
#include "testing/jvm/NativeRegistrations.h"

namespace plimo::services::android::testing {
namespace {

constexpr std::chrono::seconds kReleaseBound{20};
constexpr const char* kSkipBody = "the walk skips the body";

// The call under way, as the binding's observer sees it.
struct RunningCall {
  jobject object = nullptr;  // a global reference
  std::atomic<int> calls{0};
  std::atomic<bool> releasedWhileRunning{false};
};
RunningCall* running = nullptr;

// The object's peer released from a thread of its own, as an app's other thread would.
void releaseOnAnotherThread(jobject object) {
  std::atomic<bool> done{false};
  std::thread releaser([&] {
    JNIEnv* env = testsupport::Jvm::shared().env();
    jclass base = env->FindClass("com/velkor/jni/HybridClassBase");
    if (env->IsInstanceOf(object, base)) {
      env->CallVoidMethod(object, env->GetMethodID(base, "resetNative", "()V"));
    } else {
      jclass type = env->GetObjectClass(object);
      jobject holder = env->GetObjectField(
          object, env->GetFieldID(type, "mHybridData", "Lcom/velkor/jni/HybridData;"));
      env->CallVoidMethod(holder,
                          env->GetMethodID(env->GetObjectClass(holder), "resetNative", "()V"));
    }
    EXPECT_EQ(testsupport::Jvm::takeException(env), "");
    done = true;
    testsupport::Jvm::shared().vm()->DetachCurrentThread();
  });
  const auto deadline = std::chrono::steady_clock::now() + kReleaseBound;
  while (!done) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the release waited for the call under way";
      std::_Exit(EXIT_FAILURE);
    }
    std::this_thread::yield();
  }
  releaser.join();
}

void observeCall(jni::HybridPeer& peer) {
  if (running == nullptr) return;
  ++running->calls;
  EXPECT_FALSE(jni::isReleased(peer));
  releaseOnAnotherThread(running->object);
  // Still here: the peer is only marked.
  running->releasedWhileRunning = jni::isReleased(peer);
  throw std::runtime_error(kSkipBody);
}

// A native's call with every argument zero or null; its result is dropped.
void callWithZeros(JNIEnv* env, jobject object, jmethodID method, const std::string& descriptor) {
  jvalue zeros[16] = {};
  switch (descriptor[descriptor.find(')') + 1]) {
    case 'V':
      env->CallVoidMethodA(object, method, zeros);
      break;
    case 'Z':
      env->CallBooleanMethodA(object, method, zeros);
      break;
    case 'I':
      env->CallIntMethodA(object, method, zeros);
      break;
    case 'J':
      env->CallLongMethodA(object, method, zeros);
      break;
    case 'F':
      env->CallFloatMethodA(object, method, zeros);
      break;
    case 'D':
      env->CallDoubleMethodA(object, method, zeros);
      break;
    default:
      env->DeleteLocalRef(env->CallObjectMethodA(object, method, zeros));
  }
}

// The classes whose objects only native code makes, each with its maker; a class missing here
// and from the constructible ones fails the walk by its name.
struct NativeMade {
  const char* javaClass;
  jobject (*make)();
};
const NativeMade kNativeMade[] = {
    {"com/velkor/lensway/rivozorevoder/services/live/interfaces/LiveCommentAggregationCallback",
     [] {
       return static_cast<jobject>(LiveCommentAggregationCallbackAndroid::make({}).release());
     }},
};

// A new object of `owner` or of a registered class below it, made by its no-argument
// constructor or by native code; null when none can be made.
jobject newObjectOf(JNIEnv* env, jclass owner, const std::vector<std::string>& classes) {
  for (const NativeMade& made : kNativeMade) {
    jclass type = env->FindClass(made.javaClass);
    if (type != nullptr && env->IsSameObject(type, owner)) return made.make();
    env->ExceptionClear();
  }
  jclass modifier = env->FindClass("java/lang/reflect/Modifier");
  jmethodID isAbstract = env->GetStaticMethodID(modifier, "isAbstract", "(I)Z");
  jmethodID modifiers = env->GetMethodID(env->FindClass("java/lang/Class"), "getModifiers", "()I");
  for (const std::string& name : classes) {
    jclass type = env->FindClass(name.c_str());
    if (type == nullptr || !env->IsAssignableFrom(type, owner)) continue;
    const jint flags = env->CallIntMethod(type, modifiers);
    if (env->ExceptionCheck()) return nullptr;
    const bool abstract = env->CallStaticBooleanMethod(modifier, isAbstract, flags) == JNI_TRUE;
    if (env->ExceptionCheck() || abstract) continue;
    jmethodID constructor = env->GetMethodID(type, "<init>", "()V");
    if (constructor == nullptr) {
      env->ExceptionClear();
      continue;
    }
    jobject made = env->NewObject(type, constructor);
    if (made != nullptr && !env->ExceptionCheck()) return made;
    env->ExceptionClear();
  }
  return nullptr;
}

TEST(PeerKeepingWalkTest, EveryNativeOfEveryHybridClassKeepsItsPeerThroughARelease) {
  JNIEnv* env = testsupport::Jvm::shared().env();
  jni::ThreadScope scope(env, jni::internal::CacheEnvTag());
  std::vector<testsupport::NativeBinding> bindings;
  std::vector<std::string> classes;
  {
    testsupport::NativeRegistrations recorder;
    ASSERT_EQ(loadFxBridge(), "");
    bindings = recorder.bindings();
    classes = recorder.classes();
  }
  jni::detail::setCallObserverForTesting(&observeCall);
  std::set<std::string> walkedClasses;
  int walked = 0;
  for (const testsupport::NativeBinding& binding : bindings) {
    // The VM binds natives of its own classes too, as they are first called.
    if (binding.javaClass.rfind("com/velkor/", 0) != 0) continue;
    if (binding.name == "initHybrid" || binding.name == "deleteNative") continue;
    const std::string name = binding.javaClass + "." + binding.name + binding.descriptor;
    SCOPED_TRACE(name);
    env->PushLocalFrame(32);
    jclass owner = env->FindClass(binding.javaClass.c_str());
    ASSERT_NE(owner, nullptr);
    jmethodID method = env->GetMethodID(owner, binding.name.c_str(), binding.descriptor.c_str());
    if (method == nullptr) {
      // A static native has no receiver, so no peer to keep.
      env->ExceptionClear();
      env->PopLocalFrame(nullptr);
      continue;
    }
    jobject object = newObjectOf(env, owner, classes);
    ASSERT_NE(object, nullptr) << "no object of a registered class runs this native";
    RunningCall call;
    call.object = env->NewGlobalRef(object);
    running = &call;
    callWithZeros(env, object, method, binding.descriptor);
    running = nullptr;
    const std::string thrown = testsupport::Jvm::takeException(env);
    EXPECT_NE(thrown.find(kSkipBody), std::string::npos)
        << "the native ran without keeping its peer: " << thrown;
    EXPECT_EQ(call.calls.load(), 1);
    EXPECT_TRUE(call.releasedWhileRunning.load());
    // Called again once released, it meets no peer: NullPointerException into Java.
    callWithZeros(env, object, method, binding.descriptor);
    const std::string again = testsupport::Jvm::takeException(env);
    EXPECT_NE(again.find("java.lang.NullPointerException"), std::string::npos)
        << "a native on a released peer: " << again;
    EXPECT_EQ(call.calls.load(), 1);
    env->DeleteGlobalRef(call.object);
    env->PopLocalFrame(nullptr);
    walkedClasses.insert(binding.javaClass);
    ++walked;
  }
  jni::detail::setCallObserverForTesting(nullptr);
  // The walk met the registrations, the host's base and the playback item among them.
  EXPECT_GT(walked, 0);
  EXPECT_TRUE(walkedClasses.count(
      "com/velkor/lensway/rivozorevoder/arengineservices/interfaces/EffectServiceHost"));
  EXPECT_TRUE(walkedClasses.count(
      "com/velkor/lensway/rivozorevoder/services/video/implementation/PlaybackItem"));
}

}  // namespace
}  // namespace plimo::services::android::testing
