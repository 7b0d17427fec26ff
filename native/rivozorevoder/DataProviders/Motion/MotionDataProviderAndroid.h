// The native peer of Java's MotionDataProviderImpl: packs the values Java pushes into a motion
// sample for the provider core, and asks Java to reset its matrix.
#pragma once

#include <memory>

#include <jni.h>

#include "effects-framework/AREngineServices/MotionDataProvider.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "zxjni/Hybrid.h"

namespace plimo::motion::android {

class FXBRIDGE_EXPORT MotionDataProviderAndroid
    : public velkor::jni::HybridClass<MotionDataProviderAndroid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/dataproviders/motion/implementation/"
      "MotionDataProviderImpl;";

  // Keeps a weak reference to the Java object, which owns this peer (a global one would keep
  // both alive for good); std::bad_alloc when JNI cannot make one.
  explicit MotionDataProviderAndroid(jobject javaObject);
  ~MotionDataProviderAndroid() override;

  // "initHybrid" and "setData".
  static void registerNatives();

  // The matrix (16 floats), then three triples, then nanoseconds. A missing or wrong-sized
  // array is a soft error and the sample is dropped.
  void setData(jfloatArray matrix, jfloatArray second, jfloatArray third, jfloatArray fourth,
               double timestampNanos);
  // Java's "resetMatrix"; its exception continues as a native one. Nothing once the Java
  // object has been collected.
  void resetMatrix();
  // The same on a Java object of this class, with no peer touched (Java may free it meanwhile).
  static void resetMatrixOf(jobject javaObject);
  std::shared_ptr<MotionDataProvider> getDataProvider() { return provider_; }

 private:
  velkor::jni::weak_ref<velkor::jni::JObject> javaObject_;
  std::shared_ptr<MotionDataProvider> provider_;
};

}  // namespace plimo::motion::android
