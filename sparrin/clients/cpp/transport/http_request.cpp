#include "sparrin/clients/cpp/transport/http_request.h"

#include <array>
#include <mutex>
#include <utility>

#include "sparrin/clients/cpp/auth/authorization_credential.h"
#include "sparrin/clients/cpp/transport/executor.h"
#include "sparrin/clients/cpp/transport/http_constants.h"
#include "sparrin/clients/cpp/transport/http_transport.h"
#include "sparrin/clients/cpp/util/url.h"
#include "syncbase/base_logging.h"

namespace sparrin::client {
namespace {

constexpr std::array<const char*, 7> kRankedHeaders = {
    http::kHost,        http::kAuthorization, http::kContentLength, http::kTransferEncoding,
    http::kContentType, http::kLocation,      http::kUserAgent};

// 1..7 for the ranked names, 0 for every other.
int HeaderRank(const std::string& name) {
  for (size_t i = 0; i < kRankedHeaders.size(); ++i) {
    if (EqualsIgnoringCase(name, kRankedHeaders[i])) return static_cast<int>(i) + 1;
  }
  return 0;
}

bool IsRedirectCode(int32_t code) { return code >= 300 && code <= 307 && code != 304; }

// A body whose length its request has learned. The body's own answer may come only through a
// thread of its owner's (a sync client answers on its own thread, the one a blocking transport
// holds in DoExecute), so a transport that asks again, as many wait for the length before they
// send, is answered at once with the length the request sent.
class LengthKnownBody : public AsyncDataReader {
 public:
  LengthKnownBody(std::unique_ptr<AsyncDataReader> body, int64_t length)
      : body_(std::move(body)), length_(length) {}

  bool HasError() const override { return body_->HasError(); }
  void ReadAsync(int64_t max, char* buffer, std::function<void(int64_t)> callback) override {
    body_->ReadAsync(max, buffer, std::move(callback));
  }
  void TotalLengthIfKnown(std::function<void(int64_t)> callback) override { callback(length_); }
  bool Rewind() override { return body_->Rewind(); }

 private:
  std::unique_ptr<AsyncDataReader> body_;
  const int64_t length_;
};

}  // namespace

bool HttpHeaderLess::operator()(const std::string& a, const std::string& b) const {
  int rank_a = HeaderRank(a);
  int rank_b = HeaderRank(b);
  if (rank_a != 0 || rank_b != 0) {
    if (rank_a == 0) return false;
    if (rank_b == 0) return true;
    return rank_a < rank_b;
  }
  return CaseInsensitiveLess()(a, b);
}

// One execution of a request: on the caller's stack for Execute, on the heap for ExecuteAsync.
class HttpRequestProcessor {
 public:
  explicit HttpRequestProcessor(HttpRequest* request)
      : request_(request), state_(request->state()), observer_(request->transport()->observer()) {}

  // Authorizes and adds the default headers; false when authorization failed, in which case the
  // failure is the transport status and nothing is sent.
  bool PrepareHeaders() {
    // Each execution's origin is the url it starts with, even one that names no plain origin:
    // no url a redirect reaches may take its place.
    request_->credential_origin_ = request_->url_;
    if (request_->credential_ != nullptr) {
      Status status = request_->Authorize();
      if (!status.ok()) {
        BASE_LOG(ERROR) << "Failed authorizing request for url=" << request_->url_;
        state_->set_transport_status(status);
        keep_going_ = false;
        return false;
      }
    }
    keep_going_ = true;
    request_->busy_ = true;
    if (request_->FindHeaderValue(http::kUserAgent) == nullptr) {
      const std::string& agent = request_->transport_->options().user_agent;
      request_->AddHeader(http::kUserAgent, agent.empty() ? DefaultUserAgent() : agent);
    }
    if (request_->FindHeaderValue(http::kHost) == nullptr) {
      request_->AddHeader(http::kHost, ParsedUrl(request_->url_).netloc());
    }
    return true;
  }

