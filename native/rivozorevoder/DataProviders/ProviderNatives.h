// The natives that the face-tracker and segmentation peers share: each runs the peer operation
// of the same name inside the native wrapper.
#pragma once

#include <jni.h>

#include "zxjni/Hybrid.h"

namespace plimo::dataprovider::android {

template <class Peer>
void initNative(JNIEnv* env, jobject self, jint maxResultAge, jint maxWait, jint maxQueueAge) {
  velkor::jni::withPeer<Peer>(env, self,
                              [&](Peer& peer) { peer.init(maxResultAge, maxWait, maxQueueAge); });
}

template <class Peer>
void destroyNative(JNIEnv* env, jobject self) {
  velkor::jni::withPeer<Peer>(env, self, [](Peer& peer) { peer.destroy(); });
}

template <class Peer>
void releaseModelsNative(JNIEnv* env, jobject self) {
  velkor::jni::withPeer<Peer>(env, self, [](Peer& peer) { peer.releaseModels(); });
}

}  // namespace plimo::dataprovider::android
