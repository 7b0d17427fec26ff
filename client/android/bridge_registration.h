// The native tables of the twelve bridge classes, registered by the load hook in this order.
#pragma once

#include <cstddef>

#include <jni.h>

#include "client/FileSyncExport.h"
#include "client/android/method_ids.h"

namespace brannic::jni {

struct NativeClass {
  const char* name;  // under BRANNIC_JNI_PACKAGE
  const JNINativeMethod* methods;
  int count;
};

NativeClass BrannicNatives();
NativeClass BrannicFactoryNatives();
NativeClass CloudStoreNatives();
NativeClass CloudStoreFactoryNatives();
NativeClass HttpRequestContextNatives();
NativeClass LiveItemNatives();
NativeClass LiveItemFactoryNatives();
NativeClass NetworkStatusChangeCallbackNatives();
NativeClass PlatformDelegateTaskNatives();
NativeClass QueryPageNatives();
NativeClass ScrollListNatives();
NativeClass ScrollListFactoryNatives();

template <size_t N>
NativeClass Table(const char* name, const JNINativeMethod (&methods)[N]) {
  return NativeClass{name, methods, static_cast<int>(N)};
}

// Method ids, then the natives of every class; false at the first lookup or registration that
// fails, with the Java exception cleared.
FILESYNC_EXPORT bool RegisterAll(JNIEnv* env);

// A row of a native table.
#define BRANNIC_NATIVE(name, signature, function)                                            \
  JNINativeMethod {                                                                          \
    const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(function) \
  }
#define BRANNIC_CB(name) "L" BRANNIC_JNI_PACKAGE name ";"

}  // namespace brannic::jni
