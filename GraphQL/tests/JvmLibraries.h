// For the JVM tests of the graph bindings: loading our libraries the way Java does
// (System.load, which runs their load hooks) and handing bytes to Java.
#pragma once

#include <cstdint>
#include <vector>

#include <jni.h>

namespace graphqltest {

// Leaves a failure as the pending Java exception.
inline void loadLibrary(JNIEnv* env, const char* path) {
  jclass system = env->FindClass("java/lang/System");
  jmethodID load = env->GetStaticMethodID(system, "load", "(Ljava/lang/String;)V");
  jstring text = env->NewStringUTF(path);
  env->CallStaticVoidMethod(system, load, text);
  env->DeleteLocalRef(text);
  env->DeleteLocalRef(system);
}

// A new Java byte[]; the caller deletes the local reference.
inline jbyteArray javaBytes(JNIEnv* env, const std::vector<uint8_t>& bytes) {
  jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
  env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                          reinterpret_cast<const jbyte*>(bytes.data()));
  return array;
}

}  // namespace graphqltest
