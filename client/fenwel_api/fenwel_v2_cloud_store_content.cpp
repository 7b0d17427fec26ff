// The cloud store's downloads and resumable uploads.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <utility>

#include "client/base/blocking_io.h"
#include "client/base/execution_context.h"
#include "client/base/logging.h"
#include "client/base/text_helpers.h"
#include "client/base/timer.h"
#include "client/common/cloud_hosts.h"
#include "client/common/token_bucket.h"
#include "client/common/url_util.h"
#include "client/fenwel_api/async_http_request_batch.h"
#include "client/fenwel_api/cloud_query_page.h"
#include "client/fenwel_api/content_transfer.h"
#include "client/fenwel_api/cross_thread_transport_decorator.h"
#include "client/fenwel_api/fenwel_api.h"
#include "client/fenwel_api/fenwel_config.h"
#include "client/fenwel_api/fenwel_util.h"
#include "client/fenwel_api/fenwel_v2_cloud_store_internal.h"
#include "client/proto/message_helpers.h"
#include "sparrin/clients/cpp/data/data_reader.h"
#include "sparrin/clients/cpp/transport/http_constants.h"
#include "sparrin/clients/cpp/util/date_time.h"
#include "sparrin/clients/cpp/util/escaping.h"
#include "sparrin/clients/cpp/util/text.h"
#include "sparrin/clients/cpp/util/url.h"
#include "syncbase/clock.h"

namespace http = sparrin::client::http;

