// What an HTTP request and the transport's error handler need of a credential: adding the
// authorization header, and refreshing the token when the server answers 401.
#pragma once

#include <functional>
#include <string>

#include "sparrin/SparrinExport.h"
#include "sparrin/clients/cpp/util/status.h"

namespace sparrin::client {

class HttpRequest;

class SPARRIN_EXPORT AuthorizationCredential {
 public:
  virtual ~AuthorizationCredential() = default;
  virtual std::string type() const = 0;
  virtual Status Refresh() = 0;
  // The callback may run on any thread, at once (inside this call) or later; a faulty credential
  // may even run it twice. A caller whose work keeps to one thread brings the answer back there
  // itself and takes only the first (the sync client wraps every host credential so).
  virtual void RefreshAsync(std::function<void(Status)> callback) = 0;
  // Adds the request's authorization header.
  virtual Status AuthorizeRequest(HttpRequest* request) = 0;
};

}  // namespace sparrin::client
