/*
 * Gives native code a JNIEnv on whatever thread it runs, and moves data between C++ and Java.
 * `java_vm` is the shared root: without it no environment can be had, and calls into Java are
 * dropped with a log. CallJava runs work in place through ScopedEnv when the caller's stack and
 * the queue allow it, else posts it to JavaCallThread, which takes work in order. GlobalRef also
 * uses ScopedEnv, so a reference can be released on a thread that was not attached before. The
 * array and string conversions clear the Java exception when the VM cannot provide the memory.
 */
#include "client/android/jni_support.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "client/base/logging.h"
#include "client/base/thread.h"

namespace brannic::jni {
namespace {

constexpr char kLogPath[] = "client/android/jni_support";

std::atomic<JavaVM*> java_vm{nullptr};
std::atomic<int64_t> live_global_refs{0};

// Names of threads that are not client threads, when they are attached.
constexpr char kForeignThreadName[] = "brannic_native";

constexpr char kJavaCallThreadName[] = "brannic_jni";

// The thread that makes the Java calls of callers on foreign stacks, attached once, never ended.
class JavaCallThread {
 public:
  static JavaCallThread& Get() {
    // Allocated and never deleted, because the detached thread uses the mutex and queue for as
    // long as the process runs.
    static JavaCallThread* thread = new JavaCallThread();
    return *thread;
  }

  // Under `mutex()`: whether calls wait in the queue (a direct call now would overtake them).
  bool busy() const { return !queue_.empty() || running_; }
  std::mutex& mutex() { return mutex_; }
  bool IsCurrent() const { return std::this_thread::get_id() == id_; }

  // Requires: `mutex()` held by `lock`.
  void Post(std::unique_lock<std::mutex>& lock, std::function<void()> work) {
    queue_.push_back(std::move(work));
    lock.unlock();
    wake_.notify_one();
  }

 private:
  JavaCallThread() {
    std::thread thread([this] { Run(); });
    id_ = thread.get_id();
    thread.detach();
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return !queue_.empty(); });
      std::function<void()> work = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock as the pop, so busy() stays true from the post until the work has
      // ended.
      running_ = true;
      lock.unlock();
      work();
      lock.lock();
      running_ = false;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  std::thread::id id_;
};

// A thread that stays attached between the calls it runs (the Java-call thread, a client thread):
// the VM's JNI checks (-Xcheck:jni, Android's CheckJNI) judge a call that needed an exception
// check only at the thread's next JNI call, so one checked call after each work lets a misuse show
// as the work ends, not at some later work or never. An exception a work left pending is logged
// and cleared, not handed to the next.
void EndJavaWork(JNIEnv* env, const char* what) {
  env->GetVersion();
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    env->ExceptionClear();
    BRANNIC_LOG_SITE(ERROR, kLogPath, "CallJava", __LINE__, "Java exception left by %s", what);
  }
}

JNIEnv* AttachJavaCallThread() {
  if (JNIEnv* env = CurrentEnv()) return env;
  JavaVM* vm = java_vm.load();
  if (vm == nullptr) return nullptr;
  JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>(kJavaCallThreadName), nullptr};
  JNIEnv* env = nullptr;
  // A daemon attachment does not hold up the VM's shutdown, which matters because this thread
  // never ends. On later works CurrentEnv finds the attachment; a failed attempt is repeated with
  // the next work.
  if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args) != JNI_OK) {
    return nullptr;
  }
  return env;
}

}  // namespace

bool OnThreadStack() {
  thread_local uintptr_t low = 0;
  thread_local uintptr_t high = 0;
  // The bounds are measured once per thread; high == 0 means not yet. If the system cannot tell
  // them, the caller is taken to be on the thread's stack and the next call asks again.
  if (high == 0) {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return true;
    void* address = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attributes, &address, &size);
    pthread_attr_destroy(&attributes);
    low = reinterpret_cast<uintptr_t>(address);
    high = low + size;
  }
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // Low is included and high is not: a stack at 0x1000 of size 0x4000 covers frames from 0x1000 to
  // 0x4FFF. On a cooperative stack the frame address falls outside, though the thread is the same.
  return here >= low && here < high;
}

