// The calling thread's JNI environment. Every native runs inside a ThreadScope, which records
// the environment JNI passed (or attaches a native thread to the VM for the scope), so that
// code below it reaches Java through Environment::current() without passing JNIEnv around.
#pragma once

#include <jni.h>

#include "zxjni/ZxjniExport.h"

namespace velkor::jni {

namespace internal {
// Selects the ThreadScope constructor that records an environment JNI handed to a native.
struct CacheEnvTag {};
}  // namespace internal

struct ZXJNI_EXPORT Environment {
  // The calling thread's environment. Throws std::runtime_error on a thread that is not
  // attached to the VM (or before initialize()).
  static JNIEnv* current();
  // Records the VM; called by velkor::omnil::initialize.
  static void initialize(JavaVM* vm);
  // The recorded VM, or null.
  static JavaVM* vm();
};

class ZXJNI_EXPORT ThreadScope {
 public:
  // Attaches the calling thread to the VM for this scope when it is not attached yet.
  // Throws std::runtime_error when there is no VM or attaching fails.
  ThreadScope();
  // Records `env` (the one JNI passed to a native) for this scope.
  ThreadScope(JNIEnv* env, internal::CacheEnvTag);
  ~ThreadScope();

  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;

 private:
  JNIEnv* previous_;
  bool attached_ = false;
};

}  // namespace velkor::jni
