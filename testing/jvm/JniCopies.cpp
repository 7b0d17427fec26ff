#include "testing/jvm/JniCopies.h"

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <jvmti.h>

#include "testing/jvm/ModuleOrigin.h"

namespace testsupport {
namespace {

// Every kind of copy, once: X(kind, object type, element pointer type). Strings release without
// a mode; arrays with one, of which JNI_COMMIT writes back and keeps the copy.
#define TESTING_JNI_STRING_COPIES(X)      \
  X(StringUTFChars, jstring, const char*) \
  X(StringChars, jstring, const jchar*)   \
  X(StringCritical, jstring, const jchar*)
#define TESTING_JNI_ARRAY_COPIES(X)                 \
  X(BooleanArrayElements, jbooleanArray, jboolean*) \
  X(ByteArrayElements, jbyteArray, jbyte*)          \
  X(CharArrayElements, jcharArray, jchar*)          \
  X(ShortArrayElements, jshortArray, jshort*)       \
  X(IntArrayElements, jintArray, jint*)             \
  X(LongArrayElements, jlongArray, jlong*)          \
  X(FloatArrayElements, jfloatArray, jfloat*)       \
  X(DoubleArrayElements, jdoubleArray, jdouble*)    \
  X(PrimitiveArrayCritical, jarray, void*)

enum Kind {
#define TESTING_JNI_KIND(kind, object, pointer) k##kind,
  TESTING_JNI_STRING_COPIES(TESTING_JNI_KIND) TESTING_JNI_ARRAY_COPIES(TESTING_JNI_KIND)
#undef TESTING_JNI_KIND
      kKinds
};

const char* const kKindNames[kKinds] = {
#define TESTING_JNI_NAME(kind, object, pointer) "Get" #kind,
    TESTING_JNI_STRING_COPIES(TESTING_JNI_NAME) TESTING_JNI_ARRAY_COPIES(TESTING_JNI_NAME)
#undef TESTING_JNI_NAME
};

// Never destroyed: VM threads make JNI calls until the process ends.
std::atomic<long>* held() {
  static auto* counts = new std::atomic<long>[kKinds]();
  return counts;
}

// The copies one thread took less those it gave back, and whether it has ended. A test's window
// sees its own thread's and those of threads that ended: a thread still running may be between a
// copy and its release as the test ends, and what it keeps is judged at the run's end.
struct ThreadCopies {
  std::atomic<long> held[kKinds] = {};
  std::atomic<bool> ended{false};
};
std::mutex& threadsMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::vector<ThreadCopies*>& threads() {  // guarded by threadsMutex; never destroyed
  static auto* all = new std::vector<ThreadCopies*>;
  return *all;
}
struct ThisThread {
  ThreadCopies* copies = new ThreadCopies;  // kept in threads() after the thread ends
  ThisThread() {
    std::lock_guard<std::mutex> lock(threadsMutex());
    threads().push_back(copies);
  }
  ~ThisThread() { copies->ended = true; }
};
ThreadCopies& thisThread() {
  thread_local ThisThread self;
  return *self.copies;
}

void count(int kind, long change) {
  thisThread().held[kind] += change;
  held()[kind] += change;
}

// What a test's window sees held, and the whole process's, at the last look.
struct Seen {
  long window = 0;
  long all = 0;
};
Seen* reported() {
  static auto* seen = new Seen[kKinds]();
  return seen;
}

// The JDK's home (loadedJdkHome), resolved when the VM is made.
std::atomic<const ResolvedFolder*> jdkFolder{nullptr};

// The VM's own functions, which the counting ones call.
jniNativeInterface* original() {
  static auto* table = new jniNativeInterface;
  return table;
}

#define TESTING_JNI_COUNT_STRING(kind, object, pointer)                                 \
  pointer JNICALL get##kind(JNIEnv* env, object text, jboolean* is_copy) {              \
    pointer copy = original()->Get##kind(env, text, is_copy);                           \
    if (copy != nullptr && !isJdkCode(__builtin_return_address(0))) count(k##kind, 1);  \
    return copy;                                                                        \
  }                                                                                     \
  void JNICALL release##kind(JNIEnv* env, object text, pointer copy) {                  \
    if (copy != nullptr && !isJdkCode(__builtin_return_address(0))) count(k##kind, -1); \
    original()->Release##kind(env, text, copy);                                         \
  }
#define TESTING_JNI_COUNT_ARRAY(kind, object, pointer)                                    \
  pointer JNICALL get##kind(JNIEnv* env, object array, jboolean* is_copy) {               \
    pointer copy = original()->Get##kind(env, array, is_copy);                            \
    if (copy != nullptr && !isJdkCode(__builtin_return_address(0))) count(k##kind, 1);    \
    return copy;                                                                          \
  }                                                                                       \
  void JNICALL release##kind(JNIEnv* env, object array, pointer copy, jint mode) {        \
    if (copy != nullptr && mode != JNI_COMMIT && !isJdkCode(__builtin_return_address(0))) \
      count(k##kind, -1);                                                                 \
    original()->Release##kind(env, array, copy, mode);                                    \
  }
TESTING_JNI_STRING_COPIES(TESTING_JNI_COUNT_STRING)
TESTING_JNI_ARRAY_COPIES(TESTING_JNI_COUNT_ARRAY)
#undef TESTING_JNI_COUNT_STRING
#undef TESTING_JNI_COUNT_ARRAY

}  // namespace

bool isJdkCode(const void* caller) {
  const ResolvedFolder* jdk = jdkFolder.load(std::memory_order_acquire);
  Dl_info info;
  if (jdk == nullptr || dladdr(caller, &info) == 0 || info.dli_fname == nullptr) return false;
  return jdk->holds(info.dli_fname);
}

void countJniCopies(JavaVM* vm) {
  jvmtiEnv* jvmti = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK) {
    throw std::runtime_error("the VM's tool interface is unavailable: JNI copies go uncounted");
  }
  jniNativeInterface* table = nullptr;
  if (jvmti->GetJNIFunctionTable(&table) != JVMTI_ERROR_NONE) {
    throw std::runtime_error("the VM's JNI function table cannot be read");
  }
  *original() = *table;
  jdkFolder.store(new ResolvedFolder(loadedJdkHome().c_str()), std::memory_order_release);
#define TESTING_JNI_INSTALL(kind, object, pointer) \
  table->Get##kind = &get##kind;                   \
  table->Release##kind = &release##kind;
  TESTING_JNI_STRING_COPIES(TESTING_JNI_INSTALL)
  TESTING_JNI_ARRAY_COPIES(TESTING_JNI_INSTALL)
#undef TESTING_JNI_INSTALL
  const jvmtiError set = jvmti->SetJNIFunctionTable(table);
  jvmti->Deallocate(reinterpret_cast<unsigned char*>(table));
  if (set != JVMTI_ERROR_NONE)
    throw std::runtime_error("the VM's JNI function table cannot be set");
}

