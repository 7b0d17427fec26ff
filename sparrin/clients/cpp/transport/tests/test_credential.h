// A credential for the HTTP tests: each refresh hands out the next numbered token, and a switch
// makes authorization fail.
#pragma once

#include <atomic>
#include <string>

#include "sparrin/clients/cpp/auth/authorization_credential.h"
#include "sparrin/clients/cpp/transport/http_request.h"

namespace sparrin::client {

class CountingCredential : public AuthorizationCredential {
 public:
  std::string type() const override { return "Test"; }
  Status Refresh() override {
    ++refreshes;
    return refresh_status;
  }
  void RefreshAsync(std::function<void(Status)> callback) override { callback(Refresh()); }
  Status AuthorizeRequest(HttpRequest* request) override {
    if (!authorize_status.ok()) return authorize_status;
    request->AddHeader("Authorization", "Bearer t" + std::to_string(refreshes.load()));
    return Status();
  }

  std::atomic<int> refreshes{0};
  Status refresh_status;
  Status authorize_status;
};

}  // namespace sparrin::client
