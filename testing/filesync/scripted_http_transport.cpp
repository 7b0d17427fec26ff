/*
 * Each execution is matched with the next queued answer in the order requests arrive: Take records
 * the request and pops the answer, and Fill writes that answer into the response. An asynchronous
 * execution is either completed on the spot or parked until ReleaseHeld runs it. The one mutex
 * guards answers, captured requests and parked completions, and is released before a completion
 * runs.
 */
#include "testing/filesync/scripted_http_transport.h"

#include <climits>
#include <future>
#include <vector>

namespace brannic::testing {

class ScriptedHttpRequest : public HttpRequest {
 public:
  ScriptedHttpRequest(const std::string& method, ScriptedHttpTransport* transport)
      : HttpRequest(method, transport), scripted_(transport) {}

 protected:
  void DoExecute(HttpResponse* response) override {
    // `hold` has no effect here: the response is filled before the call returns.
    ScriptedHttpTransport::Fill(scripted_->Take(this), response);
  }

  void DoExecuteAsync(HttpResponse* response, std::function<void()> done) override {
    // The answer is used up now, even if it is held, so answers follow the order of execution and
    // requests() already shows a request that still waits.
    ScriptedAnswer answer = scripted_->Take(this);
    // The closure owns a copy of the answer but only a pointer to the response, which must
    // therefore outlive a held execution.
    auto complete = [answer, response, done = std::move(done)] {
      ScriptedHttpTransport::Fill(answer, response);
      done();
    };
    if (!answer.hold) {
      complete();
      return;
    }
    std::lock_guard<std::mutex> lock(scripted_->mutex_);
    scripted_->held_.push_back(std::move(complete));
  }

 private:
  ScriptedHttpTransport* scripted_;
};

ScriptedHttpTransport::ScriptedHttpTransport(const TransportOptions& options)
    : HttpTransport(options) {
  set_id("Scripted");
}

void ScriptedHttpTransport::Answer(ScriptedAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(std::move(answer));
}

std::vector<CapturedRequest> ScriptedHttpTransport::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool ScriptedHttpTransport::ReleaseHeld() {
  std::function<void()> complete;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_.empty()) return false;
    complete = std::move(held_.front());
    held_.pop_front();
  }
  // Runs without the lock, because `done` may start another request, whose Take locks the same
  // non-recursive mutex and would deadlock.
  complete();
  return true;
}

size_t ScriptedHttpTransport::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_.size();
}

std::unique_ptr<HttpRequest> ScriptedHttpTransport::NewHttpRequest(const std::string& method) {
  return std::make_unique<ScriptedHttpRequest>(method, this);
}

ScriptedAnswer ScriptedHttpTransport::Take(HttpRequest* request) {
  CapturedRequest captured;
  captured.method = request->http_method();
  captured.url = request->url();
  for (const auto& header : request->headers()) captured.headers.push_back(header);
  // With both readers set, the asynchronous one is read. The body is read before the mutex is
  // taken, so a slow reader does not block other callers.
  if (request->async_content_reader() == nullptr && request->content_reader() != nullptr) {
    // A retried or redirected request sends its body again from the start.
    if (request->content_reader()->offset() != 0) request->content_reader()->SetOffset(0);
    request->content_reader()->ReadToString(INT64_MAX, &captured.body);
  } else if (request->async_content_reader() != nullptr) {
    // Read as a transport would, until the end or a failure; the answer stays the scripted one.
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      // A promise can be set only once, so each chunk gets a new one; waiting on it turns the
      // asynchronous read into a blocking one.
      std::promise<int64_t> count;
      request->async_content_reader()->ReadAsync(static_cast<int64_t>(buffer.size()), buffer.data(),
                                                 [&count](int64_t read) { count.set_value(read); });
      int64_t read = count.get_future().get();
      // Bytes read before a failure stay in the captured body.
      if (read <= 0) break;
      captured.body.append(buffer.data(), static_cast<size_t>(read));
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(std::move(captured));
  // The request is recorded even without an answer: with one answer queued and two requests, both
  // are captured and the second fails.
  if (answers_.empty()) {
    ScriptedAnswer none;
    none.transport_status = Status(sparrin::client::UNAVAILABLE, "No scripted answer");
    return none;
  }
  ScriptedAnswer answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void ScriptedHttpTransport::Fill(const ScriptedAnswer& answer, HttpResponse* response) {
  if (!answer.transport_status.ok()) {
    response->state()->set_transport_status(answer.transport_status);
    return;
  }
  if (!answer.code_after_body) response->state()->set_http_code(answer.http_code);
  for (const auto& [name, value] : answer.headers) response->AddHeader(name, value);
  response->body_writer()->Write(answer.body);
  if (answer.code_after_body) response->state()->set_http_code(answer.http_code);
  response->body_writer()->End();
}

}  // namespace brannic::testing