  // From now on the body answers `length` at once; a body reused after Clear already does.
  void KeepBodyLength(int64_t length) {
    std::unique_ptr<AsyncDataReader>& body = request_->async_content_reader_;
    if (body == nullptr || dynamic_cast<LengthKnownBody*>(body.get()) != nullptr) return;
    body = std::make_unique<LengthKnownBody>(std::move(body), length);
  }

  void AddLengthHeader(int64_t length) {
    if (length < 0) {
      if (request_->FindHeaderValue(http::kTransferEncoding) == nullptr) {
        request_->AddHeader(http::kTransferEncoding, "chunked");
      }
    } else if (request_->FindHeaderValue(http::kContentLength) == nullptr) {
      request_->AddHeader(http::kContentLength, std::to_string(length));
    }
  }

  void PrepareRequest() {
    if (PrepareHeaders() && request_->content_reader_) {
      AddLengthHeader(request_->content_reader_->total_length());
    }
  }

  void RunOnceSync() {
    if (!BeginAttempt()) {
      keep_going_ = false;
      return;
    }
    request_->DoExecute(request_->response_.get());
    AfterAttempt();
    DecideSync();
  }

  // Queues the next attempt, or finishes when there is none to make.
  void QueueOnExecutor() {
    if (FreedWhenDetached()) return;
    if (!keep_going_) {
      FinishAndFree();
      return;
    }
    Executor* executor = request_->transport_->options().executor;
    if (executor == nullptr) executor = DefaultExecutor();
    if (executor == nullptr) {
      FailQueueing(Status(INTERNAL, "No default executor configured"));
      return;
    }
    state_->TransitionAndNotifyIfDone(HttpRequestState::QUEUED);
    if (!executor->TryAdd(brannic::base::NewCallback([this] {
          if (!FreedWhenDetached()) RunOnceAsync();
        }))) {
      FailQueueing(Status(INTERNAL, "Executor queue is full"));
    }
  }

  void Finish() {
    request_->busy_ = false;
    bool delete_request = request_->options_.delete_when_done;
    final_status_ = state_->AutoTransitionAndNotifyIfDone();
    if (delete_request) delete request_;
  }

  bool keep_going() const { return keep_going_; }
  const Status& final_status() const { return final_status_; }

  // `Clear` let go of the request while an attempt or a decision was under way: this execution
  // keeps the response the attempt writes into, and ends on its own when the attempt answers.
  void Detach(std::unique_ptr<HttpResponse> response) {
    detached_response_ = std::move(response);
    detached_ = true;
  }
  // Frees a detached execution at the next step it is called back for; true when it did.
  bool FreedWhenDetached() {
    if (!detached_) return false;
    delete this;
    return true;
  }
  // An error handler's decision (a credential refresh) is still to come; the handler always
  // answers, so the execution can wait for it even when its request is gone.
  bool awaiting_decision() const { return awaiting_decision_; }

 private:
  // False when the body cannot be sent again from its start; the failure is then the status.
  bool BeginAttempt() {
    if (attempts_++ > 0 && !RewindBody()) {
      state_->set_transport_status(Status(UNKNOWN, "Could not rewind the request body"));
      return false;
    }
    state_->TransitionAndNotifyIfDone(HttpRequestState::SENDING);
    if (observer_ != nullptr) observer_->AboutToSend(request_);
    return true;
  }

  // Every attempt after the first (a redirect, a retry after re-authorization) sends the whole
  // body again.
  bool RewindBody() {
    DataReader* reader = request_->content_reader_.get();
    if (reader != nullptr && reader->offset() != 0 && reader->SetOffset(0) != 0) return false;
    AsyncDataReader* source = request_->async_content_reader_.get();
    return source == nullptr || source->Rewind();
  }

