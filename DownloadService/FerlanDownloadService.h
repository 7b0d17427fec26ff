// The download service over the in-house HTTP client: each download writes its body into an
// asset file, resumes a known partial file with a range request, and restarts itself when the
// partial file turns out to belong to another version of the resource.
#pragma once

#include <memory>
#include <string>

#include "DownloadService/FerlanStaticAsset.h"
#include "DownloadService/FetchServiceExport.h"
#include "downloadservice/DownloadService.h"
#include "ferlan/Ferlan.h"
#include "omnil/executor/SerialExecutor.h"

namespace velkor::downloadservice {

class FETCHSERVICE_EXPORT FerlanDownloadService : public DownloadService {
 public:
  // The HTTP service must outlive this service and its downloads. Throws
  // DownloadServiceException when the asset directory is unusable.
  FerlanDownloadService(ferlan::FerlanService* service, const std::string& assetDirectory);
  ~FerlanDownloadService() override;

  std::unique_ptr<DownloadServiceToken> downloadFile(
      const ferlan::FerlanRequest& request, std::unique_ptr<DownloadServiceCallbacks> callbacks,
      std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor) override;

  const std::shared_ptr<FerlanStaticAssetManager>& manager() const { return manager_; }

 private:
  ferlan::FerlanService* service_;
  std::shared_ptr<FerlanStaticAssetManager> manager_;
};

// One download; it may send its HTTP request more than once. Its markers are set and read only
// on the download's executor.
class FETCHSERVICE_EXPORT FerlanDownloadServiceRequest
    : public std::enable_shared_from_this<FerlanDownloadServiceRequest> {
 public:
  class FerlanStaticAssetCallbacks;

  FerlanDownloadServiceRequest(ferlan::FerlanService* service, ferlan::FerlanRequest request,
                               std::shared_ptr<FerlanStaticAssetManager> manager,
                               std::shared_ptr<DownloadServiceCallbacks> callbacks,
                               std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor);

  std::shared_ptr<ferlan::FerlanRequestToken> start();
  void cancel();
  void cancelForRestart();
  bool isRestartPending() const { return restartPending_; }
  void clearRestartPending() { restartPending_ = false; }
  // Consumes the restart-pending marker and starts again, unless the download or its caller has
  // cancelled it meanwhile; returns whether it started.
  bool restartIfNotCancelled();
  bool isCancelled() const { return cancelled_; }
  const ferlan::FerlanRequest& request() const { return request_; }

 private:
  ferlan::FerlanService* service_;
  ferlan::FerlanRequest request_;
  std::shared_ptr<FerlanStaticAssetManager> manager_;
  std::shared_ptr<DownloadServiceCallbacks> callbacks_;
  std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor_;
  std::shared_ptr<ferlan::FerlanRepeatingForwardingRequestToken> forwardingToken_;
  bool restartPending_ = false;
  bool cancelled_ = false;
};

class FETCHSERVICE_EXPORT FerlanDownloadServiceRequest::FerlanStaticAssetCallbacks
    : public ferlan::FerlanCallbacks {
 public:
  FerlanStaticAssetCallbacks(std::shared_ptr<FerlanDownloadServiceRequest> download,
                             std::shared_ptr<DownloadServiceCallbacks> callbacks,
                             std::shared_ptr<FerlanStaticAsset> asset,
                             std::shared_ptr<FerlanStaticAssetManager> manager);

  void onRequestSent() override {}
  void onUploadProgress(int64_t, int64_t) override {}
  void onResponse(ferlan::FerlanResponse&& response) override;
  void onBody(std::unique_ptr<const ferlan::FerlanBuffer> buffer) override;
  void onEOM(ferlan::FerlanSummary&& summary) override;
  void onError(const ferlan::FerlanError& error) override;
  void onRetry() override {}

 private:
  DownloadServiceSummary summary() const;
  bool rangeMatchesFile(const ferlan::FerlanResponse& response) const;
  // True when this request's answer is to be ignored (cancelled, or superseded by a restart).
  bool ignoring() const;

  std::shared_ptr<FerlanDownloadServiceRequest> download_;
  std::shared_ptr<DownloadServiceCallbacks> callbacks_;
  std::shared_ptr<FerlanStaticAsset> asset_;
  std::shared_ptr<FerlanStaticAssetManager> manager_;
  int status_ = 0;
  int64_t bodyBytes_ = 0;
};

}  // namespace velkor::downloadservice
