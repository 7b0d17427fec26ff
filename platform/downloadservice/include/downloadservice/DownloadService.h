// Our layer for the download-service base: the interface a download service implements, the
// token that cancels a download, the caller's callbacks and the summary they receive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "downloadservice/DownloadServiceBaseExport.h"
#include "ferlan/Ferlan.h"
#include "omnil/executor/SerialExecutor.h"

namespace velkor::downloadservice {

struct DownloadServiceSummary {
  DownloadServiceSummary(int64_t resumeCount, int64_t bytesInFile, int64_t expectedLength,
                         int64_t bodyBytes, int status)
      : resumeCount(resumeCount),
        bytesInFile(bytesInFile),
        expectedLength(expectedLength),
        bodyBytes(bodyBytes),
        status(status) {}
  int64_t resumeCount;
  int64_t bytesInFile;
  int64_t expectedLength;
  int64_t bodyBytes;
  int status;
};

class DOWNLOADSERVICE_BASE_EXPORT DownloadServiceCallbacks {
 public:
  virtual ~DownloadServiceCallbacks();
  virtual void onSuccess(const std::string& path, const DownloadServiceSummary& summary) = 0;
  virtual void onProgress(int64_t bytesInFile, int64_t expectedLength) = 0;
  virtual void onFailure(const ferlan::FerlanError& error,
                         const DownloadServiceSummary& summary) = 0;
};

class DOWNLOADSERVICE_BASE_EXPORT DownloadServiceToken {
 public:
  virtual ~DownloadServiceToken();
  virtual void cancel() = 0;
};

class DOWNLOADSERVICE_BASE_EXPORT DownloadService {
 public:
  virtual ~DownloadService();
  virtual std::unique_ptr<DownloadServiceToken> downloadFile(
      const ferlan::FerlanRequest& request, std::unique_ptr<DownloadServiceCallbacks> callbacks,
      std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor) = 0;
};

}  // namespace velkor::downloadservice
