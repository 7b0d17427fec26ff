// The OAuth2 credential of the API client: the bearer token that authorizes every request, filled
// from and written as JSON, refreshed only through an authorization flow bound to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "sparrin/SparrinExport.h"
#include "sparrin/clients/cpp/auth/authorization_credential.h"
#include "sparrin/clients/cpp/data/data_reader.h"
#include "syncbase/clock.h"

namespace sparrin::client {

class OAuth2Credential;

// What a refresh may ask of the token endpoint; the system always passes it empty.
struct SPARRIN_EXPORT OAuth2RequestOptions {
  std::string email;
  std::string scopes;
  std::string redirect_uri;
  int64_t timeout_ms = 0;
  int32_t flags = 0;
};

// Gets a new access token for a credential. The system binds none; a team that binds one decides
// its protocol.
class SPARRIN_EXPORT OAuth2AuthorizationFlow {
 public:
  virtual ~OAuth2AuthorizationFlow() = default;
  virtual Status PerformRefreshToken(const OAuth2RequestOptions& options,
                                     OAuth2Credential* credential) = 0;
  // The callback may run on any thread, at once (inside this call) or later. It is the
  // credential's RefreshAsync callback itself, so it reaches the credential's caller as it comes.
  virtual void PerformRefreshTokenAsync(const OAuth2RequestOptions& options,
                                        OAuth2Credential* credential,
                                        std::function<void(Status)> callback) = 0;
};

class SPARRIN_EXPORT OAuth2Credential : public AuthorizationCredential {
 public:
  static constexpr int64_t kNoExpiry = std::numeric_limits<int64_t>::max();

  // `clock` gives the time for "expires_in"; it must outlive the credential.
  explicit OAuth2Credential(brannic::Clock* clock = brannic::Clock::System());
  ~OAuth2Credential() override;

  std::string type() const override { return "OAuth2"; }
  // FAILED_PRECONDITION "No flow bound." without a flow.
  Status Refresh() override;
  // Hands `callback` to the flow, which answers on whatever thread it answers on; without a
  // flow it answers FAILED_PRECONDITION at once.
  void RefreshAsync(std::function<void(Status)> callback) override;
  // Clear, then Update.
  Status Load(DataReader* reader);
  // The credential as a JSON object of quoted values.
  std::unique_ptr<DataReader> MakeDataReader() const;
  // Adds "Authorization: Bearer <token>" when there is a token; always OK.
  Status AuthorizeRequest(HttpRequest* request) override;
  // Applies the JSON members it knows; absent members keep their values.
  Status Update(DataReader* reader);
  Status UpdateFromString(const std::string& text);
  void Clear();

  // Not owned; may be null.
  void set_flow(OAuth2AuthorizationFlow* flow) { flow_ = flow; }
  OAuth2AuthorizationFlow* flow() const { return flow_; }

  std::string access_token() const;
  void set_access_token(std::string token);
  std::string refresh_token() const;
  void set_refresh_token(std::string token);
  int64_t expiration_timestamp_secs() const { return expiration_timestamp_secs_.load(); }
  void set_expiration_timestamp_secs(int64_t secs) { expiration_timestamp_secs_.store(secs); }
  const std::string& email() const { return email_; }
  bool email_verified() const { return email_verified_; }

 private:
  brannic::Clock* clock_;
  OAuth2AuthorizationFlow* flow_ = nullptr;
  mutable std::mutex access_token_mutex_;
  std::string access_token_;
  mutable std::mutex refresh_token_mutex_;
  std::string refresh_token_;
  std::atomic<int64_t> expiration_timestamp_secs_{kNoExpiry};
  std::string email_;
  bool email_verified_ = false;
};

}  // namespace sparrin::client
