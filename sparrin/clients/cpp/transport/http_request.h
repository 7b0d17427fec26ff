// One HTTP exchange of the API-client library. The request is abstract: a concrete transport
// derives from it and implements the execution hooks, while everything around them is here:
// authorization, default headers in a fixed order, the state machine and its final Status,
// redirects, handing failures to the transport's error handler, synchronous and asynchronous
// execution, completion callbacks and requests that delete themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "sparrin/SparrinExport.h"
#include "sparrin/clients/cpp/data/async_data_reader.h"
#include "sparrin/clients/cpp/data/data_reader.h"
#include "sparrin/clients/cpp/data/data_writer.h"
#include "sparrin/clients/cpp/transport/http_response.h"
#include "sparrin/clients/cpp/util/status.h"

namespace sparrin::client {

class AuthorizationCredential;
class HttpRequestProcessor;
class HttpTransport;

struct SPARRIN_EXPORT HttpRequestOptions {
  int64_t timeout_ms = 10000;  // one attempt's longest lag behind the floor rate (the transport's)
  int32_t max_retries = 1;     // carried for transports and error handlers
  int32_t max_redirects = 5;
  bool delete_when_done = false;
  int32_t transfer_hint = 0;  // carried for the concrete transport
};

// Host, Authorization, Content-Length, Transfer-Encoding, Content-Type, Location and User-Agent
// first, in that order; every other name after them, ignoring case.
struct SPARRIN_EXPORT HttpHeaderLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using HttpHeaderMap = std::map<std::string, std::string, HttpHeaderLess>;

class SPARRIN_EXPORT HttpRequest {
 public:
  virtual ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Ends a pending execution ABORTED (its callback runs), then empties the request for reuse;
  // method, options, transport and asynchronous body stay. An attempt still under way goes on
  // with the old response and its answer is dropped. Call it on the thread that runs the
  // request's asynchronous steps.
  virtual void Clear();

  // Runs the request on the calling thread. Requires: UNSENT (fatal otherwise).
  Status Execute();
  // Runs the request on the transport's executor; `callback` (may be empty) receives the request
  // in its final state through the callback executor. Each step after an answer runs on the
  // thread that answer came on: the transport's `done`, the body's length, an error handler's
  // decision (for a 401, the credential's refresh), so the callback too, unless the executors
  // move them; a caller that keeps to one thread brings those answers back there (the sync
  // client's transport and credential decorators do). An asynchronous body is asked its length
  // once, before the first attempt: from then on the body answers that length at once, on the
  // asking thread, so a transport that asks again needs no thread of the body's owner.
  // Requires: UNSENT (fatal otherwise).
  void ExecuteAsync(HttpRequestCallback callback);
  // Ends an UNSENT request with `status` without sending it.
  void FailWithoutExecuting(const Status& status);
  // Deletes the request now when it is finished and idle, else when its execution ends.
  void DeleteWhenDone();

  // Headers: names are unique ignoring case; adding a present name replaces its value.
  void AddHeader(const std::string& name, const std::string& value);
  void RemoveHeader(const std::string& name);
  const std::string* FindHeaderValue(const std::string& name) const;
  const HttpHeaderMap& headers() const { return headers_; }

  const std::string& url() const { return url_; }
  void set_url(std::string url) { url_ = std::move(url); }
  const std::string& http_method() const { return http_method_; }
  void set_http_method(std::string method) { http_method_ = std::move(method); }
  const HttpRequestOptions& options() const { return options_; }
  HttpRequestOptions* mutable_options() { return &options_; }
  AuthorizationCredential* credential() const { return credential_; }
  // The credential is not owned and must outlive the request's executions.
  void set_credential(AuthorizationCredential* credential) { credential_ = credential; }
  HttpTransport* transport() const { return transport_; }

  DataReader* content_reader() { return content_reader_.get(); }
  void set_content_reader(std::unique_ptr<DataReader> reader) {
    content_reader_ = std::move(reader);
  }
  std::unique_ptr<DataReader> TakeContentReader() { return std::move(content_reader_); }
  AsyncDataReader* async_content_reader() { return async_content_reader_.get(); }
  std::unique_ptr<AsyncDataReader> TakeAsyncContentReader() {
    return std::move(async_content_reader_);
  }
  void set_async_content_reader(std::unique_ptr<AsyncDataReader> source) {
    async_content_reader_ = std::move(source);
  }
  // Streams the response body elsewhere.
  void set_response_body_writer(std::unique_ptr<DataWriter> writer) {
    response_->set_body_writer(std::move(writer));
  }

