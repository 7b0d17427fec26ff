/*
 * Binds the bridge classes' native methods to Java when the VM loads the library. JNI_OnLoad
 * stores the VM, gets an environment and runs RegisterAll, which looks up the method ids before it
 * registers the first table. A failure at any of these steps clears the stored VM and makes the
 * load fail.
 */
#include "client/android/bridge_registration.h"

#include <string>

#include "client/android/jni_support.h"
#include "client/base/logging.h"

namespace brannic::jni {
namespace {

constexpr char kLogPath[] = "client/android/bridge_registration";

}  // namespace

bool RegisterAll(JNIEnv* env) {
  if (!LookUpMethodIds(env)) return false;
  const NativeClass classes[] = {
      BrannicNatives(),
      BrannicFactoryNatives(),
      CloudStoreNatives(),
      CloudStoreFactoryNatives(),
      HttpRequestContextNatives(),
      LiveItemNatives(),
      LiveItemFactoryNatives(),
      NetworkStatusChangeCallbackNatives(),
      PlatformDelegateTaskNatives(),
      QueryPageNatives(),
      ScrollListNatives(),
      ScrollListFactoryNatives(),
  };
  for (const NativeClass& native_class : classes) {
    const std::string name = std::string(BRANNIC_JNI_PACKAGE) + native_class.name;
    // Inside JNI_OnLoad, FindClass searches the class loader that loaded the library, so the app's
    // classes are found.
    jclass type = env->FindClass(name.c_str());
    if (type == nullptr) {
      ClearJavaException(env, "FindClass");
      BRANNIC_LOG(ERROR, "Java class %s not found", name.c_str());
      return false;
    }
    const jint result = env->RegisterNatives(type, native_class.methods, native_class.count);
    // Dropped before the result is checked, so neither outcome leaves a local reference behind.
    env->DeleteLocalRef(type);
    if (result != JNI_OK) {
      ClearJavaException(env, "RegisterNatives");
      BRANNIC_LOG(ERROR, "Natives of %s not registered", name.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace brannic::jni

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  // CurrentEnv takes no VM argument, so the VM is stored before it is called.
  brannic::jni::SetJavaVm(vm);
  JNIEnv* env = brannic::jni::CurrentEnv();
  if (env == nullptr || !brannic::jni::RegisterAll(env)) {
    brannic::jni::SetJavaVm(nullptr);
    return JNI_ERR;
  }
  return JNI_VERSION_1_6;
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* /*vm*/, void* /*reserved*/) {
  brannic::jni::CurrentEnv();
  brannic::jni::SetJavaVm(nullptr);
}
