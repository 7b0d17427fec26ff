/*
 * Turns the float arrays and timestamp that Java pushes into one motion sample and passes it to
 * the provider core, which getDataProvider shares with its users. A sample goes through only after
 * all four arrays pass the null and length checks, so the core gets whole samples or none. In the
 * other direction, resetMatrix calls back into Java through the weak reference taken at
 * construction.
 */
#include "native/rivozorevoder/DataProviders/Motion/MotionDataProviderAndroid.h"

#include <string>

#include "effects-framework/common/SoftAssert.h"

namespace plimo::motion::android {
namespace {

namespace jni = velkor::jni;
using Peer = MotionDataProviderAndroid;

// The peer's constructor needs the Java object, so this builds it by hand with self. release()
// gives up the local reference so that it can be returned to Java.
jobject initHybridNative(JNIEnv* env, jobject self) {
  return jni::runNative(env, [&]() -> jobject {
    return jni::makeHybridData(std::make_unique<Peer>(self)).release();
  });
}

void setDataNative(JNIEnv* env, jobject self, jfloatArray matrix, jfloatArray second,
                   jfloatArray third, jfloatArray fourth, jdouble timestamp) {
  jni::withPeer<Peer>(env, self,
                      [&](Peer& peer) { peer.setData(matrix, second, third, fourth, timestamp); });
}

}  // namespace

MotionDataProviderAndroid::MotionDataProviderAndroid(jobject javaObject)
    : javaObject_(jni::alias_ref<jni::JObject>(javaObject)),
      provider_(std::make_shared<MotionDataProvider>()) {}

MotionDataProviderAndroid::~MotionDataProviderAndroid() {
  provider_.reset();
  javaObject_.reset();
}

void MotionDataProviderAndroid::registerNatives() {
  static const std::string initHybrid =
      jni::methodDescriptor({}, jni::detail::HybridData::kJavaDescriptor);
  javaClass()->registerNatives({
      jni::nativeMethod("initHybrid", initHybrid.c_str(),
                        reinterpret_cast<void*>(&initHybridNative)),
      jni::nativeMethod("setData", "([F[F[F[FD)V", reinterpret_cast<void*>(&setDataNative)),
  });
}

void MotionDataProviderAndroid::setData(jfloatArray matrix, jfloatArray second, jfloatArray third,
                                        jfloatArray fourth, double timestampNanos) {
  JNIEnv* env = jni::Environment::current();
  const jfloatArray arrays[4] = {matrix, second, third, fourth};
  const jsize expected[4] = {16, 3, 3, 3};
  bool complete = true;
  // The loop runs on after a misfit, so each bad array raises its own soft assert before the
  // sample is dropped.
  for (int i = 0; i < 4; ++i) {
    const bool fits = arrays[i] != nullptr && env->GetArrayLength(arrays[i]) == expected[i];
    PLIMO_SOFT_ASSERT(fits);
    complete = complete && fits;
  }
  // A short array would be read past its end: the sample is dropped.
  if (!complete) return;
  MotionSample sample;
  float* targets[4] = {sample.matrix.data(), sample.vector2.data(), sample.vector3.data(),
                       sample.vector4.data()};
  for (int i = 0; i < 4; ++i) {
    env->GetFloatArrayRegion(arrays[i], 0, expected[i], targets[i]);
    // Checked after each copy, since JNI allows few calls while an exception is pending.
    jni::throwPendingJniExceptionAsCppException();
  }
  // Nanoseconds become seconds: 2500000000 gives 2.5.
  sample.timestampSeconds = timestampNanos * 1e-9;
  provider_->update(sample);
}

void MotionDataProviderAndroid::resetMatrix() {
  // The local reference keeps the object alive during the call and is empty once Java has
  // collected it.
  jni::local_ref<jni::JObject> object = javaObject_.lock();
  if (object) resetMatrixOf(object.get());
}

void MotionDataProviderAndroid::resetMatrixOf(jobject javaObject) {
  static const jmethodID method = javaClass()->getMethod("resetMatrix", "()V");
  jni::Environment::current()->CallVoidMethod(javaObject, method);
  jni::throwPendingJniExceptionAsCppException();
}

}  // namespace plimo::motion::android
