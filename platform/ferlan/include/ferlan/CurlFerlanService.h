// A FerlanService over libcurl: each request runs on a worker thread of the service and its
// notifications are posted to the request's executor. Redirects are not followed. The service
// waits for its workers when destroyed.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "ferlan/Ferlan.h"

namespace velkor::ferlan {

class FERLAN_EXPORT CurlFerlanService : public FerlanService {
 public:
  CurlFerlanService();
  ~CurlFerlanService() override;
  CurlFerlanService(const CurlFerlanService&) = delete;
  CurlFerlanService& operator=(const CurlFerlanService&) = delete;

  std::unique_ptr<FerlanRequestToken> sendRequest(
      FerlanRequest request, std::shared_ptr<FerlanRequestObserver> observer,
      std::unique_ptr<FerlanCallbacks> callbacks,
      std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor) override;

 private:
  std::mutex mutex_;
  std::list<std::thread> workers_;
};

}  // namespace velkor::ferlan
