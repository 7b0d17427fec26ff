// The transport layer of the API-client library: the abstract transport that makes requests,
// the options every transport copies (user agent, trust settings, executors, error handler), the
// config that holds the default options and factory, the default error handler (redirects, one
// re-authorization on 401), the user agent, and the plain HTTP/1.1 writer and parser that put
// requests into, and take responses out of, a multipart batch body.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "sparrin/SparrinExport.h"
#include "sparrin/clients/cpp/data/data_reader.h"
#include "sparrin/clients/cpp/data/data_writer.h"
#include "sparrin/clients/cpp/transport/executor.h"
#include "sparrin/clients/cpp/transport/http_request.h"
#include "sparrin/clients/cpp/transport/http_response.h"
#include "sparrin/clients/cpp/util/status.h"

namespace sparrin::client {

class HttpTransportErrorHandler;

// The trust-store path that asks for TLS checks to be switched off.
inline constexpr char kDisableSslVerification[] = "DisableSslVerification";

struct SPARRIN_EXPORT TransportOptions {
  int32_t extra_number = 0;  // carried for the concrete transport
  std::string extra_string;  // carried for the concrete transport
  std::string user_agent;    // empty: the default user agent
  std::string ca_certificates_path;
  bool ssl_verification_disabled = false;
  Executor* executor = nullptr;                        // null: the default inline executor
  Executor* callback_executor = nullptr;               // null: the default inline executor
  HttpTransportErrorHandler* error_handler = nullptr;  // not owned

  void set_user_agent(std::string agent) { user_agent = std::move(agent); }
  // Stores the path; kDisableSslVerification sets the switch (and logs a warning). Whether a
  // transport honours the switch is its own affair.
  void set_ca_certificates_path(std::string path);
};

// Told about every attempt of every request of the transports a factory makes.
class SPARRIN_EXPORT RequestObserver {
 public:
  virtual ~RequestObserver() = default;
  virtual void AboutToSend(HttpRequest* request) = 0;
  virtual void ResponseReceived(HttpRequest* request, int32_t http_code) = 0;
  virtual void TransportFailed(HttpRequest* request, const Status& status) = 0;
};

class SPARRIN_EXPORT HttpTransport {
 public:
  explicit HttpTransport(const TransportOptions& options);
  virtual ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // Only marks the transport.
  virtual void Shutdown() { in_shutdown_ = true; }
  // A request of the transport's own class; it must not outlive the transport.
  virtual std::unique_ptr<HttpRequest> NewHttpRequest(const std::string& method) = 0;
  // Called once a client-service request has set the url.
  virtual void OnRequestPrepared(HttpRequest*) {}
  // True when the host this transport hands requests to signs each one itself (a platform
  // transport whose host adds its own token, whatever the request carries): every request then
  // keeps to the origin its execution started at, as one that carries a secret does.
  virtual bool HostSignsRequests() const { return false; }

  const std::string& id() const { return id_; }
  void set_id(std::string id) { id_ = std::move(id); }
  const TransportOptions& options() const { return options_; }
  const HttpRequestOptions& default_request_options() const { return default_request_options_; }
  HttpRequestOptions* mutable_default_request_options() { return &default_request_options_; }
  RequestObserver* observer() const { return observer_; }
  void set_observer(RequestObserver* observer) { observer_ = observer; }
  bool in_shutdown() const { return in_shutdown_; }

 private:
  std::string id_ = "Unidentified";
  TransportOptions options_;
  HttpRequestOptions default_request_options_;
  RequestObserver* observer_ = nullptr;
  bool in_shutdown_ = false;
};

// Decides after every failed attempt whether the request goes out again. Each call comes on the
// thread that runs the request's steps (for an asynchronous execution, the thread the attempt's
// answer came on), and may read and change the request (DecideRedirect, Authorize) inside the
// call only. A `Decision` may be given inside the call or later, on any thread (the library's
// own handler gives it at once, except for a 401 the credential is refreshed for: that decision
// comes on the thread the credential's refresh answers on, see
// AuthorizationCredential::RefreshAsync); the request's next attempt, or its end and callback,
// run where it is given. Give it exactly once: the execution waits for it, even once its request
// is gone. A caller that keeps to one thread brings each decision back there itself and takes
// only the first (the sync client's transport decorator wraps the handler so, and takes one
// let go without being given as no).
class SPARRIN_EXPORT HttpTransportErrorHandler {
 public:
  using Override = std::function<bool(int32_t attempts, HttpRequest* request)>;
  using Decision = std::function<void(bool)>;

