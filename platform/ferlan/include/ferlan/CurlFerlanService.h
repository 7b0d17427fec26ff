// A FerlanService over libcurl: every request of the service runs on one thread of its own,
// through libcurl's multi interface, and its notifications are posted to the request's executor.
// A finished request leaves no thread, connection or handle behind. Redirects are not followed.
// A stalled peer cannot hold a request or the service for good: transfers have a connect
// time-out and a low-speed limit, and destruction cancels what still runs after a bounded wait.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "ferlan/Ferlan.h"

namespace velkor::ferlan {

namespace detail {
class CurlEngine;
}

// What bounds a transfer and the service's destruction; the defaults suit a phone's network.
struct CurlFerlanLimits {
  // A connection not made within this ends the request with a transport error.
  std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);
  // A transfer that moves fewer than lowSpeedBytesPerSecond for lowSpeedTime ends the same way.
  long lowSpeedBytesPerSecond = 1;
  std::chrono::seconds lowSpeedTime = std::chrono::seconds(60);
  // Destruction lets running requests finish for this long, then cancels them.
  std::chrono::milliseconds shutdownWait = std::chrono::seconds(5);
  // Measures the shutdown wait; the steady clock when empty. Called from two threads.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

class FERLAN_EXPORT CurlFerlanService : public FerlanService {
 public:
  CurlFerlanService();
  explicit CurlFerlanService(CurlFerlanLimits limits);
  ~CurlFerlanService() override;
  CurlFerlanService(const CurlFerlanService&) = delete;
  CurlFerlanService& operator=(const CurlFerlanService&) = delete;

  // Thread-safe; never blocks on the network.
  std::unique_ptr<FerlanRequestToken> sendRequest(
      FerlanRequest request, std::shared_ptr<FerlanRequestObserver> observer,
      std::unique_ptr<FerlanCallbacks> callbacks,
      std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor) override;

 private:
  // Shared with the request tokens, whose cancels wake the engine's thread.
  std::shared_ptr<detail::CurlEngine> engine_;
  std::thread thread_;
};

}  // namespace velkor::ferlan
