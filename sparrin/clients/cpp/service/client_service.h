// The service side of the generated API requests: the service URL and its transport, and the
// request that turns a URL template and its parameters into a prepared HTTP request and runs it,
// optionally as a media download or through a media uploader.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sparrin/SparrinExport.h"
#include "sparrin/clients/cpp/auth/authorization_credential.h"
#include "sparrin/clients/cpp/data/jsoncpp_data.h"
#include "sparrin/clients/cpp/service/media_uploader.h"
#include "sparrin/clients/cpp/transport/http_transport.h"
#include "sparrin/clients/cpp/util/uri_template.h"

namespace sparrin::client {

class SPARRIN_EXPORT ClientService {
 public:
  ClientService(std::string_view root_url, std::string_view service_path,
                std::unique_ptr<HttpTransport> transport);
  virtual ~ClientService();

  // Before any request exists: requests copy the URL when they are made.
  void ChangeServiceUrl(std::string_view root_url, std::string_view service_path);
  const std::string& service_url() const { return service_url_; }
  std::string_view service_root() const {
    return std::string_view(service_url_).substr(0, root_length_);
  }
  std::string_view service_path() const {
    return std::string_view(service_url_).substr(root_length_);
  }
  HttpTransport* transport() const { return transport_.get(); }
  // For an owner that rewraps the transport; the service makes no request afterwards.
  std::unique_ptr<HttpTransport> ReleaseTransport() { return std::move(transport_); }
  void Shutdown() { in_shutdown_ = true; }
  bool in_shutdown() const { return in_shutdown_; }

 private:
  std::string service_url_;
  size_t root_length_ = 0;
  std::unique_ptr<HttpTransport> transport_;
  bool in_shutdown_ = false;
};

class SPARRIN_EXPORT ClientServiceRequest {
 public:
  // Without a request of its own when the service is shut down; the credential is not owned.
  ClientServiceRequest(const ClientService* service, AuthorizationCredential* credential,
                       const std::string& method, const std::string& relative_template);
  virtual ~ClientServiceRequest();
  ClientServiceRequest(const ClientServiceRequest&) = delete;
  ClientServiceRequest& operator=(const ClientServiceRequest&) = delete;

  // CANCELLED "shutdown" without an HTTP request; a preparation failure ends the HTTP request
  // with it unsent.
  virtual Status Execute();
  virtual void ExecuteAsync(HttpRequestCallback callback);
  virtual Status PrepareHttpRequest();
  virtual Status PrepareUrl(const std::string& url_template, std::string* url);
  // Generated requests expand their path variable here (fatal in the base).
  virtual Status AppendVariable(const std::string& name, const UriTemplateConfig& config,
                                std::string* target);
  // Generated requests write their set parameters here; the base adds alt=media for a download.
  virtual Status AppendOptionalQueryParameters(std::string* target);
  virtual Status ExecuteWithUploader();

  // Prepares the request and hands out its HTTP request for a batch; the service request is
  // gone afterwards. Null without an HTTP request.
  static std::unique_ptr<HttpRequest> ConvertIntoHttpRequest(
      std::unique_ptr<ClientServiceRequest> request);
  // Clears `data`, then the response's failure, or its body parsed as JSON.
  static Status ParseResponse(HttpResponse* response, JsonCppData* data);

  // For heap-made requests: deletes this request once its execution is over.
  void DeleteWhenDone();
  void set_uploader(std::unique_ptr<MediaUploader> uploader) { uploader_ = std::move(uploader); }
  MediaUploader* uploader() const { return uploader_.get(); }
  void set_use_media_download(bool use) { use_media_download_ = use; }
  bool use_media_download() const { return use_media_download_; }
  HttpRequest* mutable_http_request() { return http_request_.get(); }
  const std::string& url_template() const { return url_template_; }

 private:
  std::unique_ptr<HttpRequest> http_request_;
  bool delete_when_done_ = false;
  bool use_media_download_ = false;
  std::string url_template_;
  std::unique_ptr<MediaUploader> uploader_;
};

}  // namespace sparrin::client
