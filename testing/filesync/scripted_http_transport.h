// An HTTP transport for the API client's tests: it answers from a script instead of a network,
// captures every request it is handed, and fills responses the way a real transport must (status
// code, headers, body through the body writer). An answer can be held so that a test decides
// when an asynchronous request completes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sparrin/clients/cpp/transport/http_transport.h"

namespace brannic::testing {

using sparrin::client::HttpRequest;
using sparrin::client::HttpResponse;
using sparrin::client::Status;
using sparrin::client::TransportOptions;

struct ScriptedAnswer {
  int32_t http_code = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Not OK: the transport fails with it and sets no HTTP code.
  Status transport_status;
  // Asynchronous executions wait for ReleaseHeld.
  bool hold = false;
  // Headers and body first, the code only with the end, as the platform transport reports them.
  bool code_after_body = false;
};

struct CapturedRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::string body;
};

class ScriptedHttpTransport : public sparrin::client::HttpTransport {
 public:
  explicit ScriptedHttpTransport(const TransportOptions& options = TransportOptions());

  // Queues the answer to the next request; without answers a request fails UNAVAILABLE.
  void Answer(ScriptedAnswer answer);
  void Answer(int32_t http_code, std::string body = "") {
    ScriptedAnswer answer;
    answer.http_code = http_code;
    answer.body = std::move(body);
    Answer(std::move(answer));
  }
  std::vector<CapturedRequest> requests() const;
  // Completes the oldest held execution; false when none is held.
  bool ReleaseHeld();
  size_t held() const;

  std::unique_ptr<HttpRequest> NewHttpRequest(const std::string& method) override;

  // Fills `response` from `answer` as a transport's hooks must.
  static void Fill(const ScriptedAnswer& answer, HttpResponse* response);

 private:
  friend class ScriptedHttpRequest;
  ScriptedAnswer Take(HttpRequest* request);

  mutable std::mutex mutex_;
  std::deque<ScriptedAnswer> answers_;
  std::vector<CapturedRequest> requests_;
  std::deque<std::function<void()>> held_;
};

}  // namespace brannic::testing
