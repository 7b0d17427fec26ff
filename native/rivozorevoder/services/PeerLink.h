// The link from an engine-facing bridge to the native peer of a Java service. The engine may
// keep a bridge after the effect stops and after Java frees the peer, so the peer's destructor
// clears the link. A use takes a local reference to the peer's Java object, or a keep on the
// peer (zxjni/Hybrid.h), under the link's mutex, and goes on after unlocking: Java may release
// the peer from inside the use, or from a synchronized method that the use is waiting for, and
// the release never waits for the use. What a keep holds is freed when the keep ends.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "zxjni/Hybrid.h"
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

  // Called by the peer's destructor; waits only for a use that is taking its reference or keep.
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    peer_ = nullptr;
  }

  // A handle that keeps the peer alive, or null once the link is cleared or Java has let go of
  // the peer.
  std::shared_ptr<Peer> keep() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (peer_ == nullptr) return nullptr;
    return velkor::jni::keepUnlessReleased(*peer_);
  }

  // Whether the peer is there and Java has not let go of it: a member built over a dead link
  // counts as not held, so the next create asks Java again.
  bool alive() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peer_ != nullptr && !velkor::jni::isReleased(*peer_);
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
  Peer* peer_;  // Guarded by mutex_.
};

// A future that already holds the "service no longer available" failure.
template <class T>
std::future<T> serviceGoneFuture() {
  std::promise<T> promise;
  promise.set_exception(std::make_exception_ptr(std::runtime_error(kServiceGone)));
  return promise.get_future();
}

}  // namespace plimo::services::android