  void AfterAttempt() {
    HttpResponse* response = request_->response_.get();
    response->set_body_reader(response->body_writer()->NewDataReader());
    if (observer_ == nullptr) return;
    Status transport_status = state_->transport_status();
    if (!transport_status.ok()) {
      observer_->TransportFailed(request_, transport_status);
    } else if (state_->http_code() != 0) {
      observer_->ResponseReceived(request_, state_->http_code());
    }
  }

  enum class Outcome { kDone, kRedirect, kTransportError, kHttpError };

  Outcome Classify() const {
    if (state_->ok() || request_->transport_->options().error_handler == nullptr) {
      return Outcome::kDone;
    }
    if (IsRedirectCode(state_->http_code())) return Outcome::kRedirect;
    if (!state_->transport_status().ok()) return Outcome::kTransportError;
    return Outcome::kHttpError;
  }

  void DecideSync() {
    HttpTransportErrorHandler* handler = request_->transport_->options().error_handler;
    switch (Classify()) {
      case Outcome::kDone:
        keep_going_ = false;
        return;
      case Outcome::kRedirect:
        keep_going_ = handler->OnRedirect(num_redirects_, request_);
        if (keep_going_) ++num_redirects_;
        return;
      case Outcome::kTransportError:
        keep_going_ = handler->OnTransportError(num_retries_, request_);
        if (keep_going_) ++num_retries_;
        break;
      case Outcome::kHttpError:
        keep_going_ = handler->OnHttpError(num_retries_, request_);
        ++num_retries_;
        break;
    }
    if (keep_going_) ResetForRetry();
  }

  void RunOnceAsync() {
    if (!BeginAttempt()) {
      keep_going_ = false;
      FinishAndFree();
      return;
    }
    request_->DoExecuteAsync(request_->response_.get(), [this] {
      if (FreedWhenDetached()) return;
      AfterAttempt();
      DecideAsync();
    });
  }

  void DecideAsync() {
    HttpTransportErrorHandler* handler = request_->transport_->options().error_handler;
    switch (Classify()) {
      case Outcome::kDone:
        keep_going_ = false;
        QueueOnExecutor();
        return;
      case Outcome::kRedirect:
        awaiting_decision_ = true;
        handler->OnRedirectAsync(num_redirects_, request_, [this](bool again) {
          awaiting_decision_ = false;
          if (FreedWhenDetached()) return;
          keep_going_ = again;
          if (again) ++num_redirects_;
          QueueOnExecutor();
        });
        return;
      case Outcome::kTransportError:
        awaiting_decision_ = true;
        handler->OnTransportErrorAsync(num_retries_, request_, [this](bool again) {
          awaiting_decision_ = false;
          if (FreedWhenDetached()) return;
          keep_going_ = again;
          if (again) {
            ++num_retries_;
            ResetForRetry();
          }
          QueueOnExecutor();
        });
        return;
      case Outcome::kHttpError:
        awaiting_decision_ = true;
        handler->OnHttpErrorAsync(num_retries_, request_, [this](bool again) {
          awaiting_decision_ = false;
          if (FreedWhenDetached()) return;
          keep_going_ = again;
          ++num_retries_;
          if (again) ResetForRetry();
          QueueOnExecutor();
        });
        return;
    }
  }

  // A retried attempt starts from a clean response, so that two bodies are never joined.
  void ResetForRetry() {
    HttpResponse* response = request_->response_.get();
    response->Clear();
    state_->set_http_code(0);
    state_->set_transport_status(Status());
  }

  void FailQueueing(Status status) {
    state_->set_transport_status(std::move(status));
    keep_going_ = false;
    FinishAndFree();
  }

  void FinishAndFree() {
    request_->async_processor_ = nullptr;
    Finish();
    delete this;
  }

