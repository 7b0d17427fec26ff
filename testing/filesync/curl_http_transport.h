// An HTTP transport over libcurl for the API client's tests against real sockets (the loopback
// servers and the fake cloud). Synchronous executions run on the caller's thread; asynchronous
// ones run on the transport's own worker thread and complete there. TLS is always verified,
// against `ca_certificates_path` when it names a file. An attempt's `timeout_ms` is a time
// without progress, as the transport contract has it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sparrin/clients/cpp/transport/http_transport.h"

namespace brannic::testing {

class CurlHttpTransport : public sparrin::client::HttpTransport {
 public:
  explicit CurlHttpTransport(const sparrin::client::TransportOptions& options);
  // Finishes the queued executions, then stops the worker.
  ~CurlHttpTransport() override;

  std::unique_ptr<sparrin::client::HttpRequest> NewHttpRequest(const std::string& method) override;

  // Runs `work` on the worker thread, after the work queued before it.
  void Post(std::function<void()> work);
  std::thread::id worker_id() const { return worker_.get_id(); }
  // Waits until no execution is queued or running; false if that took longer than `timeout_ms`.
  bool WaitUntilIdle(int64_t timeout_ms);
  // Executions and posted work waiting behind the one running.
  size_t queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }
  // Sends requests for another host to a local server: curl's "HOST:PORT:CONNECT-HOST:PORT".
  // Set before the first request.
  void AddConnectTo(const std::string& entry) { connect_to_.push_back(entry); }
  const std::vector<std::string>& connect_to() const { return connect_to_; }
  // Called with the method, the URL, the HTTP code (0 when none came) and the first 64 KiB of the
  // request body of each answer once it has been read, before the request's caller hears of it;
  // on the thread that executed it.
  using AnswerObserver = std::function<void(const std::string& method, const std::string& url,
                                            int32_t http_code, const std::string& sent)>;
  void set_answer_observer(AnswerObserver observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_observer_ = std::move(observer);
  }
  void ReportAnswer(const std::string& method, const std::string& url, int32_t http_code,
                    const std::string& sent) {
    AnswerObserver observer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      observer = answer_observer_;
    }
    if (observer) observer(method, url, http_code, sent);
  }

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  bool busy_ = false;
  std::vector<std::string> connect_to_;
  AnswerObserver answer_observer_;
  std::thread worker_;
};

}  // namespace brannic::testing
