/*
 * Holds an OAuth2 credential's tokens, expiry and email, and moves them between memory, JSON text
 * and the request's authorization header. Load and Update read the whole reader and pass its text
 * to UpdateFromString, which applies the members it finds and then runs itself again on the claims
 * of an id_token. MakeDataReader writes the same member names back, so its output can be loaded
 * again. Each token has its own mutex and the expiry is atomic. Refreshing is left to the bound
 * flow, which receives this credential as an argument.
 */
#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <json/writer.h>

#include "sparrin/clients/cpp/auth/simple_json_data.h"
#include "sparrin/clients/cpp/transport/http_constants.h"
#include "sparrin/clients/cpp/transport/http_request.h"
#include "sparrin/clients/cpp/util/base64.h"
#include "sparrin/clients/cpp/util/text.h"
#include "syncbase/base_logging.h"

namespace sparrin::client {
namespace {

// A quoted JSON string: a token or an address holding a quote or a backslash must not change
// the members around it, and every byte of it reads back, a NUL or one outside UTF-8 too (the
// C-string form stops at a NUL and escapes what it cannot decode as a replacement character).
std::string Quoted(const std::string& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, Json::Value(value));
}

}  // namespace

OAuth2Credential::OAuth2Credential(brannic::Clock* clock) : clock_(clock) {}

OAuth2Credential::~OAuth2Credential() = default;

Status OAuth2Credential::Refresh() {
  if (flow_ == nullptr) return Status(FAILED_PRECONDITION, "No flow bound.");
  return flow_->PerformRefreshToken(OAuth2RequestOptions(), this);
}

void OAuth2Credential::RefreshAsync(std::function<void(Status)> callback) {
  if (flow_ == nullptr) {
    callback(Status(FAILED_PRECONDITION, "No flow bound."));
    return;
  }
  flow_->PerformRefreshTokenAsync(OAuth2RequestOptions(), this, std::move(callback));
}

// The bound flow and the clock stay, so a cleared credential can still be refreshed or loaded.
void OAuth2Credential::Clear() {
  set_access_token("");
  set_refresh_token("");
  email_.clear();
  expiration_timestamp_secs_.store(kNoExpiry);
  email_verified_ = false;
}

Status OAuth2Credential::Load(DataReader* reader) {
  // Clearing comes first, so a failed read or parse leaves an empty credential, not the previous
  // one.
  Clear();
  return Update(reader);
}

std::unique_ptr<DataReader> OAuth2Credential::MakeDataReader() const {
  const std::string access = access_token();
  const std::string refresh = refresh_token();
  const int64_t expiry = expiration_timestamp_secs();
  std::string text = "{";
  const char* separator = "";
  auto member = [&](const char* name, const std::string& value) {
    text += separator;
    text += '"';
    text += name;
    text += "\":";
    text += Quoted(value);
    separator = ",";
  };
  if (!access.empty()) member("access_token", access);
  if (!refresh.empty()) member("refresh_token", refresh);
  // Written as an absolute time, so a reload does not depend on the clock; no expiry is written as
  // no member, which Load turns back into kNoExpiry.
  if (expiry != kNoExpiry) member("expires_at", std::to_string(expiry));
  if (!email_.empty()) {
    member("email", email_);
    member("email_verified", email_verified_ ? "true" : "false");
  }
  text += "}";
  return NewInMemoryDataReaderOwningString(std::move(text));
}

Status OAuth2Credential::AuthorizeRequest(HttpRequest* request) {
  // The member is read directly under the lock, since access_token() would lock the same
  // non-recursive mutex again.
  std::lock_guard<std::mutex> lock(access_token_mutex_);
  if (!access_token_.empty()) request->AddHeader(http::kAuthorization, "Bearer " + access_token_);
  return Status();
}

Status OAuth2Credential::Update(DataReader* reader) {
  std::string text;
  reader->ReadToString(INT64_MAX, &text);
  if (reader->error()) {
    BASE_LOG(ERROR) << "Could not read credential: " << reader->status().error_message();
    return Status(UNKNOWN, "Invalid credential");
  }
  return UpdateFromString(text);
}

Status OAuth2Credential::UpdateFromString(const std::string& text) {
  SimpleJsonData data;
  Status parsed = data.Init(text);
  if (!parsed.ok()) return parsed;
  std::string value;
  if (data.GetString("refresh_token", &value)) set_refresh_token(value);
  if (data.GetString("access_token", &value)) set_access_token(value);
  int32_t expires_in = 0;
  // An absolute time wins over expires_in, even when it does not parse: then the old expiry stays.
  if (data.GetString("expires_at", &value) || data.GetString("exp", &value)) {
    int64_t expiry = 0;
    if (ParseWholeDecimal(value, &expiry)) {
      expiration_timestamp_secs_.store(expiry);
    } else {
      BASE_LOG(ERROR) << "Invalid timestamp=[" << value << "]";
    }
  } else if (data.GetInt("expires_in", &expires_in)) {
    // Whole seconds: at 1700000000500000 microseconds, an expires_in of 3600 gives 1700003600.
    expiration_timestamp_secs_.store(clock_->WallMicros() / 1000000 + expires_in);
  }
  if (data.GetString("email", &value)) {
    email_ = value;
    std::string verified;
    // Renewed with each email, so a new address without the flag does not inherit the old one's
    // true.
    email_verified_ = data.GetString("email_verified", &verified) && verified == "true";
  }
  // The members above are already applied and stay so if the id_token is refused below.
  if (!data.GetString("id_token", &value)) return Status();
  size_t first = value.find('.');
  // Exactly two dots are required; in "aa.bbb.cc" they are at 2 and 6, so the claims are the 3
  // characters from 3, "bbb".
  size_t second = first == std::string::npos ? first : value.find('.', first + 1);
  if (second == std::string::npos || value.find('.', second + 1) != std::string::npos) {
    return Status(UNKNOWN, "Invalid id_token attribute - not a JWT");
  }
  std::string claims;
  if (!Base64Decode(std::string_view(value).substr(first + 1, second - first - 1), &claims)) {
    return Status(UNKNOWN, "id_token claims not base-64 encoded");
  }
  // The claims are applied last, so their exp replaces an expiry taken from expires_in, while
  // tokens they do not mention are kept.
  return UpdateFromString(claims);
}

std::string OAuth2Credential::access_token() const {
  std::lock_guard<std::mutex> lock(access_token_mutex_);
  return access_token_;
}

void OAuth2Credential::set_access_token(std::string token) {
  std::lock_guard<std::mutex> lock(access_token_mutex_);
  access_token_ = std::move(token);
}

std::string OAuth2Credential::refresh_token() const {
  std::lock_guard<std::mutex> lock(refresh_token_mutex_);
  return refresh_token_;
}

void OAuth2Credential::set_refresh_token(std::string token) {
  std::lock_guard<std::mutex> lock(refresh_token_mutex_);
  refresh_token_ = std::move(token);
}

}  // namespace sparrin::client
