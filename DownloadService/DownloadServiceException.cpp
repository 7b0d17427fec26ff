#include "DownloadService/DownloadServiceException.h"

namespace velkor::downloadservice {

DownloadServiceException::DownloadServiceException(const std::string& message, int code)
    : std::runtime_error(message), code_(code), text_(message + " code:" + std::to_string(code)) {}

DownloadServiceException::~DownloadServiceException() = default;

const char* DownloadServiceException::what() const noexcept { return text_.c_str(); }

}  // namespace velkor::downloadservice
