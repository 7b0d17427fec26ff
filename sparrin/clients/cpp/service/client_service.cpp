#include "sparrin/clients/cpp/service/client_service.h"

#include "sparrin/clients/cpp/util/url.h"
#include "syncbase/base_logging.h"

namespace sparrin::client {

ClientService::ClientService(std::string_view root_url, std::string_view service_path,
                             std::unique_ptr<HttpTransport> transport)
    : transport_(std::move(transport)) {
  ChangeServiceUrl(root_url, service_path);
}

ClientService::~ClientService() = default;

void ClientService::ChangeServiceUrl(std::string_view root_url, std::string_view service_path) {
  service_url_ = JoinPath(root_url, service_path);
  root_length_ = root_url.size() + (root_url.empty() || root_url.back() != '/' ? 1 : 0);
  if (root_length_ > service_url_.size()) root_length_ = service_url_.size();
}

ClientServiceRequest::ClientServiceRequest(const ClientService* service,
                                           AuthorizationCredential* credential,
                                           const std::string& method,
                                           const std::string& relative_template) {
  if (service->in_shutdown()) return;
  url_template_ = service->service_url() + relative_template;
  http_request_ = service->transport()->NewHttpRequest(method);
  http_request_->set_credential(credential);
  http_request_->mutable_options()->delete_when_done = false;
}

ClientServiceRequest::~ClientServiceRequest() = default;

Status ClientServiceRequest::PrepareHttpRequest() {
  if (!http_request_) return Status(CANCELLED, "shutdown");
  std::string url;
  Status status = PrepareUrl(url_template_, &url);
  http_request_->set_url(url);
  http_request_->transport()->OnRequestPrepared(http_request_.get());
  return status;
}

Status ClientServiceRequest::PrepareUrl(const std::string& url_template, std::string* url) {
  Status expanded = UriTemplate::Expand(
      url_template,
      [this](const std::string& name, const UriTemplateConfig& config, std::string* target) {
        return AppendVariable(name, config, target);
      },
      url, nullptr);
  Status appended = AppendOptionalQueryParameters(url);
  return expanded.ok() ? appended : expanded;
}

Status ClientServiceRequest::AppendVariable(const std::string&, const UriTemplateConfig&,
                                            std::string*) {
  BASE_LOG(FATAL) << "Either override AppendVariable or PrepareHttpRequest";
  return Status(INTERNAL, "unreachable");
}

Status ClientServiceRequest::AppendOptionalQueryParameters(std::string* target) {
  if (!use_media_download_) return Status();
  size_t query = target->find('?');
  const char* separator = query == std::string::npos ? "?" : "&";
  bool found = false;
  if (query != std::string::npos) {
    for (size_t at = target->find("alt=", query); at != std::string::npos;
         at = target->find("alt=", at + 1)) {
      char before = (*target)[at - 1];
      if (before != '?' && before != '&') continue;
      found = true;
      std::string_view value = std::string_view(*target).substr(at + 4);
      if (value != "media" && value.rfind("media&", 0) != 0) {
        BASE_LOG(WARNING) << "alt parameter was already specified in url=" << *target
                          << " which is inconsistent with 'media' for media-download";
      }
    }
  }
  if (!found) *target += std::string(separator) + "alt=media";
  return Status();
}

Status ClientServiceRequest::ExecuteWithUploader() {
  if (!http_request_) return Status(CANCELLED, "shutdown");
  Status built = uploader_->BuildRequest(http_request_.get(),
                                         [this](const std::string& url_template, std::string* url) {
                                           return PrepareUrl(url_template, url);
                                         });
  if (!built.ok()) {
    http_request_->FailWithoutExecuting(built);
    return built;
  }
  return uploader_->Upload(http_request_.get());
}

Status ClientServiceRequest::Execute() {
  if (!http_request_) return Status(CANCELLED, "shutdown");
  Status status;
  if (uploader_) {
    status = ExecuteWithUploader();
  } else {
    status = PrepareHttpRequest();
    if (!status.ok()) {
      http_request_->FailWithoutExecuting(status);
      return status;
    }
    status = http_request_->Execute();
  }
  if (delete_when_done_) delete this;
  return status;
}

void ClientServiceRequest::ExecuteAsync(HttpRequestCallback callback) {
  if (delete_when_done_) {
    callback = [this, callback = std::move(callback)](HttpRequest* request) {
      if (callback) callback(request);
      // The execution read its own delete mark before this callback ran, so a mark set now
      // would never be seen: the finished request goes at once (a callback may delete it).
      http_request_.release();
      if (request != nullptr) request->DeleteWhenDone();
      delete this;
    };
  }
  if (!http_request_) {
    if (callback) callback(nullptr);
    return;
  }
  if (callback) http_request_->state()->set_notify_callback(http_request_.get(), callback);
  Status status;
  if (uploader_) {
    status = uploader_->BuildRequest(http_request_.get(),
                                     [this](const std::string& url_template, std::string* url) {
                                       return PrepareUrl(url_template, url);
                                     });
  } else {
    status = PrepareHttpRequest();
  }
  if (!status.ok()) {
    http_request_->FailWithoutExecuting(status);
    return;
  }
  HttpRequest* request = http_request_.get();
  if (uploader_) {
    uploader_->UploadAsync(request, nullptr);
  } else {
    request->ExecuteAsync(nullptr);
  }
}

std::unique_ptr<HttpRequest> ClientServiceRequest::ConvertIntoHttpRequest(
    std::unique_ptr<ClientServiceRequest> request) {
  if (!request->http_request_) return nullptr;
  Status status = request->PrepareHttpRequest();
  if (!status.ok()) {
    BASE_LOG(WARNING) << "Error preparing request: " << status.error_message();
    request->http_request_->state()->set_transport_status(status);
  }
  return std::move(request->http_request_);
}

Status ClientServiceRequest::ParseResponse(HttpResponse* response, JsonCppData* data) {
  data->Clear();
  Status status = response->status();
  if (!status.ok()) return status;
  if (response->body_reader() == nullptr) return Status(INTERNAL, "Response has no body to parse.");
  return data->LoadFromJsonReader(response->body_reader());
}

void ClientServiceRequest::DeleteWhenDone() {
  if (http_request_ && http_request_->state()->done()) {
    http_request_.release()->DeleteWhenDone();
    delete this;
    return;
  }
  delete_when_done_ = true;
}

}  // namespace sparrin::client
