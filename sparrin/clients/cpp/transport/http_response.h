// The answer half of one HTTP exchange: the response (status code, headers, body through a
// writer and a reader) and the request state machine whose final state gives the exchange its
// Status. The state is shared between the caller's thread and the thread the transport finishes
// on, so it is guarded by its own mutex and notifies only after releasing it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "sparrin/SparrinExport.h"
#include "sparrin/clients/cpp/data/data_reader.h"
#include "sparrin/clients/cpp/data/data_writer.h"
#include "sparrin/clients/cpp/util/status.h"

namespace sparrin::client {

class HttpRequest;

// Case-insensitive byte order of header names.
struct SPARRIN_EXPORT CaseInsensitiveLess {
  bool operator()(std::string_view a, std::string_view b) const;
};
SPARRIN_EXPORT bool EqualsIgnoringCase(std::string_view a, std::string_view b);

using HttpRequestCallback = std::function<void(HttpRequest*)>;

class SPARRIN_EXPORT HttpRequestState {
 public:
  enum StateCode : int32_t {
    UNSENT = 0,
    QUEUED = 1,
    SENDING = 2,
    COMPLETED = 3,
    SEND_FAILED = 4,
    TIMED_OUT = 5,
    CANCELLED = 6,
    ABORTED = 7,
    _NUM_STATES_ = 8,
  };
  // Requires: 0 <= code < _NUM_STATES_ (fatal otherwise).
  static bool IsStateDone(int32_t code);

  int32_t state_code() const;
  int32_t http_code() const;
  void set_http_code(int32_t http_code);
  Status transport_status() const;
  void set_transport_status(Status status);
  // Not failed so far: UNSENT, QUEUED, SENDING without a failure, COMPLETED with 2xx or 304.
  bool ok() const;
  bool done() const;
  bool has_notify_callback() const;
  // The Status that the current values give.
  Status status() const;

  // Back to UNSENT, no HTTP code, OK. Requires: no request or callback registered (fatal).
  void Reset();
  // Entering a final state from a non-final one hands the registered callback to the callback
  // executor of the request's transport.
  void TransitionAndNotifyIfDone(int32_t code);
  // Moves to the state the transport status and HTTP code call for; answers its Status.
  Status AutoTransitionAndNotifyIfDone();

  // Registers the callback to run once with `request` on completion. Requires: none registered.
  void set_notify_callback(HttpRequest* request, HttpRequestCallback callback);
  // Takes out the registered callback; null request when none.
  std::pair<HttpRequest*, HttpRequestCallback> TakeNotifyCallback();

 private:
  bool OkLocked() const;
  Status StatusLocked(int32_t state_code) const;

  mutable std::mutex mutex_;
  std::condition_variable done_condition_;
  Status transport_status_;
  int32_t state_code_ = UNSENT;
  int32_t http_code_ = 0;
  HttpRequest* request_ = nullptr;
  HttpRequestCallback callback_;
  bool has_notify_callback_ = false;
};

// Response headers in case-insensitive name order; repeated names keep their arrival order.
using HttpResponseHeaders = std::multimap<std::string, std::string, CaseInsensitiveLess>;

class SPARRIN_EXPORT HttpResponse {
 public:
  HttpResponse();
  virtual ~HttpResponse();
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;

  // Drops the body reader, clears the body writer and empties the headers.
  virtual void Clear();

  // The first header with this name (ignoring case), or null.
  const std::string* FindHeaderValue(std::string_view name) const;
  void AddHeader(std::string name, std::string value);
  const HttpResponseHeaders& headers() const { return headers_; }
  void ClearHeaders() { headers_.clear(); }

  DataReader* body_reader() { return body_reader_.get(); }
  void set_body_reader(std::unique_ptr<DataReader> reader) { body_reader_ = std::move(reader); }
  DataWriter* body_writer() { return body_writer_.get(); }
  void set_body_writer(std::unique_ptr<DataWriter> writer) { body_writer_ = std::move(writer); }

  // Exchanges body reader, body writer and headers with `other`; the states stay where they are.
  void SwapBodyAndHeaders(HttpResponse* other) {
    std::swap(body_reader_, other->body_reader_);
    std::swap(body_writer_, other->body_writer_);
    std::swap(headers_, other->headers_);
  }

  // The whole body from its start; OK and empty without a body.
  Status GetBodyString(std::string* out);

  HttpRequestState* state() { return state_.get(); }
  const HttpRequestState* state() const { return state_.get(); }
  int32_t http_code() const { return state_->http_code(); }
  // The code known so far to whoever is receiving the body: while another response receives it
  // on this one's behalf (a hop to another thread), that one's; else this response's own.
  int32_t receiving_http_code() const {
    return (receiving_ != nullptr ? receiving_ : this)->http_code();
  }
  // Likewise the first header of that name known so far.
  const std::string* FindReceivingHeaderValue(std::string_view name) const {
    return (receiving_ != nullptr ? receiving_ : this)->FindHeaderValue(name);
  }
  // Whether any header is known so far to whoever is receiving the body.
  bool HasReceivingHeaders() const {
    return !(receiving_ != nullptr ? receiving_ : this)->headers_.empty();
  }
  void set_receiving_response(const HttpResponse* response) { receiving_ = response; }
  Status status() const { return state_->status(); }
  bool done() const { return state_->done(); }
  bool ok() const { return state_->ok(); }

 private:
  std::unique_ptr<HttpRequestState> state_;
  std::unique_ptr<DataReader> body_reader_;
  std::unique_ptr<DataWriter> body_writer_;
  HttpResponseHeaders headers_;
  const HttpResponse* receiving_ = nullptr;
};

}  // namespace sparrin::client
