// The cloud API client's HTTP transport over Java: each execution hands a request context to the
// Java platform delegate's doHttpRequest, and Java reads the request and writes the response
// through the context's natives. Java is not told the attempt's time limit: the native side keeps
// it (TransferPace), counting the body bytes Java reads as taken (sent at the floor rate at worst,
// so a host that reads a body whole and then sends it over a slow uplink has it go on) and the
// header and body bytes it gives as arrived. An
// attempt that falls behind ends as timed out: an asynchronous one when the delegate's timer, set
// for the moment it would fall behind, finds it so, whatever Java still waits for; any attempt at
// the first native Java calls once it is behind, and every later call is refused. Only Java can
// end its own wait: a synchronous attempt returns when doHttpRequest does.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "client/FileSyncExport.h"
#include "client/android/jni_support.h"
#include "sparrin/clients/cpp/transport/http_transport.h"
#include "sparrin/clients/cpp/transport/transfer_pace.h"
#include "syncbase/clock.h"

namespace brannic::jni {

// What one execution shares between the request and the context Java holds. The request ends
// the exchange when the execution is over or the request goes; every native checks it first, so
// a context Java keeps too long touches nothing.
struct FILESYNC_EXPORT HttpExchange {
  std::mutex mutex;
  sparrin::client::HttpRequest* request = nullptr;    // null once ended
  sparrin::client::HttpResponse* response = nullptr;  // null once ended
  std::function<void()> completion;                   // empty for a synchronous execution
  bool async = false;
  bool completed = false;  // onSuccess or onError came
  // A read of the asynchronous body is inside the reader's ReadAsync: the request waits for it to
  // return before it lets the reader go.
  int reads_in_call = 0;
  // Signalled when a body read answers, a read call returns, or the exchange ends or completes.
  std::condition_variable changed;
  // The attempt's time limit, read on `clock`.
  Clock* clock = Clock::System();
  sparrin::client::TransferPace pace{0, 0};

  // Under `mutex`.
  bool live() const { return request != nullptr && !completed; }
  // Counts `bytes` that moved now; false once the attempt is behind its time limit.
  bool Paced(int64_t bytes) { return pace.Moved(bytes, clock->MonotonicNanos()); }
  // As Paced, for request body bytes Java took, which it may hold before it sends them.
  bool TookBody(int64_t bytes) { return pace.Taken(bytes, clock->MonotonicNanos()); }
};

// The object behind a leanbridge__HttpRequestContext handle.
class FILESYNC_EXPORT HttpRequestContextPeer {
 public:
  explicit HttpRequestContextPeer(std::shared_ptr<HttpExchange> exchange)
      : exchange_(std::move(exchange)) {}
  virtual ~HttpRequestContextPeer() = default;

  std::string GetMethod();
  std::string GetUrl();
  bool IsAsync();
  // Serialized HttpRequestHeaders in the request's header order.
  std::string GetRequestHeaders();
  bool HasRequestBody();
  void AddResponseHeader(std::string name, std::string value);
  // The count read into `out`, or -1: at the end of the body with `failure` left empty, or, with
  // `failure` set, when the body cannot be read (its reader failed, its answer was lost, or the
  // exchange has ended), which Java must take as an aborted request, not a finished body.
  int32_t ReadRequestBody(char* out, int32_t length, std::string* failure);
  // False when the write fails or the exchange has ended.
  bool WriteResponseBody(const char* data, int32_t length);
  // Each completes the exchange once; later calls do nothing.
  void OnSuccess(int32_t http_code);
  void OnError(int32_t code, std::string message);

 private:
  std::shared_ptr<HttpExchange> exchange_;
};

// Ends `exchange` with a transport failure unless it has completed, running the completion once.
FILESYNC_EXPORT void FailExchange(const std::shared_ptr<HttpExchange>& exchange, int32_t code,
                                  const std::string& message);

class FILESYNC_EXPORT JniHttpTransport : public sparrin::client::HttpTransport {
 public:
  // Each request keeps a share of `delegate` for as long as Java may call back on it. Attempts'
  // time limits are read on `clock`, which must tell the time the delegate's timers run on.
  JniHttpTransport(const sparrin::client::TransportOptions& options, SharedGlobalRef delegate,
                   Clock* clock = Clock::System());
  std::unique_ptr<sparrin::client::HttpRequest> NewHttpRequest(const std::string& method) override;
  // The Java host signs what it is handed: the client's credential is empty on this platform.
  bool HostSignsRequests() const override { return true; }
  const SharedGlobalRef& delegate() const { return delegate_; }
  Clock* clock() const { return clock_; }

 private:
  SharedGlobalRef delegate_;
  Clock* clock_;
};

class FILESYNC_EXPORT JniHttpTransportFactory : public sparrin::client::HttpTransportFactory {
 public:
  JniHttpTransportFactory(sparrin::client::TransportConfig* config, SharedGlobalRef delegate,
                          Clock* clock = Clock::System())
      : HttpTransportFactory(config), delegate_(std::move(delegate)), clock_(clock) {}

 protected:
  std::unique_ptr<sparrin::client::HttpTransport> AllocTransport(
      const sparrin::client::TransportOptions& options) override;

 private:
  SharedGlobalRef delegate_;
  Clock* clock_;
};

}  // namespace brannic::jni
