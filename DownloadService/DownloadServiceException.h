// The exception of the download service: a message and a numeric code, shown together by what().
#pragma once

#include <stdexcept>
#include <string>

#include "DownloadService/FetchServiceExport.h"

namespace velkor::downloadservice {

class FETCHSERVICE_EXPORT DownloadServiceException : public std::runtime_error {
 public:
  DownloadServiceException(const std::string& message, int code);
  ~DownloadServiceException() override;
  const char* what() const noexcept override;
  int code() const noexcept { return code_; }

 private:
  int code_;
  std::string text_;
};

}  // namespace velkor::downloadservice
