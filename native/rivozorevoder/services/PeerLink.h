// The link from an engine-facing bridge to the native peer of a Java service. The engine may
// keep a bridge after the effect stops and after Java frees the peer, so the peer's destructor
// clears the link. A use takes a local reference to the peer's Java object under the link's
// mutex and calls Java after unlocking: Java may release the peer from inside the call, or from
// a synchronized method that the call is waiting for, and the release must not wait for the
// call. Only the Java object and what the use copied under the mutex are touched after it.
#pragma once

#include <future>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "zxjni/References.h"

namespace plimo::services::android {

// What a request over a cleared link answers.
inline constexpr const char* kServiceGone = "service no longer available";

template <class Peer>
class PeerLink {
 public:
  explicit PeerLink(Peer* peer) : peer_(peer) {}
  PeerLink(const PeerLink&) = delete;
  PeerLink& operator=(const PeerLink&) = delete;

  // Called by the peer's destructor; waits only for a use that is taking its reference, and
  // for the holder of the use lock, if one is set.
  void clear() {
    std::mutex* useLock = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      peer_ = nullptr;
      useLock = useLock_;
    }
    if (useLock != nullptr) std::lock_guard<std::mutex> wait(*useLock);
  }

  // A lock under which a user reads the peer pointer (readPeer) and then uses the peer after
  // the link's mutex (the host's frame lock, held across a frame): clear waits for it, so the
  // peer outlives that use. The user resets it before the lock dies. Requires: the lock is
  // never held while the peer is released on the same thread.
  void setUseLock(std::mutex* lock) {
    std::lock_guard<std::mutex> guard(mutex_);
    useLock_ = lock;
  }

  // use(javaObject) with a local reference held and no lock, or gone() once the link is
  // cleared or the Java object is collected (the peer's cleaner has not run yet).
  template <class Use, class Gone>
  auto withJavaObject(Use&& use, Gone&& gone) {
    velkor::jni::local_ref<velkor::jni::JObject> object;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (peer_ != nullptr) object = peer_->liveJavaObject();
    }
    if (!object) return gone();
    return use(object.get());
  }

  // read(peer) with the mutex held, or gone() once the link is cleared. Requires: `read`
  // calls no Java and nothing that may wait for Java.
  template <class Read, class Gone>
  auto readPeer(Read&& read, Gone&& gone) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (peer_ == nullptr) return gone();
    return read(*peer_);
  }

 private:
  std::mutex mutex_;
  Peer* peer_;                     // Guarded by mutex_.
  std::mutex* useLock_ = nullptr;  // Guarded by mutex_.
};

// A future that already holds the "service no longer available" failure.
template <class T>
std::future<T> serviceGoneFuture() {
  std::promise<T> promise;
  promise.set_exception(std::make_exception_ptr(std::runtime_error(kServiceGone)));
  return promise.get_future();
}

}  // namespace plimo::services::android
