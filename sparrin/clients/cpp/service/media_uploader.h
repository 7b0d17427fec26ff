// Sends a request's content as a simple upload, as a multipart/related upload with JSON metadata,
// or as plain metadata, by the upload endpoint's description.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sparrin/SparrinExport.h"
#include "sparrin/clients/cpp/data/data_reader.h"
#include "sparrin/clients/cpp/data/jsoncpp_data.h"
#include "sparrin/clients/cpp/service/media_upload_spec.h"
#include "sparrin/clients/cpp/transport/http_request.h"
#include "sparrin/clients/cpp/util/status.h"

namespace sparrin::client {

// Turns a URL template into a URL (the service request's PrepareUrl).
using UrlBuilder = std::function<Status(const std::string& url_template, std::string* url)>;

class SPARRIN_EXPORT MediaUploader {
 public:
  // The boundary's fixed start; every uploader adds a random suffix so that content cannot end
  // the part it is in.
  static constexpr char kBoundaryPrefix[] = "_-morrinapis_client_part";

  // `spec` must outlive the uploader (fatal when null).
  MediaUploader(const MediaUploadSpec* spec, std::string base_url, std::string path_template);
  ~MediaUploader();

  void set_media_content_reader(std::string content_type, std::unique_ptr<DataReader> reader);
  // The metadata as JSON text.
  void set_metadata(const JsonCppData& metadata);
  void set_metadata(std::string text, std::string content_type);

  // Sets the request's url, Content-Type and body. Once only: INTERNAL "BuildRequest already
  // called" after that.
  Status BuildRequest(HttpRequest* request, const UrlBuilder& builder);
  // Executes a built request; a request that was not built fails INTERNAL "Uploader was not
  // prepared" without being sent.
  Status Upload(HttpRequest* request);
  void UploadAsync(HttpRequest* request, HttpRequestCallback callback);

  const std::string& boundary() const { return boundary_; }
  bool prepared() const { return prepared_; }

 private:
  std::unique_ptr<DataReader> MultipartBody();

  const MediaUploadSpec* spec_;
  std::string boundary_;
  std::string base_url_;
  std::string path_template_;
  std::string metadata_;
  std::string metadata_content_type_;
  std::unique_ptr<DataReader> media_content_reader_;
  std::string media_content_type_;
  bool prepared_ = false;
};

}  // namespace sparrin::client
