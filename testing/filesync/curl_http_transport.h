// An HTTP transport over libcurl for the API client's tests against real sockets (the loopback
// servers and the fake cloud). Synchronous executions run on the caller's thread; asynchronous
// ones run on the transport's own worker thread and complete there, or, for a blocking transport,
// on the thread that starts them, as the contract's default DoExecuteAsync runs them. TLS is
// always verified, against `ca_certificates_path` when it names a file. An attempt's `timeout_ms`
// is its longest lag behind the floor rate, as the transport contract has it.
#pragma once

#include <atomic>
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
  // Where asynchronous executions run.
  enum class Execution { kOnWorker, kBlockingTheCaller };

  explicit CurlHttpTransport(const sparrin::client::TransportOptions& options,
                             Execution execution = Execution::kOnWorker);
  // Finishes the queued executions, then stops the worker.
  ~CurlHttpTransport() override;

  std::unique_ptr<sparrin::client::HttpRequest> NewHttpRequest(const std::string& method) override;

  // Runs `work` on the worker thread, after the work queued before it.
  void Post(std::function<void()> work);
  std::thread::id worker_id() const { return worker_.get_id(); }
  Execution execution() const { return execution_; }
  // When an answer's code and headers reach the response: before its body, as most transports
  // give them; the code only after the body, as the platform's Java transport gives it; or the
  // code and the headers both after it. The contract allows all three. Set before the first
  // request.
  enum class AnswerOrder { kHeadFirst, kCodeLast, kHeadLast };
  void set_answer_order(AnswerOrder order) { answer_order_ = order; }
  AnswerOrder answer_order() const { return answer_order_; }
  // Waits until no execution is queued or running; false if that took longer than `timeout_ms`.
  bool WaitUntilIdle(int64_t timeout_ms);
  // Executions and posted work waiting behind the one running.
  size_t queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }
  // Called as a host's transport is, once a client-service request has its URL: it may look at
  // the request and change it. Set before the first request.
  using Preparer = std::function<void(sparrin::client::HttpRequest* request)>;
  void set_preparer(Preparer preparer) { preparer_ = std::move(preparer); }
  void OnRequestPrepared(sparrin::client::HttpRequest* request) override {
    if (preparer_) preparer_(request);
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
  // Body bytes the answers brought, whether their writers took them or not: what a download
  // costs on the wire. Any thread.
  int64_t received_body_bytes() const { return received_body_bytes_.load(); }
  void CountBodyBytes(int64_t bytes) { received_body_bytes_ += bytes; }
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

  Preparer preparer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  bool busy_ = false;
  std::vector<std::string> connect_to_;
  AnswerObserver answer_observer_;
  const Execution execution_;
  AnswerOrder answer_order_ = AnswerOrder::kHeadFirst;
  std::atomic<int64_t> received_body_bytes_{0};
  std::thread worker_;
};

}  // namespace brannic::testing