  virtual ~HttpTransportErrorHandler() = default;
  virtual bool OnTransportError(int32_t num_retries, HttpRequest* request);
  virtual void OnTransportErrorAsync(int32_t num_retries, HttpRequest* request, Decision callback);
  virtual bool OnRedirect(int32_t num_redirects, HttpRequest* request);
  virtual void OnRedirectAsync(int32_t num_redirects, HttpRequest* request, Decision callback);
  // Re-authorizes once on a first 401; every other code is final.
  virtual bool OnHttpError(int32_t num_retries, HttpRequest* request);
  virtual void OnHttpErrorAsync(int32_t num_retries, HttpRequest* request, Decision callback);
  // Called with the refresh's answer, on the thread it came on; decides as the others do.
  virtual void OnCredentialRefreshed(Decision callback, HttpRequest* request,
                                     const Status& refresh_status);
  // Follows 301..307 except 304 through the request's PrepareRedirect.
  virtual bool DecideRedirect(int32_t num_redirects, HttpRequest* request);

  // Replaces the decision for one HTTP status code.
  void SetOverride(int32_t http_code, Override decision) {
    overrides_[http_code] = std::move(decision);
  }

 private:
  const Override* FindOverride(HttpRequest* request) const;

  std::map<int32_t, Override> overrides_;
};

class TransportConfig;

class SPARRIN_EXPORT HttpTransportFactory {
 public:
  explicit HttpTransportFactory(TransportConfig* config) : config_(config) {}
  virtual ~HttpTransportFactory() = default;

  // A transport with the config's default options, lent the factory's observer.
  std::unique_ptr<HttpTransport> New();
  void set_observer(std::unique_ptr<RequestObserver> observer) { observer_ = std::move(observer); }
  const std::string& default_id() const { return default_id_; }

 protected:
  virtual std::unique_ptr<HttpTransport> AllocTransport(const TransportOptions& options) = 0;

 private:
  TransportConfig* config_;
  HttpRequestOptions default_request_options_;
  std::unique_ptr<RequestObserver> observer_;
  std::string default_id_ = "UNKNOWN";
};

// The default options and factory. Must outlive every transport made from it: their options
// point at its error handler.
class SPARRIN_EXPORT TransportConfig {
 public:
  TransportConfig();
  ~TransportConfig();

  void ResetDefaultTransportFactory(std::unique_ptr<HttpTransportFactory> factory);
  void ResetDefaultErrorHandler(std::unique_ptr<HttpTransportErrorHandler> handler);
  const TransportOptions& default_transport_options() const { return default_options_; }
  TransportOptions* mutable_default_transport_options() { return &default_options_; }
  // INTERNAL "ResetDefaultTransportFactory has not been called." without a factory.
  std::unique_ptr<HttpTransport> NewDefaultTransport(Status* status);
  // Requires: a factory (fatal "Could not create transport." otherwise).
  std::unique_ptr<HttpTransport> NewDefaultTransportOrDie();

 private:
  TransportOptions default_options_;
  std::unique_ptr<HttpTransportFactory> factory_;
  std::unique_ptr<HttpTransportErrorHandler> error_handler_;
};

// "<application> morrin-api-cpp-client/0.3-morrinclient <system>/<release>".
SPARRIN_EXPORT std::string DefaultUserAgent();
SPARRIN_EXPORT std::string BuildUserAgent(std::string_view application_name);
// The base name of an executable path without its extension ("" for ".hidden").
SPARRIN_EXPORT std::string ApplicationNameOfExecutable(std::string_view path);

// Writes the request line and the headers in the request's order, then an empty line.
SPARRIN_EXPORT Status WriteHttpRequestPreamble(const HttpRequest& request, DataWriter* writer);
// Reads a whole HTTP/1.1 response into `response`; a malformed one leaves UNKNOWN with the reason
// as the state's transport status (what was read before the fault stays).
SPARRIN_EXPORT void ParseHttpResponse(DataReader* reader, HttpResponse* response);

}  // namespace sparrin::client