void CallJava(const char* what, const std::function<void(JNIEnv*)>& call, bool wait) {
  JavaCallThread& thread = JavaCallThread::Get();
  std::unique_lock<std::mutex> lock(thread.mutex());
  // On the Java-call thread busy() is true while a work runs, so IsCurrent decides first: a nested
  // call that queued and waited would wait for itself. Elsewhere the test and the Post happen
  // under one lock, so no other call can be queued in between.
  if (thread.IsCurrent() || (!thread.busy() && OnThreadStack())) {
    // Released before the call, as the mutex is not recursive and the Java side may come back to
    // CallJava.
    lock.unlock();
    ScopedEnv env;
    if (env.get() == nullptr) {
      BRANNIC_LOG(ERROR, "No Java environment: %s dropped", what);
      return;
    }
    call(env.get());
    // A client thread stays attached until it ends, as the Java-call thread does.
    if (Thread::Current() != nullptr) EndJavaWork(env.get(), what);
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  // `call` is copied because a caller that does not wait may be gone when the work runs; `what` is
  // copied only as a pointer, so its text must outlive the work. `done` lies in the caller's frame
  // and may be touched only when `wait` is true.
  thread.Post(lock, [what, call, wait, &done] {
    JNIEnv* env = AttachJavaCallThread();
    if (env == nullptr) {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "CallJava", __LINE__, "No Java VM: %s dropped", what);
    } else {
      call(env);
      EndJavaWork(env, what);
    }
    // Also reached when the call was dropped for lack of a VM, so the waiting caller is still
    // released.
    if (wait) done.set_value();
  });
  if (wait) finished.wait();
}

void SetJavaVm(JavaVM* vm) { java_vm.store(vm); }
JavaVM* GetJavaVm() { return java_vm.load(); }

JNIEnv* CurrentEnv() {
  JavaVM* vm = java_vm.load();
  if (vm == nullptr) return nullptr;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return nullptr;
  return env;
}

JNIEnv* AttachCurrentThreadIfNeeded() {
  if (JNIEnv* env = CurrentEnv()) return env;
  JavaVM* vm = java_vm.load();
  if (vm == nullptr) return nullptr;
  Thread* thread = Thread::Current();
  // The name is copied by the VM during the attach.
  std::string name = thread != nullptr ? thread->name() : kForeignThreadName;
  JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>(name.c_str()), nullptr};
  JNIEnv* env = nullptr;
  if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), &args) != JNI_OK) {
    BRANNIC_LOG(ERROR, "Could not attach thread %s to the Java VM", name.c_str());
    return nullptr;
  }
  if (thread != nullptr) {
    thread->SetOnExit([vm] { vm->DetachCurrentThread(); });
  }
  return env;
}

ScopedEnv::ScopedEnv() {
  // A thread that already has an environment is left attached, so a nested ScopedEnv does not
  // detach the thread under the outer one.
  env_ = CurrentEnv();
  if (env_ != nullptr) return;
  if (Thread::Current() != nullptr) {
    env_ = AttachCurrentThreadIfNeeded();
    return;
  }
  JavaVM* vm = java_vm.load();
  if (vm == nullptr) return;
  JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>(kForeignThreadName), nullptr};
  if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env_), &args) == JNI_OK) {
    detach_ = true;
  } else {
    env_ = nullptr;
  }
}

ScopedEnv::~ScopedEnv() {
  if (!detach_) return;
  if (JavaVM* vm = java_vm.load()) vm->DetachCurrentThread();
}

bool ClearJavaException(JNIEnv* env, const char* what) {
  if (env == nullptr || !env->ExceptionCheck()) return false;
  env->ExceptionDescribe();
  env->ExceptionClear();
  BRANNIC_LOG(ERROR, "Java exception in %s", what);
  return true;
}

GlobalRef::GlobalRef(JNIEnv* env, jobject local) {
  if (env == nullptr || local == nullptr) return;
  object_ = env->NewGlobalRef(local);
  if (object_ != nullptr) live_global_refs.fetch_add(1);
}

GlobalRef& GlobalRef::operator=(GlobalRef&& other) noexcept {
  if (this != &other) {
    reset();
    object_ = other.object_;
    other.object_ = nullptr;
  }
  return *this;
}

void GlobalRef::reset() {
  if (object_ == nullptr) return;
  ScopedEnv env;
  if (env.get() != nullptr) {
    env.get()->DeleteGlobalRef(object_);
    live_global_refs.fetch_sub(1);
  } else {
    // The VM is gone: nothing can be released any more.
    BRANNIC_LOG(ERROR, "Global reference dropped without a Java VM");
  }
  object_ = nullptr;
}