  // True when the request has a credential and its url may carry it: the scheme, host and port
  // of the url its execution started with (MayCarryCredential). A first url that names no plain
  // origin (user information, a bad port) lets the credential go nowhere, after a redirect too.
  bool MayCarryCredential() const;
  // The credential's authorization when the url may carry it; otherwise Authorization is
  // removed and nothing is added. Outside an execution the first call fixes the origin.
  // Every path that adds the credential goes through here.
  Status Authorize();
  // The body or the url itself carries a secret (per-call tokens of a batch, a refresh token or
  // client secret, a key in the query): a redirect off the origin the execution started at is
  // refused, and the request fails with that. Cleared by Clear, handed on by TransferToAndDelete.
  void set_carries_secret(bool carries) { carries_secret_ = carries; }
  bool carries_secret() const { return carries_secret_; }
  // Valid while the current execution belongs to this request: Clear and destruction end it, so
  // that a late answer (a credential refresh) can tell the request it was for is gone.
  std::weak_ptr<const void> execution() const { return execution_; }

  // Follows the response's Location for redirect number `num_redirects`; the credential is sent
  // again only where MayCarryCredential allows, and a request that carries a secret, or any
  // request of a transport whose host signs it (HostSignsRequests), goes nowhere off its origin.
  Status PrepareRedirect(int32_t num_redirects);
  // Hands options, credential, bodies, headers, response, url and a registered callback to
  // `other`, then deletes this request. Requires: not busy (fatal).
  void TransferToAndDelete(HttpRequest* other);

  HttpResponse* response() { return response_.get(); }
  const HttpResponse* response() const { return response_.get(); }
  HttpRequestState* state() { return response_->state(); }
  const HttpRequestState* state() const { return response_->state(); }
  bool busy() const { return busy_; }

 protected:
  HttpRequest(std::string method, HttpTransport* transport);

  // What a transport's hooks must do, and all the library asks of them:
  // - send http_method() to url() as it stands (the library follows redirects and re-authorizes;
  //   the transport follows none), with headers() in map order and no header of its own that
  //   changes the request (a client library's "Expect: 100-continue" may be switched off);
  // - send the body: async_content_reader() when there is one: ReadAsync until it answers 0 (a
  //   negative answer fails the attempt), waiting for each answer, which may come on any
  //   thread, and may be waited for on the thread that runs DoExecute (the client's own upload
  //   bodies are read from its content cache, which answers without that thread); otherwise
  //   content_reader() when there is one, read from offset 0 until done()
  //   (a request with a body method starts with an empty one, which an asynchronous body
  //   overrides). Its length is in the Content-Length or Transfer-Encoding header already.
  //   Neither: no body;
  // - honour options().timeout_ms for the attempt, and the transport options' trust store;
  // - on an answer: set response->state()'s HTTP code and add each header to the response
  //   before the first body byte, when it is known by then (body writers may look at both as
  //   bytes arrive; a code given only at the end is taken, later); write the body through
  //   response->body_writer() (Write, then End), stopping when a Write fails; set the HTTP
  //   code at the end when it was not set before;
  // - on a failure: set the state's transport status (DEADLINE_EXCEEDED for a time-out,
  //   CANCELLED, ABORTED or any other code) and leave the HTTP code 0;
  // - never change the state code.
  // options().timeout_ms is how far an attempt may fall behind a floor rate
  // (kFloorBytesPerSecond, 512 bytes a second, counting the bytes of the request that reached
  // the peer, which bytes the system still queues for the link have not, and those of the answer
  // that arrived), not a bound on the whole attempt. The attempt fails with DEADLINE_EXCEEDED
  // once that long passed connecting or with no byte moving, the wait for the answer included,
  // or once a transfer slower than the floor has fallen that far behind (a byte a second: about
  // the limit after it began). A transfer at the floor or faster is never cut for its length, so
  // a large body still goes out over a slow uplink. TransferPace (transfer_pace.h) keeps the
  // account. 0 or less: no limit.
  virtual void DoExecute(HttpResponse* response) = 0;
  // The default runs DoExecute, then `done`. A transport may run `done` at once, or finish later
  // on any thread of its own, then runs `done` exactly once when the response is filled.
  virtual void DoExecuteAsync(HttpResponse* response, std::function<void()> done);

 private:
  friend class HttpRequestProcessor;

  std::string http_method_;
  HttpRequestOptions options_;
  HttpTransport* transport_;
  AuthorizationCredential* credential_ = nullptr;
  std::unique_ptr<AsyncDataReader> async_content_reader_;
  std::unique_ptr<DataReader> content_reader_;
  HttpHeaderMap headers_;
  std::unique_ptr<HttpResponse> response_;
  std::string url_;
  // The url whose scheme, host and port the credential and a secret may go to: the first url of
  // the execution (outside one, of the first Authorize); empty until then.
  std::string credential_origin_;
  bool carries_secret_ = false;
  std::shared_ptr<const void> execution_;
  bool busy_ = false;
  // The asynchronous execution in progress; a request destroyed before it ends frees it.
  HttpRequestProcessor* async_processor_ = nullptr;
};

}  // namespace sparrin::client