namespace brannic::fenwel_api {

void FenwelV2CloudStoreImpl::DownloadContent(const std::string& item_id,
                                             const std::string& revision_id, int64_t offset,
                                             int64_t length, bool flag, ChunkDispatcher* dispatcher,
                                             ChunkCallback chunk_callback, StatusCallback done) {
  if (!service_ || service_->transport() == nullptr) return NotInitialized("DownloadContent");
  std::unique_ptr<HttpRequest> request = service_->transport()->NewHttpRequest(http::kGet);
  // Both ids are escaped: "?", "&" or "/" in them must not rewrite the URL.
  std::string url = std::string(service_->service_url()) + "files/" +
                    sparrin::client::EscapeForUrl(item_id) + "?alt=media";
  if (!revision_id.empty()) url += "&revisionId=" + sparrin::client::EscapeForUrl(revision_id);
  request->set_url(url);
  request->set_credential(credential_.get());
  request->mutable_options()->transfer_hint = flag ? 0 : 1;
  request->AddHeader("Range",
                     "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1));
  auto start = std::make_shared<std::atomic<int64_t>>(0);
  MetricsDelegate* metrics = metrics_delegate_;
  std::function<Status()> headers_after_body = chunk_callback.on_headers_after_body();
  std::function<bool()> whole_file = chunk_callback.on_whole_file();
  const int64_t file_size = chunk_callback.file_size();
  ChunkCallback wrapped = [start, metrics, chunk_callback = std::move(chunk_callback)](
                              DataBuffer chunk, bool confirmed) {
    int64_t started = start->load();
    if (started > 0) {
      metrics->RecordFirstChunkLatency(GetCurrentTimeMsec() - started);
      start->store(-1);
    }
    return chunk_callback(std::move(chunk), confirmed);
  };
  wrapped.set_on_headers_after_body(std::move(headers_after_body));
  wrapped.set_on_whole_file(std::move(whole_file));
  wrapped.set_file_size(file_size);
  auto writer = std::make_unique<ContentChunkWriter>(dispatcher, std::move(wrapped), request.get(),
                                                     std::max<int64_t>(length, 0));
  writer->ExpectRange(offset, std::max<int64_t>(length, 0));
  ContentChunkWriter* chunks = writer.get();
  request->response()->set_body_writer(std::move(writer));
  std::weak_ptr<FenwelV2CloudStoreImpl> weak = weak_from_this();
  auto owned = std::make_shared<std::unique_ptr<HttpRequest>>(std::move(request));
  TraceSpanRef span = OpenNamedSpan("DownloadContent", "Download Range",
                                    {{"offset", std::to_string(offset)},
                                     {"length", std::to_string(length)},
                                     {"revision_id", revision_id}});
  // No shutdown check before sending: the guard drops a late answer.
  SendWithToken(read_bucket_.get(), false,
                [weak, owned, start, chunks, span,
                 done = std::move(done)](const ShutdownFlag& shut_down) mutable {
                  auto self = weak.lock();  // alive while the gate sends
                  HttpRequest* raw = owned->release();
                  start->store(GetCurrentTimeMsec());
                  raw->DeleteWhenDone();
                  raw->ExecuteAsync([self, shut_down, chunks, span = std::move(span),
                                     done = std::move(done)](HttpRequest* request) mutable {
                    if (*shut_down) return;
                    EndTraceSpan(&span);
                    self->OnContentChunkDownloaded(request, chunks, self->read_bucket_.get(), done);
                  });
                });
}

void FenwelV2CloudStoreImpl::DownloadThumbnail(const std::string& item_id,
                                               ChunkCallback chunk_callback, StatusCallback done) {
  if (!service_ || service_->transport() == nullptr) return NotInitialized("DownloadThumbnail");
  if (*shutdown_flag_) {
    BRANNIC_LOG(INFO, "Shutdown called, cloud operation.");
    return;
  }
  std::unique_ptr<HttpRequest> request = service_->transport()->NewHttpRequest(http::kGet);
  request->set_url(BuildItemUrl(options_, item_id, false, ItemUrlKind::kThumbnail));
  request->mutable_options()->transfer_hint = 0;
  request->set_credential(credential_.get());
  auto writer =
      std::make_unique<ContentChunkWriter>(nullptr, std::move(chunk_callback), request.get());
  ContentChunkWriter* chunks = writer.get();
  request->response()->set_body_writer(std::move(writer));
  auto self = shared_from_this();
  ExecuteMethodWithToken(
      thumbnail_bucket_.get(), std::move(request),
      [self, chunks,
       span = OpenNamedSpan("DownloadThumbnail", "Download Thumbnail", {{"item", item_id}}),
       done = std::move(done)](HttpRequest* request) mutable {
        EndTraceSpan(&span);
        self->OnContentChunkDownloaded(request, chunks, self->thumbnail_bucket_.get(), done);
      });
}

void FenwelV2CloudStoreImpl::GetResumableUploadUrl(const fenwel::ds::Item& item,
                                                   const MutateItemRequest& mutation,
                                                   UrlCallback callback) {
  if (!service_ || service_->transport() == nullptr) {
    return NotInitialized("GetResumableUploadUrl");
  }
  bool is_new = item.id().rfind("local-", 0) == 0;
  if (!item.has_mime_type()) {
    Check(Here("GetResumableUploadUrl"), "Assertion failed: (item.has_mime_type())");
  }
  std::unique_ptr<HttpRequest> request;
  if (!is_new) {
    request = service_->transport()->NewHttpRequest(http::kPut);
    request->set_url(MakeUploadUrl(item.id(), UploadKind::kResumable));
    request->set_credential(credential_.get());
    request->AddHeader(http::kContentLength, "0");
  } else {
    if (mutation.existing_item_id().empty()) {
      Check(Here("GetResumableUploadUrl"),
            "Assertion failed: (!mutate_request.existing_item_id().empty())");
    }
    request = ClientServiceRequest::ConvertIntoHttpRequest(MakeCreateMethod(mutation));
    if (!request) return;  // the transport is shutting down
    request->set_url(MakeUploadUrl("", UploadKind::kResumable));
  }
  request->AddHeader("X-Upload-Content-Type", item.mime_type());
  auto self = shared_from_this();
  TraceSpanRef span = OpenNamedSpan("GetResumableUploadUrl", "Fetch Resumable Upload URL",
                                    {{"item_id", item.id()}});
  std::function<void()> on_conflict;
  if (is_new && !mutation.is_team_fenwel()) {
    on_conflict = [self, item, mutation, callback] {
      self->OpenUploadOfConflictingCreate(item, mutation, callback);
    };
  }
  ExecuteMethodWithToken(write_bucket_.get(), std::move(request),
                         [self, span, on_conflict = std::move(on_conflict),
                          callback = std::move(callback)](HttpRequest* request) mutable {
                           EndTraceSpan(&span);
                           self->OnResumableUploadUrlFetched(request, callback, on_conflict);
                         });
}

void FenwelV2CloudStoreImpl::OpenUploadOfConflictingCreate(const fenwel::ds::Item& item,
                                                           const MutateItemRequest& mutation,
                                                           UrlCallback callback) {
  auto self = shared_from_this();
  HandleCreateConflict(mutation, [self, item, callback = std::move(callback)](
                                     const fenwel::ds::MutateItemResponse& answer) {
    const Status status = static_cast<Status>(answer.status());
    if (status != SUCCESS || answer.item_id().empty()) {
      callback(status != SUCCESS ? status : kHttpError, std::string());
      return;
    }
    // The item takes the file's id, and its bytes go up as any existing file's do.
    fenwel::ds::Item existing = item;
    existing.set_id(answer.item_id());
    self->GetResumableUploadUrl(existing, MutateItemRequest(), callback);
  });
}

void FenwelV2CloudStoreImpl::FetchResumableUploadStatus(const std::string& url,
                                                        OffsetCallback callback) {
  if (!service_ || service_->transport() == nullptr) {
    return NotInitialized("FetchResumableUploadStatus");
  }
  std::unique_ptr<HttpRequest> request = service_->transport()->NewHttpRequest(http::kPost);
  request->set_url(url);
  AuthorizeForApi(request.get());  // the upload URL came from the server's Location
  request->AddHeader(http::kContentLength, "0");
  request->AddHeader("Content-Range", "bytes */*");
  request->set_content_reader(nullptr);
  request->set_async_content_reader(nullptr);
  auto self = shared_from_this();
  ExecuteMethodWithToken(write_bucket_.get(), std::move(request),
                         [self, callback = std::move(callback)](HttpRequest* request) {
                           self->OnResumableUploadStatusFetched(request, callback);
                         });
}

void FenwelV2CloudStoreImpl::ResumableUpload(const std::string& url, const fenwel::ds::Item& item,
                                             int64_t offset, int64_t length,
                                             std::shared_ptr<ContentInputStream> input,
                                             std::shared_ptr<ContentCache> content_cache,
                                             MutateCallback callback) {
  if (!service_ || service_->transport() == nullptr) return NotInitialized("ResumableUpload");
  auto status = std::make_shared<Status>(SUCCESS);
  auto reader = std::make_unique<AsyncDataReaderFromInputStream>(
      upload_leases_.Make({std::move(input), content_cache, Platform()}), metrics_delegate_,
      task_executor_, shutdown_flag_, status, offset, length);
  std::unique_ptr<HttpRequest> request =
      MakeHttpRequestForUpload(url, item, offset, length, true, std::move(reader));
  auto self = shared_from_this();
  TraceSpanRef span = OpenNamedSpan("ResumableUpload", "VESPERA_RESUMABLE_UPLOAD");
  ExecuteMethodWithToken(
      write_bucket_.get(), std::move(request),
      [self, span, status, callback = std::move(callback)](HttpRequest* request) mutable {
        EndTraceSpan(&span);
        fenwel::ds::MutateItemResponse answer;
        StatusWithMessage result = self->ClassifyHttp(request, self->write_bucket_.get());
        answer.set_status(static_cast<fenwel::ds::ResultStatus>(result.status));
        answer.set_error_message(result.message);
        if (*status != SUCCESS) {
          // The body could not be read: that, not the server's answer, is the outcome.
          answer.set_status(static_cast<fenwel::ds::ResultStatus>(*status));
        } else if (result.status == SUCCESS) {
          self->ParseMutateResponse(request->response(), &answer);
        }
        callback(answer);
      });
}

std::string FenwelV2CloudStoreImpl::MakeUploadUrl(const std::string& id, UploadKind kind) {
  std::string url(service_->service_root());
  url += "upload/";
  url += service_->service_path();
  url += "files";
  if (!id.empty()) url += "/" + sparrin::client::EscapeForUrl(id);
  url += kind == UploadKind::kResumable ? "?uploadType=resumable" : "?uploadType=multipart";
  url += "&supportsTeamFenwels=true&fields=";
  url += GenerateVesperaFieldName(item_fields_, false);
  return url;
}

std::unique_ptr<HttpRequest> FenwelV2CloudStoreImpl::MakeHttpRequestForUpload(
    const std::string& url, const fenwel::ds::Item& item, int64_t offset, int64_t length,
    bool length_headers, std::unique_ptr<sparrin::client::AsyncDataReader> reader) {
  if (offset < 0) Check(Here("MakeHttpRequestForUpload"), "Assertion failed: (offset >= 0)");
  std::unique_ptr<HttpRequest> request = service_->transport()->NewHttpRequest(http::kPut);
  request->set_url(url);
  AuthorizeForApi(request.get());  // a resumable URL came from the server's Location
  if (!item.has_mime_type()) {
    Check(Here("MakeHttpRequestForUpload"), "Assertion failed: (item.has_mime_type())");
  }
  request->AddHeader(http::kContentType, item.mime_type());
  if (length_headers) {
    request->AddHeader(http::kContentLength, std::to_string(length));
    if (offset > 0) {
      request->AddHeader("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                              std::to_string(offset + length - 1) + "/" +
                                              std::to_string(offset + length));
    }
  }
  request->set_content_reader(nullptr);
  request->set_async_content_reader(std::move(reader));
  return request;
}

void FenwelV2CloudStoreImpl::OnContentChunkDownloaded(HttpRequest* request,
                                                      ContentChunkWriter* chunks,
                                                      TokenBucket* bucket,
                                                      const StatusCallback& done) {
  if (chunks->chunk_status() != SUCCESS) {
    done(chunks->chunk_status());
    return;
  }
  HttpResponse* response = request->response();
  // Bytes of another range would be written where the asked ones belong.
  std::string range_error = chunks->RangeError(*response);
  if (!range_error.empty()) {
    BRANNIC_LOG(ERROR, "Failed to download content from %s: %s", request->url().c_str(),
                range_error.c_str());
    done(TEMPORARILY_UNAVAILABLE);
    return;
  }
  const std::string& error_body = chunks->error_body();
  if (response->body_reader() == nullptr && !error_body.empty()) {
    response->set_body_reader(sparrin::client::NewInMemoryDataReaderOwningString(error_body));
  }
  StatusWithMessage result;
  BucketFeedback feedback(bucket);
  PreProcessHttpResponse(response, &result, &feedback);
  if (result.status != SUCCESS) {
    BRANNIC_LOG(ERROR, "Failed to download content (%s) from %s\n%s",
                Status_Name(result.status).c_str(), request->url().c_str(),
                error_body.empty() ? "(no error body)" : error_body.c_str());
    if (response->body_reader() != nullptr) {
      std::string body;
      response->GetBodyString(&body);
      std::string cut_body = body.substr(0, 256);
      if (cut_body != error_body.substr(0, 256)) {
        BRANNIC_LOG(ERROR,
                    "ChunkWriter error body does not match response body string.\n"
                    "Response body string: %s",
                    cut_body.c_str());
      }
    } else if (!error_body.empty()) {
      BRANNIC_LOG(ERROR, "ChunkWriter error body is non-empty but response has no body reader.");
      Check(Here("OnContentChunkDownloaded"), "Assertion failed: (false)");
    }
  }
  done(result.status);
}

void FenwelV2CloudStoreImpl::OnResumableUploadUrlFetched(HttpRequest* request,
                                                         const UrlCallback& callback,
                                                         const std::function<void()>& on_conflict) {
  StatusWithMessage result = ClassifyHttp(request, write_bucket_.get());
  if (on_conflict && result.status == kHttpError && request->response()->http_code() == 409) {
    on_conflict();
    return;
  }
  if (result.status != SUCCESS) {
    callback(result.status, std::string());
    return;
  }
  const std::string* location = request->response()->FindHeaderValue(http::kLocation);
  if (location == nullptr) {
    BRANNIC_LOG(ERROR, "Missing Location header field when fetching resumable upload url");
    callback(kHttpError, std::string());
    return;
  }
  callback(SUCCESS, *location);
}

void FenwelV2CloudStoreImpl::OnResumableUploadStatusFetched(HttpRequest* request,
                                                            const OffsetCallback& callback) {
  StatusWithMessage result = ClassifyHttp(request, write_bucket_.get());
  if (result.status != SUCCESS) {
    callback(result.status, 0);
    return;
  }
  int32_t code = request->response()->http_code();
  if (code == 200 || code == 201) {
    callback(SUCCESS, -1);
    return;
  }
  const std::string* range = request->response()->FindHeaderValue("Range");
  if (range == nullptr) {
    if (code == 308) {
      callback(SUCCESS, 0);
      return;
    }
    BRANNIC_LOG(ERROR, "Missing Range header field when fetching resumable upload status");
    callback(kHttpError, 0);
    return;
  }
  size_t dash = range->find('-');
  if (dash != std::string::npos) {
    const char* text = range->c_str() + dash + 1;
    char* end = nullptr;
    errno = 0;
    long long last = std::strtoll(text, &end, 10);
    if (*text != '\0' && end != text && *end == '\0' && errno == 0 &&
        last != std::numeric_limits<long long>::max() && last >= -1) {
      callback(SUCCESS, static_cast<int64_t>(last) + 1);
      return;
    }
  }
  BRANNIC_LOG(ERROR, "Invalid format of Range header field: %s", range->c_str());
  callback(kHttpError, 0);
}

}  // namespace brannic::fenwel_api