  HttpRequest* request_;
  HttpRequestState* state_;
  RequestObserver* observer_;
  Status final_status_;
  int32_t num_redirects_ = 0;
  int32_t num_retries_ = 0;
  int32_t attempts_ = 0;
  bool keep_going_ = true;
  bool awaiting_decision_ = false;
  bool detached_ = false;
  std::unique_ptr<HttpResponse> detached_response_;
};

HttpRequest::HttpRequest(std::string method, HttpTransport* transport)
    : http_method_(std::move(method)),
      options_(transport->default_request_options()),
      transport_(transport),
      response_(std::make_unique<HttpResponse>()) {
  if (http_method_ != http::kGet && http_method_ != http::kDelete && http_method_ != http::kHead) {
    content_reader_ = NewInMemoryDataReader("", 0);
  }
}

HttpRequest::~HttpRequest() {
  execution_.reset();
  if (async_processor_ != nullptr && async_processor_->awaiting_decision()) {
    // The decision still comes back to the execution, which then frees itself.
    async_processor_->Detach(std::move(response_));
    return;
  }
  // An execution whose transport never completes (a shut-down decorator, an inert request) can
  // no longer finish once its request is gone.
  delete async_processor_;
}

void HttpRequest::Clear() {
  state()->set_transport_status(Status(client::ABORTED, "Cleared request"));
  state()->AutoTransitionAndNotifyIfDone();
  BASE_CHECK(!state()->has_notify_callback());
  if (async_processor_ != nullptr) {
    // The attempt under way keeps writing into the response it was given: that response goes
    // with the execution, and the request starts over with a fresh one.
    async_processor_->Detach(std::move(response_));
    async_processor_ = nullptr;
    response_ = std::make_unique<HttpResponse>();
    busy_ = false;
  }
  execution_.reset();
  response_->Clear();
  state()->Reset();
  credential_ = nullptr;
  credential_origin_.clear();
  carries_secret_ = false;
  url_.clear();
  content_reader_.reset();
  headers_.clear();
}

Status HttpRequest::Execute() {
  if (state()->state_code() != HttpRequestState::QUEUED) {
    BASE_CHECK(HttpRequestState::UNSENT == state()->state_code())
        << "Must call Clear() before reusing";
  }
  execution_ = std::make_shared<char>(0);
  HttpRequestProcessor processor(this);
  processor.PrepareRequest();
  while (processor.keep_going()) processor.RunOnceSync();
  processor.Finish();
  return processor.final_status();
}

void HttpRequest::ExecuteAsync(HttpRequestCallback callback) {
  BASE_CHECK(HttpRequestState::UNSENT == state()->state_code())
      << "Must Clear request to reuse it.";
  if (callback) state()->set_notify_callback(this, std::move(callback));
  execution_ = std::make_shared<char>(0);
  auto* processor = new HttpRequestProcessor(this);
  async_processor_ = processor;
  if (!async_content_reader_) {
    processor->PrepareRequest();
    processor->QueueOnExecutor();
    return;
  }
  if (!processor->PrepareHeaders()) {
    processor->QueueOnExecutor();
    return;
  }
  async_content_reader_->TotalLengthIfKnown([processor](int64_t length) {
    if (processor->FreedWhenDetached()) return;
    processor->AddLengthHeader(length);
    processor->KeepBodyLength(length);
    processor->QueueOnExecutor();
  });
}

void HttpRequest::FailWithoutExecuting(const Status& status) {
  BASE_CHECK(HttpRequestState::UNSENT == state()->state_code());
  state()->set_transport_status(status);
  state()->AutoTransitionAndNotifyIfDone();
}

void HttpRequest::DeleteWhenDone() {
  if (state()->done() && !busy_) {
    delete this;
    return;
  }
  options_.delete_when_done = true;
}

void HttpRequest::DoExecuteAsync(HttpResponse* response, std::function<void()> done) {
  DoExecute(response);
  done();
}

void HttpRequest::AddHeader(const std::string& name, const std::string& value) {
  auto found = headers_.find(name);
  if (found != headers_.end() && EqualsIgnoringCase(found->first, name)) {
    found->second = value;
  } else {
    headers_.emplace(name, value);
  }
}

void HttpRequest::RemoveHeader(const std::string& name) { headers_.erase(name); }

const std::string* HttpRequest::FindHeaderValue(const std::string& name) const {
  auto found = headers_.find(name);
  return found == headers_.end() ? nullptr : &found->second;
}

bool HttpRequest::MayCarryCredential() const {
  if (credential_ == nullptr) return false;
  return client::MayCarryCredential(credential_origin_.empty() ? url_ : credential_origin_, url_);
}

Status HttpRequest::Authorize() {
  if (!MayCarryCredential()) {
    RemoveHeader(http::kAuthorization);
    return Status();
  }
  if (credential_origin_.empty()) credential_origin_ = url_;
  return credential_->AuthorizeRequest(this);
}

Status HttpRequest::PrepareRedirect(int32_t num_redirects) {
  if (num_redirects >= options_.max_redirects) {
    return Status(OUT_OF_RANGE, "Exceeded max_redirects=" + std::to_string(options_.max_redirects));
  }
  const std::string* location = response_->FindHeaderValue(http::kLocation);
  if (location == nullptr) {
    return Status(UNKNOWN, "Received HTTP " + std::to_string(state()->http_code()) +
                               " redirect but not Location Header");
  }
  std::string new_url = JoinUrl(url_, *location);
  const bool signed_by_host = transport_->HostSignsRequests();
  if ((carries_secret_ || signed_by_host) &&
      !client::MayCarryCredential(credential_origin_.empty() ? url_ : credential_origin_,
                                  new_url)) {
    return Status(UNKNOWN, "Refused HTTP " + std::to_string(state()->http_code()) +
                               " redirect to another origin: " +
                               (carries_secret_ ? "the request carries a secret"
                                                : "the transport's host signs every request"));
  }
  if (state()->http_code() == 303) {
    http_method_ = http::kGet;
    // Either body goes: the asynchronous one would otherwise be read out again for the GET.
    if (content_reader_ || async_content_reader_) {
      RemoveHeader(http::kContentType);
      RemoveHeader(http::kContentLength);
      RemoveHeader(http::kTransferEncoding);
      content_reader_.reset();
      async_content_reader_.reset();
    }
  }
  Status cleared = response_->body_writer()->Clear();
  if (!cleared.ok()) {
    BASE_LOG(ERROR) << "Could not clear response writer to redirect.";
    return cleared;
  }
  state()->set_transport_status(Status());
  state()->set_http_code(0);
  state()->TransitionAndNotifyIfDone(HttpRequestState::UNSENT);
  response_->ClearHeaders();
  for (const char* name : {http::kAuthorization, "if-none-match", "if-modified-since"}) {
    RemoveHeader(name);
  }
  ParsedUrl old_parts(url_);
  ParsedUrl new_parts(new_url);
  // The Host header was set for the first url; another host must not get it.
  if (old_parts.netloc() != new_parts.netloc() && FindHeaderValue(http::kHost) != nullptr) {
    AddHeader(http::kHost, new_parts.netloc());
  }
  url_ = std::move(new_url);
  return credential_ != nullptr ? Authorize() : Status();
}

void HttpRequest::TransferToAndDelete(HttpRequest* other) {
  BASE_CHECK(!busy_);
  other->options_ = options_;
  other->credential_ = credential_;
  other->credential_origin_ = credential_origin_;
  other->carries_secret_ = carries_secret_;
  std::swap(content_reader_, other->content_reader_);
  std::swap(async_content_reader_, other->async_content_reader_);
  std::swap(headers_, other->headers_);
  std::swap(response_, other->response_);
  std::swap(url_, other->url_);
  auto [registered, callback] = other->state()->TakeNotifyCallback();
  if (callback) other->state()->set_notify_callback(other, std::move(callback));
  delete this;
}

}  // namespace sparrin::client
