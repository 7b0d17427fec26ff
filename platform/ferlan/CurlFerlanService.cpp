#include "ferlan/CurlFerlanService.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>

namespace velkor::ferlan {
namespace {

using mobile::omnil::executor::SerialExecutor;

class CancelFlagToken : public FerlanRequestToken {
 public:
  explicit CancelFlagToken(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  void cancel() override { flag_->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

std::string trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// One transfer: collects the head, posts each notification to the executor in order.
struct Transfer {
  FerlanRequest request;
  std::shared_ptr<FerlanCallbacks> callbacks;
  std::shared_ptr<SerialExecutor> executor;
  std::shared_ptr<std::atomic<bool>> cancelled;
  FerlanHeaders headers;
  uint16_t status = 0;
  bool headDelivered = false;
  int64_t bodyBytes = 0;

  template <class F>
  void post(F&& notify) {
    auto target = callbacks;
    executor->add([target, notify = std::forward<F>(notify)]() mutable { notify(*target); });
  }

  void deliverHead() {
    if (headDelivered) return;
    headDelivered = true;
    FerlanResponse response{status, headers};
    post([response = std::move(response)](FerlanCallbacks& c) mutable {
      c.onResponse(std::move(response));
    });
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
      transfer->headers.clear();
      auto space = line.find(' ');
      transfer->status =
          space == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(line.c_str() + space));
    } else {
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        transfer->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
      }
    }
    return size * count;
  }

  static size_t onData(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    if (transfer->cancelled->load()) return 0;
    transfer->deliverHead();
    transfer->bodyBytes += static_cast<int64_t>(size * count);
    auto buffer = std::make_shared<std::string>(data, size * count);
    transfer->post([buffer](FerlanCallbacks& c) {
      c.onBody(std::make_unique<const FerlanBuffer>(std::move(*buffer)));
    });
    return size * count;
  }

  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(self)->cancelled->load() ? 1 : 0;
  }

  void run() {
    CURL* curl = curl_easy_init();
    CURLcode result = CURLE_FAILED_INIT;
    curl_slist* headerList = nullptr;
    if (curl) {
      for (const auto& [name, value] : request.headers) {
        headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
      }
      curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
      curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::onData);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
      post([](FerlanCallbacks& c) { c.onRequestSent(); });
      result = curl_easy_perform(curl);
      curl_slist_free_all(headerList);
      curl_easy_cleanup(curl);
    }
    if (result == CURLE_OK && !cancelled->load()) {
      deliverHead();
      FerlanSummary summary{bodyBytes};
      post([summary](FerlanCallbacks& c) mutable { c.onEOM(std::move(summary)); });
    } else {
      FerlanError error;
      if (cancelled->load()) {
        error = {kFerlanErrorCancelled, "ferlan", static_cast<int>(result), "cancelled"};
      } else {
        error = {kFerlanErrorTransport, "curl", static_cast<int>(result),
                 curl_easy_strerror(result)};
      }
      post([error](FerlanCallbacks& c) { c.onError(error); });
    }
    // The last reference to the callbacks goes with the last posted notification.
    callbacks.reset();
  }
};

}  // namespace

CurlFerlanService::CurlFerlanService() { curl_global_init(CURL_GLOBAL_DEFAULT); }

CurlFerlanService::~CurlFerlanService() {
  std::list<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
}

std::unique_ptr<FerlanRequestToken> CurlFerlanService::sendRequest(
    FerlanRequest request, std::shared_ptr<FerlanRequestObserver>,
    std::unique_ptr<FerlanCallbacks> callbacks, std::shared_ptr<SerialExecutor> executor) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  auto transfer = std::make_shared<Transfer>();
  transfer->request = std::move(request);
  transfer->callbacks = std::shared_ptr<FerlanCallbacks>(std::move(callbacks));
  transfer->executor = std::move(executor);
  transfer->cancelled = cancelled;
  std::lock_guard<std::mutex> lock(mutex_);
  workers_.emplace_back([transfer] { transfer->run(); });
  return std::make_unique<CancelFlagToken>(cancelled);
}

}  // namespace velkor::ferlan
