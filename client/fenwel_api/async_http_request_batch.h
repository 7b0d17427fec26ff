// Many calls of the remote files API in one HTTP exchange: a multipart/mixed body with one HTTP
// request per part, and an answer split into one HTTP response per part, in order. Every call's
// callback runs exactly once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/proto/fenwel_options.pb.h"
#include "sparrin/clients/cpp/service/client_service.h"
#include "sparrin/clients/cpp/transport/http_request.h"

namespace brannic::fenwel_api {

using ShutdownFlag = std::shared_ptr<std::atomic<bool>>;

// One call of a batch: an ordinary request that is never executed on its own.
class FILESYNC_EXPORT BatchElementRequest : public sparrin::client::HttpRequest {
 public:
  BatchElementRequest(const std::string& method, sparrin::client::HttpTransport* transport);

 protected:
  // Ends the request with INTERNAL: elements are only sent inside their batch.
  void DoExecute(sparrin::client::HttpResponse* response) override;
};

class FILESYNC_EXPORT AsyncHttpRequestBatch {
 public:
  enum Mode { kPlain = 0, kUpload = 1 };
  // The outer boundary's fixed start; each batch adds a random suffix so that no body can end
  // the part it is in.
  static constexpr char kBoundaryPrefix[] = "===============u93dnx15ro1p==";

  // `service` (root URL and transport) must outlive the batch. Continuations do nothing once
  // the flag is set.
  AsyncHttpRequestBatch(Mode mode, const sparrin::client::ClientService* service,
                        ShutdownFlag shutdown_flag);
  ~AsyncHttpRequestBatch();

  // Prepares the request and adds its HTTP request as the next part; nothing is added (and the
  // callback is dropped) when it has none.
  void AddRequest(std::unique_ptr<sparrin::client::ClientServiceRequest> request,
                  sparrin::client::HttpRequestCallback callback);
  void AddHttpRequest(std::unique_ptr<sparrin::client::HttpRequest> request,
                      sparrin::client::HttpRequestCallback callback);
  // Sends the batch; `callback` gets the outer request after every element's callback ran.
  void Execute(sparrin::client::HttpRequestCallback callback);

  sparrin::client::HttpRequest* batch_request() { return batch_request_.get(); }
  const std::vector<std::unique_ptr<BatchElementRequest>>& elements() const { return elements_; }
  const std::string& boundary() const { return boundary_; }
  const std::string& root() const { return root_; }
  const std::string& prefixed_root() const { return prefixed_root_; }

 private:
  void PrepareRequest();
  void PrepareFinalContentHttpRequest();
  void ProcessHttpResponse(sparrin::client::HttpRequest* outer);
  // `answer_date`: the whole answer's Date (may be null), the time of every part without one.
  std::string ResolveResponses(const std::string& body, const std::string& boundary,
                               const std::string* answer_date);
  void HandleAuthError();
  // True once the client is shut down: nothing more runs, and the batch lets go of its callback,
  // which may be what keeps it (and its callers) alive.
  bool LetGoAfterShutdown();
  void OnCredentialRefreshed(const sparrin::client::Status& status);
  void CompleteAll();
  void Finish();

  Mode mode_;
  std::string root_;
  std::string prefixed_root_;
  std::unique_ptr<sparrin::client::HttpRequest> batch_request_;
  std::string boundary_;
  std::vector<std::unique_ptr<BatchElementRequest>> elements_;
  ShutdownFlag shutdown_flag_;
  sparrin::client::HttpRequestCallback done_;
  // Keeps the batch alive while a refresh it asked for may still answer.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Collects calls and sends them as one batch: plain to the configured API host's "/batch", or
// as an upload batch when any call carries media.
class FILESYNC_EXPORT CloudRequestBatch {
 public:
  CloudRequestBatch(const FenwelOptions& options, const sparrin::client::ClientService* service,
                    ShutdownFlag shutdown_flag);
  ~CloudRequestBatch();

  void Add(std::unique_ptr<sparrin::client::ClientServiceRequest> request,
           sparrin::client::HttpRequestCallback callback);
  void Add(std::unique_ptr<sparrin::client::HttpRequest> request,
           sparrin::client::HttpRequestCallback callback);
  // Sends what was added since the last Execute; replaces the previous batch.
  void Execute(sparrin::client::HttpRequestCallback callback);
  size_t pending() const { return pending_.size(); }
  AsyncHttpRequestBatch* current() { return batch_.get(); }

 private:
  struct Entry {
    std::unique_ptr<sparrin::client::ClientServiceRequest> service_request;
    std::unique_ptr<sparrin::client::HttpRequest> http_request;
    sparrin::client::HttpRequestCallback callback;
  };

  FenwelOptions options_;
  const sparrin::client::ClientService* service_;
  ShutdownFlag shutdown_flag_;
  std::vector<Entry> pending_;
  std::unique_ptr<AsyncHttpRequestBatch> batch_;
};

}  // namespace brannic::fenwel_api
