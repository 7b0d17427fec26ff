// The link from an engine-facing bridge to the native peer of a Java service. The engine may
// keep a bridge after the effect stops and after Java frees the peer, so the peer's destructor
// clears the link, and every use of the peer holds the link's mutex while it runs.
#pragma once

#include <future>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace plimo::services::android {

// What a request over a cleared link answers.
inline constexpr const char* kServiceGone = "service no longer available";

template <class Peer>
class PeerLink {
 public:
  explicit PeerLink(Peer* peer) : peer_(peer) {}
  PeerLink(const PeerLink&) = delete;
  PeerLink& operator=(const PeerLink&) = delete;

  // Called by the peer's destructor; waits for a use under way to end.
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    peer_ = nullptr;
  }

  // use(peer) with the mutex held, or gone() once the link is cleared. Requires: `use` does
  // not lead to the peer's destruction on this thread.
  template <class Use, class Gone>
  auto withPeer(Use&& use, Gone&& gone) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (peer_ == nullptr) return gone();
    return use(*peer_);
  }

 private:
  std::mutex mutex_;
  Peer* peer_;
};

// A future that already holds the "service no longer available" failure.
template <class T>
std::future<T> serviceGoneFuture() {
  std::promise<T> promise;
  promise.set_exception(std::make_exception_ptr(std::runtime_error(kServiceGone)));
  return promise.get_future();
}

}  // namespace plimo::services::android
