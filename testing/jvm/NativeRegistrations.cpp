/*
 * Records native method bindings through one JVMTI environment and one mutex-guarded record, both
 * shared by the whole process. Constructing the listener installs the callback, enables the event,
 * then empties the record and starts recording. From then on the VM calls back on whichever thread
 * binds a method, and the callback appends to the record that the accessors copy out.
 */
#include "testing/jvm/NativeRegistrations.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include <jvmti.h>

#include "testing/jvm/Jvm.h"

namespace testsupport {
namespace {

struct State {
  std::mutex mutex;
  bool recording = false;
  std::vector<NativeBinding> bindings;
};

State& state() {
  static State* shared = new State;  // reached from JVM threads until the process ends
  return *shared;
}

jvmtiEnv* jvmti() {
  // Runs once, on first use; if it throws, the static stays unset and the next call tries again.
  // The capability has to be added before the bind event can be enabled.
  static jvmtiEnv* env = [] {
    jvmtiEnv* made = nullptr;
    if (Jvm::shared().vm()->GetEnv(reinterpret_cast<void**>(&made), JVMTI_VERSION_1_2) != JNI_OK) {
      throw std::runtime_error("no JVMTI environment");
    }
    jvmtiCapabilities capabilities{};
    capabilities.can_generate_native_method_bind_events = 1;
    if (made->AddCapabilities(&capabilities) != JVMTI_ERROR_NONE) {
      throw std::runtime_error("the VM cannot report native bindings");
    }
    return made;
  }();
  return env;
}

// Copies a string JVMTI allocated, then gives it back to JVMTI, so `owned` must not be used
// afterwards; null yields "".
std::string text(jvmtiEnv* env, char* owned) {
  std::string copy = owned == nullptr ? "" : owned;
  env->Deallocate(reinterpret_cast<unsigned char*>(owned));
  return copy;
}

void JNICALL onBind(jvmtiEnv* env, JNIEnv*, jthread, jmethodID method, void*, void**) {
  State& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // The lock is dropped here so that it isn't held across the JVMTI queries below.
    if (!s.recording) return;
  }
  char* name = nullptr;
  char* descriptor = nullptr;
  jclass type = nullptr;
  char* signature = nullptr;
  if (env->GetMethodName(method, &name, &descriptor, nullptr) != JVMTI_ERROR_NONE ||
      env->GetMethodDeclaringClass(method, &type) != JVMTI_ERROR_NONE ||
      env->GetClassSignature(type, &signature, nullptr) != JVMTI_ERROR_NONE) {
    return;
  }
  std::string javaClass = text(env, signature);
  // "Lcom/x/Y;" names com/x/Y.
  if (javaClass.size() >= 2) javaClass = javaClass.substr(1, javaClass.size() - 2);
  NativeBinding binding{javaClass, text(env, name), text(env, descriptor)};
  std::lock_guard<std::mutex> lock(s.mutex);
  s.bindings.push_back(std::move(binding));
}

}  // namespace

NativeRegistrations::NativeRegistrations() {
  jvmtiEventCallbacks callbacks{};
  callbacks.NativeMethodBind = &onBind;
  if (jvmti()->SetEventCallbacks(&callbacks, sizeof(callbacks)) != JVMTI_ERROR_NONE ||
      jvmti()->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_NATIVE_METHOD_BIND, nullptr) !=
          JVMTI_ERROR_NONE) {
    throw std::runtime_error("native bindings cannot be reported");
  }
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Events arriving between the enabling above and this lock are ignored, because `recording` is
  // still false.
  s.bindings.clear();
  s.recording = true;
}

NativeRegistrations::~NativeRegistrations() {
  jvmti()->SetEventNotificationMode(JVMTI_DISABLE, JVMTI_EVENT_NATIVE_METHOD_BIND, nullptr);
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.recording = false;
}

std::vector<NativeBinding> NativeRegistrations::bindings() const {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.bindings;
}

std::vector<std::string> NativeRegistrations::classes() const {
  std::vector<std::string> order;
  // Works on one snapshot; bindings of classes A, B, A give A, B.
  for (const NativeBinding& binding : bindings()) {
    if (std::find(order.begin(), order.end(), binding.javaClass) == order.end()) {
      order.push_back(binding.javaClass);
    }
  }
  return order;
}

}  // namespace testsupport
