// A FerlanService over libcurl: every request of the service runs on one thread of its own,
// through libcurl's multi interface, and its notifications are posted to the request's executor.
// A finished request leaves no thread, connection or handle behind. Redirects are not followed.
// The service waits for its running requests when destroyed.
#pragma once

#include <memory>
#include <thread>

#include "ferlan/Ferlan.h"

namespace velkor::ferlan {

namespace detail {
class CurlEngine;
}

class FERLAN_EXPORT CurlFerlanService : public FerlanService {
 public:
  CurlFerlanService();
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