int64_t GlobalRef::LiveCount() { return live_global_refs.load(); }

SharedGlobalRef ShareGlobalRef(JNIEnv* env, jobject local) {
  return std::make_shared<GlobalRef>(env, local);
}

std::string BytesOf(JNIEnv* env, jbyteArray array) {
  if (array == nullptr) return std::string();
  const jsize length = env->GetArrayLength(array);
  std::string bytes(static_cast<size_t>(std::max<jsize>(length, 0)), '\0');
  if (length <= 0) return bytes;
  // The copy's memory is allocated before this, because between the Get and the Release the thread
  // must make no other JNI call and must not block. JNI_ABORT then drops the buffer without
  // writing back, as the bytes were only read.
  void* data = env->GetPrimitiveArrayCritical(array, nullptr);
  if (data == nullptr) {
    ClearJavaException(env, "GetPrimitiveArrayCritical");
    return std::string();
  }
  std::copy_n(static_cast<const char*>(data), bytes.size(), bytes.data());
  env->ReleasePrimitiveArrayCritical(array, data, JNI_ABORT);
  return bytes;
}

jbyteArray NewByteArray(JNIEnv* env, std::string_view bytes) {
  jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
  if (array == nullptr) {
    ClearJavaException(env, "NewByteArray");
    return nullptr;
  }
  if (!bytes.empty()) {
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<const jbyte*>(bytes.data()));
  }
  return array;
}

jbyteArray SerializeToJava(JNIEnv* env, const ::morrin::protobuf::MessageLite& message) {
  return NewByteArray(env, message.SerializePartialAsString());
}

std::vector<jchar> Utf16Of(std::string_view utf8) {
  std::vector<jchar> out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t length = utf8.size();
  size_t i = 0;
  while (i < length) {
    const unsigned char c = s[i];
    uint32_t code = 0;
    size_t need = 0;
    uint32_t min = 0;
    if (c < 0x80) {
      code = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // C0 and C1 are not accepted as lead bytes because they could only start overlong forms of
      // ASCII. `min` catches overlong forms in the longer sequences: E0 80 80 gives 0, which is
      // below 0x800.
      code = c & 0x1F, need = 1, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      code = c & 0x0F, need = 2, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      code = c & 0x07, need = 3, min = 0x10000;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    size_t j = 1;
    for (; j <= need; ++j) {
      if (i + j >= length || (s[i + j] & 0xC0) != 0x80) break;
      code = (code << 6) | (s[i + j] & 0x3F);
    }
    // j <= need means a continuation byte was missing. For E2 82 41, j stops at 2, one U+FFFD is
    // written, i moves by 2 and 41 is read next as A. A complete but overlong or surrogate
    // sequence also gives a single U+FFFD.
    if (j <= need || code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      out.push_back(0xFFFD);
      i += j;  // the lead byte and the continuation bytes that came with it
      continue;
    }
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200 give
      // DE00.
      code -= 0x10000;
      out.push_back(static_cast<jchar>(0xD800 + (code >> 10)));
      out.push_back(static_cast<jchar>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<jchar>(code));
    }
    i += need + 1;
  }
  return out;
}

std::string Utf8Of(const jchar* chars, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t code = chars[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && chars[i + 1] >= 0xDC00 &&
        chars[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra ++i skips the low half.
      code = 0x10000 + ((code - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;  // a lone surrogate
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

jstring NewJavaString(JNIEnv* env, std::string_view utf8) {
  std::vector<jchar> chars = Utf16Of(utf8);
  // An empty vector may have a null data pointer, so NewString gets a valid address together with
  // length 0.
  static const jchar kNothing = 0;
  jstring text =
      env->NewString(chars.empty() ? &kNothing : chars.data(), static_cast<jsize>(chars.size()));
  if (text == nullptr) ClearJavaException(env, "NewString");
  return text;
}

std::string StringOf(JNIEnv* env, jstring text) {
  if (text == nullptr) return std::string();
  const jsize length = env->GetStringLength(text);
  const jchar* chars = env->GetStringChars(text, nullptr);
  if (chars == nullptr) {
    ClearJavaException(env, "GetStringChars");
    return std::string();
  }
  std::string out = Utf8Of(chars, static_cast<size_t>(length));
  env->ReleaseStringChars(text, chars);
  return out;
}

}  // namespace brannic::jni
