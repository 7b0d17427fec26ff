#include "downloadservice/DownloadService.h"

namespace velkor::downloadservice {

DownloadServiceCallbacks::~DownloadServiceCallbacks() = default;
DownloadServiceToken::~DownloadServiceToken() = default;
DownloadService::~DownloadService() = default;

}  // namespace velkor::downloadservice
