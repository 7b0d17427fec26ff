/*
 * Passes each speed value that Java pushes to a shared SpeedDataProvider, with no check or change
 * of the number on the way.
 */
#include "native/rivozorevoder/DataProviders/Speed/SpeedDataProviderAndroid.h"

#include <string>

namespace plimo::dataprovider::android {
namespace {

namespace jni = velkor::jni;
using Peer = SpeedDataProviderAndroid;

void setDataNative(JNIEnv* env, jobject self, jfloat speed) {
  jni::withPeer<Peer>(env, self, [&](Peer& peer) { peer.setData(speed); });
}

}  // namespace

SpeedDataProviderAndroid::SpeedDataProviderAndroid()
    : source_(std::make_shared<SpeedDataProvider>()) {}

SpeedDataProviderAndroid::~SpeedDataProviderAndroid() = default;

void SpeedDataProviderAndroid::registerNatives() {
  static const std::string initHybrid =
      jni::methodDescriptor({}, jni::detail::HybridData::kJavaDescriptor);
  javaClass()->registerNatives({
      jni::nativeMethod("initHybrid", initHybrid.c_str(),
                        reinterpret_cast<void*>(&Peer::initHybrid)),
      jni::nativeMethod("setData", "(F)V", reinterpret_cast<void*>(&setDataNative)),
  });
}

void SpeedDataProviderAndroid::setData(float speed) {
  // Each call makes a new immutable object instead of changing the last one, so a reader still
  // holding an earlier value sees it unchanged. The second field is left empty, as Java sends only
  // the speed.
  source_->setSpeedData(std::make_shared<const SpeedData>(SpeedData{speed, std::nullopt}));
}

}  // namespace plimo::dataprovider::android
