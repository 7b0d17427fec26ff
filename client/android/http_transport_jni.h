// The cloud API client's HTTP transport over Java: each execution hands a request context to the
// Java platform delegate's doHttpRequest, and Java reads the request and writes the response
// through the context's natives.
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

  // Under `mutex`.
  bool live() const { return request != nullptr && !completed; }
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
  // Each request keeps a share of `delegate` for as long as Java may call back on it.
  JniHttpTransport(const sparrin::client::TransportOptions& options, SharedGlobalRef delegate);
  std::unique_ptr<sparrin::client::HttpRequest> NewHttpRequest(const std::string& method) override;
  // The Java host signs what it is handed: the client's credential is empty on this platform.
  bool HostSignsRequests() const override { return true; }
  const SharedGlobalRef& delegate() const { return delegate_; }

 private:
  SharedGlobalRef delegate_;
};

class FILESYNC_EXPORT JniHttpTransportFactory : public sparrin::client::HttpTransportFactory {
 public:
  JniHttpTransportFactory(sparrin::client::TransportConfig* config, SharedGlobalRef delegate)
      : HttpTransportFactory(config), delegate_(std::move(delegate)) {}

 protected:
  std::unique_ptr<sparrin::client::HttpTransport> AllocTransport(
      const sparrin::client::TransportOptions& options) override;

 private:
  SharedGlobalRef delegate_;
};

}  // namespace brannic::jni
