/*
 * Chooses how metadata and media travel in one HTTP request and fills that request in. The setters
 * store the content, BuildRequest picks a plain metadata body, a multipart body or a bare media
 * body and writes url, Content-Type and body, and Upload or UploadAsync then runs the request. The
 * flag prepared_ ties the steps together: a successful build sets it, setting media or metadata
 * clears it, and the upload calls fail the request unsent without it.
 */
#include "sparrin/clients/cpp/service/media_uploader.h"

#include <random>
#include <sstream>
#include <vector>

#include "sparrin/clients/cpp/data/composite_data_reader.h"
#include "sparrin/clients/cpp/transport/http_constants.h"
#include "sparrin/clients/cpp/util/url.h"
#include "syncbase/base_logging.h"

namespace sparrin::client {

namespace {

// One 64-bit draw becomes an underscore and sixteen hex digits, lowest four bits first, so bits
// ending in 0x1f give a suffix that starts with "_f1". The generator is per thread, so concurrent
// uploaders need no lock.
std::string RandomBoundarySuffix() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char kDigits[] = "0123456789abcdef";
  std::string suffix = "_";
  uint64_t bits = random();
  for (int i = 0; i < 16; ++i, bits >>= 4) suffix += kDigits[bits & 15];
  return suffix;
}

}  // namespace

MediaUploader::MediaUploader(const MediaUploadSpec* spec, std::string base_url,
                             std::string path_template)
    : spec_(spec),
      boundary_(std::string(kBoundaryPrefix) + RandomBoundarySuffix()),
      base_url_(std::move(base_url)),
      path_template_(std::move(path_template)) {
  // The initializers only store the pointer, so this test comes early enough; BuildRequest
  // dereferences spec_ without another.
  BASE_CHECK(spec != nullptr) << "'spec' Must be non NULL";
}

MediaUploader::~MediaUploader() = default;

void MediaUploader::set_media_content_reader(std::string content_type,
                                             std::unique_ptr<DataReader> reader) {
  media_content_type_ = std::move(content_type);
  media_content_reader_ = std::move(reader);
  // New content makes an earlier build stale: BuildRequest may run again, and uploads are refused
  // until it has.
  prepared_ = false;
}

void MediaUploader::set_metadata(const JsonCppData& metadata) {
  std::ostringstream text;
  metadata.StoreToJsonStream(&text);
  set_metadata(text.str(), http::kApplicationJson);
}

void MediaUploader::set_metadata(std::string text, std::string content_type) {
  metadata_ = std::move(text);
  metadata_content_type_ = std::move(content_type);
  prepared_ = false;
}

std::unique_ptr<DataReader> MediaUploader::MultipartBody() {
  BASE_CHECK(media_content_reader_.get());
  std::string head = "--" + boundary_ + "\n";
  if (!metadata_content_type_.empty()) head += "Content-Type: " + metadata_content_type_ + "\n\n";
  head += metadata_ + "\n";
  head += "--" + boundary_ + "\n";
  if (!media_content_type_.empty()) head += "Content-Type: " + media_content_type_ + "\n\n";
  std::vector<std::unique_ptr<DataReader>> owned;
  owned.push_back(NewInMemoryDataReaderOwningString(std::move(head)));
  owned.push_back(std::move(media_content_reader_));
  // The newline before the closing delimiter belongs to the delimiter, not to the media, so
  // "hello" arrives without an added line end.
  owned.push_back(NewInMemoryDataReaderOwningString("\n--" + boundary_ + "--\n"));
  std::vector<DataReader*> parts;
  // Taken before owned is moved away: the move hands over the unique_ptrs, while the readers stay
  // at their addresses.
  for (const auto& part : owned) parts.push_back(part.get());
  return NewCompositeDataReader(std::move(parts), NewReadersDeleter(std::move(owned)));
}

Status MediaUploader::BuildRequest(HttpRequest* request, const UrlBuilder& builder) {
  if (prepared_) return Status(INTERNAL, "BuildRequest already called");
  std::unique_ptr<DataReader> body;
  std::string content_type;
  std::string upload_type;
  if (!media_content_reader_ && media_content_type_.empty()) {
    // The type decides, not the text: empty metadata text that has a type is still sent.
    if (metadata_content_type_.empty()) {
      return Status(INVALID_ARGUMENT, "Neither content nor metadata provided");
    }
    body = NewInMemoryDataReaderOwningString(metadata_);
    content_type = metadata_content_type_;
  } else if (!metadata_.empty() && spec_->multipart_allowed) {
    if (!media_content_reader_) {
      BASE_CHECK(!media_content_type_.empty());
      // A media type without a reader still gets its part, with an empty body.
      media_content_reader_ = NewInMemoryDataReader("", 0);
    }
    body = MultipartBody();
    content_type = std::string(http::kMultipartRelated) + "; boundary=" + boundary_;
    upload_type = "multipart";
  } else if (!metadata_.empty()) {
    if (media_content_reader_ && media_content_reader_->error()) {
      return Status(DATA_LOSS, "Error reading media content");
    }
    // A reader with nothing to read does not need multipart, so the metadata then goes out alone
    // as a plain request.
    if (media_content_reader_ && !media_content_reader_->done()) {
      return Status(UNIMPLEMENTED, "Media spec does not support multipart uploads");
    }
    body = NewInMemoryDataReaderOwningString(metadata_);
    content_type = metadata_content_type_;
  } else {
    content_type = media_content_type_;
    bool has_media = !media_content_type_.empty() ||
                     (media_content_reader_ && media_content_reader_->total_length() != 0);
    if (has_media) upload_type = "media";
    body = std::move(media_content_reader_);
  }
  // Without an upload kind the request goes to the ordinary API path; otherwise to the spec's
  // path, for example "upload/files?uploadType=media" below the base URL. Variables are still
  // unexpanded here.
  std::string url_template =
      upload_type.empty() ? JoinPath(base_url_, path_template_)
                          : JoinPath(base_url_, spec_->upload_path) + "?uploadType=" + upload_type;
  std::string url;
  Status status;
  if (builder) {
    status = builder(url_template, &url);
  } else {
    url = url_template;
  }
  // A failed builder leaves the request untouched and prepared_ false.
  if (!status.ok()) return status;
  request->set_url(url);
  request->AddHeader(http::kContentType, content_type);
  request->set_content_reader(std::move(body));
  prepared_ = true;
  return status;
}

Status MediaUploader::Upload(HttpRequest* request) {
  if (prepared_) return request->Execute();
  BASE_LOG(ERROR) << "Uploader was not prepared";
  Status status(INTERNAL, "Uploader was not prepared");
  request->FailWithoutExecuting(status);
  return status;
}

void MediaUploader::UploadAsync(HttpRequest* request, HttpRequestCallback callback) {
  if (prepared_) {
    request->ExecuteAsync(std::move(callback));
    return;
  }
  BASE_LOG(ERROR) << "Uploader was not prepared";
  // Registered first, because failing the request completes it and notifies at that moment.
  if (callback) request->state()->set_notify_callback(request, std::move(callback));
  request->FailWithoutExecuting(Status(INTERNAL, "Uploader was not prepared"));
}

}  // namespace sparrin::client
