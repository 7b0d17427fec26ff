#include "DownloadService/FerlanDownloadService.h"

#include <cstdlib>

#include "DownloadService/FetchSoftError.h"

namespace velkor::downloadservice {
namespace {

constexpr const char* kDomain = "FerlanDownloadService";

class FerlanTokenWrapper : public DownloadServiceToken {
 public:
  explicit FerlanTokenWrapper(std::unique_ptr<ferlan::FerlanWeakRequestToken> token)
      : token_(std::move(token)) {}
  void cancel() override { token_->cancel(); }

 private:
  std::unique_ptr<ferlan::FerlanWeakRequestToken> token_;
};

ferlan::FerlanError ownError(int code, const char* detail) {
  return ferlan::FerlanError{ferlan::kFerlanErrorUser, kDomain, code, detail};
}

// The caller cancelled a download whose last request ended before the cancel reached it.
ferlan::FerlanError cancelledError() {
  return ferlan::FerlanError{ferlan::kFerlanErrorCancelled, kDomain, 0, "cancelled"};
}

// "bytes <first>-<last>/<total>" with <total> possibly "*"; false when it is not that form.
bool parseContentRange(const std::string& text, int64_t* first, int64_t* total) {
  const std::string unit = "bytes ";
  if (text.compare(0, unit.size(), unit) != 0) return false;
  const char* cursor = text.c_str() + unit.size();
  char* end = nullptr;
  long long start = std::strtoll(cursor, &end, 10);
  if (end == cursor || *end != '-') return false;
  cursor = end + 1;
  std::strtoll(cursor, &end, 10);
  if (end == cursor || *end != '/') return false;
  cursor = end + 1;
  if (*cursor == '*' && cursor[1] == '\0') {
    *total = -1;
  } else {
    long long size = std::strtoll(cursor, &end, 10);
    if (end == cursor || *end != '\0') return false;
    *total = size;
  }
  *first = start;
  return true;
}

}  // namespace

FerlanDownloadService::FerlanDownloadService(ferlan::FerlanService* service,
                                             const std::string& assetDirectory)
    : service_(service), manager_(std::make_shared<FerlanStaticAssetManager>(assetDirectory)) {}

FerlanDownloadService::~FerlanDownloadService() = default;

std::unique_ptr<DownloadServiceToken> FerlanDownloadService::downloadFile(
    const ferlan::FerlanRequest& request, std::unique_ptr<DownloadServiceCallbacks> callbacks,
    std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor) {
  auto download = std::make_shared<FerlanDownloadServiceRequest>(
      service_, request, manager_, std::shared_ptr<DownloadServiceCallbacks>(std::move(callbacks)),
      std::move(executor));
  std::shared_ptr<ferlan::FerlanRequestToken> token = download->start();
  return std::make_unique<FerlanTokenWrapper>(
      std::make_unique<ferlan::FerlanWeakRequestToken>(token));
}

FerlanDownloadServiceRequest::FerlanDownloadServiceRequest(
    ferlan::FerlanService* service, ferlan::FerlanRequest request,
    std::shared_ptr<FerlanStaticAssetManager> manager,
    std::shared_ptr<DownloadServiceCallbacks> callbacks,
    std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor)
    : service_(service),
      request_(std::move(request)),
      manager_(std::move(manager)),
      callbacks_(std::move(callbacks)),
      executor_(std::move(executor)),
      forwardingToken_(std::make_shared<ferlan::FerlanRepeatingForwardingRequestToken>(nullptr)) {}

std::shared_ptr<ferlan::FerlanRequestToken> FerlanDownloadServiceRequest::start() {
  std::shared_ptr<FerlanStaticAsset> asset = manager_->previousNonInflightPartialAsset(request_);
  auto callbacks =
      std::make_unique<FerlanStaticAssetCallbacks>(shared_from_this(), callbacks_, asset, manager_);
  auto updater = forwardingToken_->beginTokenUpdate();
  ferlan::FerlanRequest toSend = request_;
  if (asset) {
    int64_t onDisk = asset->partialFileLength();
    if (onDisk > 0) toSend.headers.emplace_back("Range", "bytes=" + std::to_string(onDisk) + "-");
  }
  updater.updateChildToken(
      service_->sendRequest(std::move(toSend), nullptr, std::move(callbacks), executor_));
  return forwardingToken_;
}

void FerlanDownloadServiceRequest::cancel() {
  cancelled_ = true;
  forwardingToken_->cancel();
}

void FerlanDownloadServiceRequest::cancelForRestart() {
  restartPending_ = true;
  // Only this request: the forwarding token's own cancel would cancel the restart as well.
  forwardingToken_->cancelCurrentChild();
}

bool FerlanDownloadServiceRequest::restartIfNotCancelled() {
  clearRestartPending();
  // The caller's cancel reaches the forwarding token from any thread; once it has, no request is
  // sent again.
  if (cancelled_ || forwardingToken_->isCancelled()) return false;
  start();
  return true;
}

using Callbacks = FerlanDownloadServiceRequest::FerlanStaticAssetCallbacks;

Callbacks::FerlanStaticAssetCallbacks(std::shared_ptr<FerlanDownloadServiceRequest> download,
                                      std::shared_ptr<DownloadServiceCallbacks> callbacks,
                                      std::shared_ptr<FerlanStaticAsset> asset,
                                      std::shared_ptr<FerlanStaticAssetManager> manager)
    : download_(std::move(download)),
      callbacks_(std::move(callbacks)),
      asset_(std::move(asset)),
      manager_(std::move(manager)) {}

DownloadServiceSummary Callbacks::summary() const {
  if (!asset_) return DownloadServiceSummary(0, 0, 0, bodyBytes_, status_);
  return DownloadServiceSummary(manager_->getAssetResumeCntInDatabase(asset_.get()),
                                asset_->partialFileLength(), asset_->contentLength(), bodyBytes_,
                                status_);
}

bool Callbacks::ignoring() const {
  return download_->isCancelled() || download_->isRestartPending();
}

bool Callbacks::rangeMatchesFile(const ferlan::FerlanResponse& response) const {
  auto range = ferlan::detail::findFirstHeaderByNameHelper(response.headers, "Content-Range");
  int64_t first = 0;
  int64_t total = 0;
  if (!range.hasValue() || !parseContentRange(range.value(), &first, &total)) return false;
  if (first != asset_->partialFileLength()) return false;
  return total < 0 || total == asset_->contentLength();
}

void Callbacks::onResponse(ferlan::FerlanResponse&& response) {
  status_ = response.statusCode;
  if (status_ == 200) {
    asset_ = manager_->assetForResponse(download_->request(), response);
    return;
  }
  if (status_ == 206) {
    if (!asset_) {
      FETCH_SOFT_ERROR("FerlanDownloadService: staticAsset is nullptr");
      callbacks_->onFailure(ownError(status_, "server error"), summary());
      download_->cancel();
      return;
    }
    // Appending is sound only when the range starts where the file ends.
    if (asset_->matchesLastModified(response) && rangeMatchesFile(response)) {
      manager_->incrementAssetResumeCntInDatabase(asset_.get());
    } else {
      manager_->removeAssetFromDatabase(asset_.get());
      download_->cancelForRestart();
    }
    return;
  }
  DownloadServiceSummary failed(manager_->getAssetResumeCntInDatabase(asset_.get()), 0, 0, 0,
                                status_);
  callbacks_->onFailure(ownError(status_, "server error"), failed);
  download_->cancel();
}

void Callbacks::onBody(std::unique_ptr<const ferlan::FerlanBuffer> buffer) {
  if (ignoring() || !asset_) return;
  bodyBytes_ += static_cast<int64_t>(buffer->length());
  if (asset_->appendBuffer(std::move(buffer))) {
    callbacks_->onProgress(asset_->partialFileLength(), asset_->contentLength());
    return;
  }
  FETCH_SOFT_ERROR("FerlanDownloadService: file append error resumable=%d",
                   asset_->isResumable() ? 1 : 0);
  callbacks_->onFailure(ownError(1000, "file append error"), summary());
  asset_->cleanup();
  download_->cancel();
}

void Callbacks::onEOM(ferlan::FerlanSummary&&) {
  if (download_->isCancelled()) return;
  if (download_->isRestartPending()) {
    // The answer ended before the cancel reached it; no error follows, so restart here.
    if (asset_) asset_->removeFromInflight();
    if (!download_->restartIfNotCancelled()) {
      callbacks_->onFailure(cancelledError(), summary());
    }
    return;
  }
  if (!asset_) return;
  if (asset_->hasExpectedLength()) {
    callbacks_->onSuccess(asset_->path(), summary());
  } else {
    FETCH_SOFT_ERROR(
        "FerlanDownloadService: asset validity failure Content-Length: %lld != %lld resumable=%d",
        static_cast<long long>(asset_->contentLength()),
        static_cast<long long>(asset_->partialFileLength()), asset_->isResumable() ? 1 : 0);
    callbacks_->onFailure(ownError(1001, "asset length error"), summary());
  }
  asset_->cleanup();
}

void Callbacks::onError(const ferlan::FerlanError& error) {
  if (asset_) asset_->removeFromInflight();
  // A caller's cancel made while the restart was on its way ends the download here, reported as
  // the cancel of this request.
  if (download_->isRestartPending() && download_->restartIfNotCancelled()) return;
  if (download_->isCancelled()) return;
  callbacks_->onFailure(error, summary());
  if (asset_ && !asset_->isResumable()) asset_->cleanup();
}

}  // namespace velkor::downloadservice
