// The platform's HTTP client service through which the Networking script module sends
// requests: each request returns at once a future of the response that the platform completes.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/platform/io/IInputStream.h"

namespace plimo::services {

struct HTTPRequest {
  std::string method;
  std::string url;
  std::string body;
  // Name and value, in the order given; repeated names stay separate.
  std::vector<std::pair<std::string, std::string>> headers;
};

// Any status is an answer; the service neither checks nor maps it.
struct HTTPResponse {
  int32_t statusCode = 0;
  // A copy of the response bytes (a memory stream); none in a new record.
  std::unique_ptr<platform::IInputStream> content;
};

class FXENGINE_EXPORT IHTTPClientService {
 public:
  virtual ~IHTTPClientService();
  // Requires: the engine's thread. A platform failure is stored in the future.
  virtual std::future<std::shared_ptr<HTTPResponse>> sendRequest(const HTTPRequest& request) = 0;
};

}  // namespace plimo::services
