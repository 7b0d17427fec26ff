#include "taskline/AndroidSerialExecutor.h"

#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include <jotlog/Logging.h>

namespace velkor::taskline {

struct JNativeRunnable : jni::JObject {
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/common/jniexecutors/NativeRunnable;";
};

struct AndroidSerialExecutor::State {
  jni::global_ref<JExecutor> executor;
  std::mutex mutex;
  std::deque<Func> queue;
  bool draining = false;

  // Runs queued tasks until none is left.
  void drain() {
    for (;;) {
      Func task;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (queue.empty()) {
          draining = false;
          return;
        }
        task = std::move(queue.front());
        queue.pop_front();
      }
      try {
        task();
      } catch (const std::exception& e) {
        LOG(ERROR) << "Task of an Android serial executor threw: " << e.what();
      } catch (...) {
        LOG(ERROR) << "Task of an Android serial executor threw";
      }
    }
  }
};

namespace {

using StateHandle = std::shared_ptr<AndroidSerialExecutor::State>;

void runNative(JNIEnv* env, jclass, jlong handle) {
  jni::runNative(env, [&] {
    std::unique_ptr<StateHandle> state(
        reinterpret_cast<StateHandle*>(static_cast<intptr_t>(handle)));
    if (state) (*state)->drain();
  });
}

void post(const StateHandle& state) {
  // Drains are posted from any thread: the scope comes before the first JNI use.
  jni::ThreadScope scope;
  static const jmethodID constructor =
      jni::cachedJavaClass<JNativeRunnable>()->getMethod("<init>", "(J)V");
  static const jmethodID execute =
      jni::cachedJavaClass<JExecutor>()->getMethod("execute", "(Ljava/lang/Runnable;)V");
  JNIEnv* env = jni::Environment::current();
  auto handle = std::make_unique<StateHandle>(state);
  jobject runnable = env->NewObject(jni::cachedJavaClass<JNativeRunnable>().get(), constructor,
                                    static_cast<jlong>(reinterpret_cast<intptr_t>(handle.get())));
  jni::throwPendingJniExceptionAsCppException();
  jni::throwCppExceptionIf(runnable == nullptr);
  auto owned = jni::adopt_local<jni::JObject>(runnable);
  // From here the Java runnable owns the handle.
  handle.release();
  env->CallVoidMethod(state->executor.get(), execute, runnable);
  jni::throwPendingJniExceptionAsCppException();
}

}  // namespace

AndroidSerialExecutor::AndroidSerialExecutor(jni::alias_ref<JExecutor> executor)
    : state_(std::make_shared<State>()) {
  if (!executor) {
    jni::throwNewJavaException("java/lang/NullPointerException", "java.lang.NullPointerException");
  }
  state_->executor = jni::make_global(executor);
}

AndroidSerialExecutor::~AndroidSerialExecutor() = default;

void AndroidSerialExecutor::add(Func func) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->queue.push_back(std::move(func));
    if (state_->draining) return;
    state_->draining = true;
  }
  try {
    post(state_);
  } catch (const std::exception& e) {
    LOG(ERROR) << "Java executor refused a drain: " << e.what();
    std::deque<Func> dropped;
    std::lock_guard<std::mutex> lock(state_->mutex);
    dropped.swap(state_->queue);
    state_->draining = false;
  }
}

AndroidSerialAsyncExecutor::AndroidSerialAsyncExecutor(
    std::string name, jni::alias_ref<JScheduledExecutorService> service)
    : name_(std::move(name)), service_(jni::make_global(service)), serial_(service) {}

AndroidSerialAsyncExecutor::~AndroidSerialAsyncExecutor() {
  try {
    jni::ThreadScope scope;
    static const jmethodID shutdown =
        jni::cachedJavaClass<JExecutorService>()->getMethod("shutdown", "()V");
    jni::Environment::current()->CallVoidMethod(service_.get(), shutdown);
    jni::throwPendingJniExceptionAsCppException();
  } catch (const std::exception& e) {
    LOG(ERROR) << "Could not shut down executor " << name_ << ": " << e.what();
  }
}

void AndroidSerialExecutor::registerNatives() {
  jni::cachedJavaClass<JNativeRunnable>()->registerNatives(
      {jni::nativeMethod("runNative", "(J)V", reinterpret_cast<void*>(&runNative))});
}

}  // namespace velkor::taskline
