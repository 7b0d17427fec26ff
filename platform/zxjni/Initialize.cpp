#include "zxjni/Initialize.h"

#include <mutex>

#include "zxjni/CoreClasses.h"
#include "zxjni/Environment.h"
#include "zxjni/Exceptions.h"
#include "zxjni/Hybrid.h"
#include "zxjni/HybridData.h"

namespace velkor::omnil {
namespace {

// HybridData$Destructor.deleteNative: the Java side lets go of a peer, which goes once no
// native call keeps it.
void deleteNative(JNIEnv* env, jclass, jlong pointer) {
  jni::ThreadScope scope(env, jni::internal::CacheEnvTag());
  try {
    jni::detail::releaseNativePointer(
        reinterpret_cast<jni::detail::BaseHybridClass*>(static_cast<intptr_t>(pointer)));
  } catch (...) {
    jni::translatePendingCppExceptionToJavaException();
  }
}

}  // namespace

jint initialize(JavaVM* vm, wemble::Function<void()> registration) noexcept {
  jni::Environment::initialize(vm);
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
  jni::ThreadScope scope(env, jni::internal::CacheEnvTag());
  try {
    // Every library that loads registers them again; the same function replaces itself.
    jni::registerNatives("com/velkor/jni/HybridData$Destructor",
                         {{const_cast<char*>("deleteNative"), const_cast<char*>("(J)V"),
                           reinterpret_cast<void*>(&deleteNative)}});
    registration();
  } catch (...) {
    jni::translatePendingCppExceptionToJavaException();
  }
  return JNI_VERSION_1_6;
}

}  // namespace velkor::omnil
