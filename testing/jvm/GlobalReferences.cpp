/*
 * Counts by a JVMTI heap walk that starts at the VM's roots and passes each reference to a
 * callback, which adds to the caller's total.
 */
#include "testing/jvm/GlobalReferences.h"

#include <stdexcept>

#include <jvmti.h>

#include "testing/jvm/Jvm.h"

namespace testsupport {
namespace {

// The environment is made once, on first use; a failure is remembered too, so every later call
// throws.
jvmtiEnv* rootWalker() {
  static jvmtiEnv* const env = []() -> jvmtiEnv* {
    jvmtiEnv* made = nullptr;
    if (Jvm::shared().vm()->GetEnv(reinterpret_cast<void**>(&made), JVMTI_VERSION_1_2) != JNI_OK) {
      return nullptr;
    }
    jvmtiCapabilities capabilities{};
    // FollowReferences demands this capability.
    capabilities.can_tag_objects = 1;
    if (made->AddCapabilities(&capabilities) != JVMTI_ERROR_NONE) return nullptr;
    return made;
  }();
  if (env == nullptr) throw std::runtime_error("the VM cannot walk its roots");
  return env;
}

// Counts the JNI global roots and follows nothing further: only roots are wanted.
jint JNICALL countJniGlobal(jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo*, jlong,
                            jlong, jlong, jlong*, jlong*, jint, void* count) {
  if (kind == JVMTI_HEAP_REFERENCE_JNI_GLOBAL) ++*static_cast<long*>(count);
  return 0;
}

}  // namespace

long jniGlobalReferenceCount() {
  // Attaches the calling thread if need be, before the tool interface is asked for.
  Jvm::shared().env();
  jvmtiHeapCallbacks callbacks{};
  callbacks.heap_reference_callback = &countJniGlobal;
  long count = 0;
  // A null initial object starts the walk at the roots; no heap filter or class narrows it.
  if (rootWalker()->FollowReferences(0, nullptr, nullptr, &callbacks, &count) != JVMTI_ERROR_NONE) {
    throw std::runtime_error("the VM's roots could not be walked");
  }
  return count;
}

}  // namespace testsupport
