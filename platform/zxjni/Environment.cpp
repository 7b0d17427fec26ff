/*
 * Hands native code the calling thread's JNI environment from two shared values: a process-wide VM
 * pointer and a per-thread cached environment. Unless an environment is cached already, the VM
 * must be stored first, or current() and the attaching scope throw. Scopes nest by saving the
 * cached value and putting it back, so they must end in reverse order on the thread that opened
 * them.
 */
#include "zxjni/Environment.h"

#include <atomic>
#include <stdexcept>

namespace velkor::jni {
namespace {

std::atomic<JavaVM*> theVm{nullptr};
thread_local JNIEnv* scopedEnv = nullptr;

}  // namespace

void Environment::initialize(JavaVM* vm) { theVm.store(vm); }

JavaVM* Environment::vm() { return theVm.load(); }

JNIEnv* Environment::current() {
  if (scopedEnv != nullptr) return scopedEnv;
  JavaVM* vm = theVm.load();
  if (vm == nullptr) throw std::runtime_error("JNI environment requested before initialize");
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK || env == nullptr) {
    throw std::runtime_error("JNI environment requested on a thread not attached to the VM");
  }
  return env;
}

ThreadScope::ThreadScope() : previous_(scopedEnv) {
  if (scopedEnv != nullptr) return;
  JavaVM* vm = theVm.load();
  if (vm == nullptr) throw std::runtime_error("ThreadScope opened before initialize");
  JNIEnv* env = nullptr;
  jint status = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  if (status == JNI_EDETACHED) {
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
      throw std::runtime_error("could not attach the thread to the VM");
    }
    // Only the scope that attached the thread detaches it; a nested one, or one on an attached
    // thread, leaves this false.
    attached_ = true;
  } else if (status != JNI_OK) {
    throw std::runtime_error("could not get the thread's JNI environment");
  }
  scopedEnv = env;
}

ThreadScope::ThreadScope(JNIEnv* env, internal::CacheEnvTag) : previous_(scopedEnv) {
  scopedEnv = env;
}

ThreadScope::~ThreadScope() {
  // Put back before detaching, which ends the environment the cached pointer names.
  scopedEnv = previous_;
  if (attached_) theVm.load()->DetachCurrentThread();
}

}  // namespace velkor::jni