std::string takeUnreleasedJniCopies() {
  const ThreadCopies* const self = &thisThread();
  long window[kKinds] = {};
  {
    std::lock_guard<std::mutex> lock(threadsMutex());
    for (const ThreadCopies* thread : threads()) {
      if (thread != self && !thread->ended) continue;
      for (int kind = 0; kind < kKinds; ++kind) window[kind] += thread->held[kind].load();
    }
  }
  std::string text;
  for (int kind = 0; kind < kKinds; ++kind) {
    // A copy taken on a running thread and released on this one counts in the whole process's
    // figure only: the lesser rise of the two is what the window's threads kept.
    const Seen now = {window[kind], held()[kind].load()};
    const Seen before = reported()[kind];
    reported()[kind] = now;
    const long kept = std::min(now.window - before.window, now.all - before.all);
    if (kept > 0) {
      text += std::string(kKindNames[kind]) + ": " + std::to_string(kept) + " never released\n";
    }
  }
  return text;
}

std::string jniCopiesHeld() {
  std::string text;
  for (int kind = 0; kind < kKinds; ++kind) {
    const long now = held()[kind].load();
    if (now > 0) text += std::string(kKindNames[kind]) + ": " + std::to_string(now) + " held\n";
  }
  return text;
}

}  // namespace testsupport
