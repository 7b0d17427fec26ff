// The link from an engine-facing bridge to the native peer of a Java service. The engine may
// keep a bridge after the effect stops and after Java frees the peer, so the peer's destructor
// clears the link. A use takes a local reference to the peer's Java object under the link's
// mutex and calls Java after unlocking: Java may release the peer from inside the call, or from
// a synchronized method that the call is waiting for, and the release must not wait for the
// call. Only the Java object and what the use copied under the mutex are touched after it.
#pragma once

#include <algorithm>
#include <future>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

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
  // for the holders of the use locks, one after the other.
  void clear() {
    std::vector<std::mutex*> useLocks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      peer_ = nullptr;
      useLocks = useLocks_;
    }
    for (std::mutex* useLock : useLocks) std::lock_guard<std::mutex> wait(*useLock);
  }

  // A lock under which a user reads the peer pointer (readPeer) and then uses the peer after
  // the link's mutex (a host's frame lock, held across a frame): clear waits for it, so the
  // peer outlives that use. Each user (one host each, when Java hands one object to several)
  // adds its own and removes it before the lock dies. Requires: the lock is never held while
  // the peer is released on the same thread.
  void addUseLock(std::mutex* lock) {
    std::lock_guard<std::mutex> guard(mutex_);
    useLocks_.push_back(lock);
  }
  void removeUseLock(std::mutex* lock) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = std::find(useLocks_.begin(), useLocks_.end(), lock);
    if (it != useLocks_.end()) useLocks_.erase(it);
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
  Peer* peer_;                         // Guarded by mutex_.
  std::vector<std::mutex*> useLocks_;  // Guarded by mutex_.
};

// A future that already holds the "service no longer available" failure.
template <class T>
std::future<T> serviceGoneFuture() {
  std::promise<T> promise;
  promise.set_exception(std::make_exception_ptr(std::runtime_error(kServiceGone)));
  return promise.get_future();
}

}  // namespace plimo::services::android
