/*
 * Builds the parts of a request that API calls share: the service-wide query string, the JSON body
 * and the error for an unknown url variable. Query text is appended in place to the caller's
 * string through a QueryWriter, which tracks whether "?" or "&" comes next. Body and secret
 * marking go to the underlying HTTP request, and both steps are skipped when there is none.
 */
#include "client/fenwel_api/fenwel_api_request.h"

#include "sparrin/clients/cpp/transport/http_constants.h"
#include "sparrin/clients/cpp/util/escaping.h"

namespace http = sparrin::client::http;

namespace brannic::fenwel_api {

using sparrin::client::Status;

FenwelApiRequest::FenwelApiRequest(const sparrin::client::ClientService* service,
                                   sparrin::client::AuthorizationCredential* credential,
                                   const std::string& method, const std::string& path_template)
    : ClientServiceRequest(service, credential, method, path_template) {}

FenwelApiRequest::~FenwelApiRequest() = default;

// The has_ flags decide what is sent, not the values: alt starts as "json" but stays out of the
// url until set_alt is called, even with that same value.
Status FenwelApiRequest::AppendOptionalQueryParameters(std::string* target) {
  QueryWriter query(target);
  if (has_alt_) query.Add("alt", alt_);
  if (has_fields_) query.Add("fields", fields_);
  if (has_key_) query.Add("key", key_);
  if (has_oauth_token_) query.Add("oauth_token", oauth_token_);
  // A key or a token in the query goes wherever the url goes: never off the API's origin.
  if ((has_key_ || has_oauth_token_) && mutable_http_request() != nullptr) {
    mutable_http_request()->set_carries_secret(true);
  }
  if (has_pretty_print_) query.Add("prettyPrint", pretty_print_);
  if (has_quota_user_) query.Add("quotaUser", quota_user_);
  if (has_user_ip_) query.Add("userIp", user_ip_);
  return ClientServiceRequest::AppendOptionalQueryParameters(target);
}

void FenwelApiRequest::AttachJsonBody(const sparrin::client::JsonCppData& body) {
  sparrin::client::HttpRequest* request = mutable_http_request();
  if (request == nullptr) return;  // the service is shut down
  request->AddHeader(http::kContentType, http::kApplicationJson);
  request->set_content_reader(body.MakeJsonReader());
}

Status FenwelApiRequest::UnknownVariable(const std::string& name) {
  return Status(sparrin::client::INVALID_ARGUMENT, "Unknown url variable='" + name + "'");
}

// The target is searched for "?" only here, so a writer must be created after the path is
// complete. On "files", adding a=1 and b=true gives "files?a=1&b=true".
QueryWriter::QueryWriter(std::string* target)
    : target_(target), separator_(target->find('?') == std::string::npos ? "?" : "&") {}

// Nothing is escaped here; callers pass text that is already fit for a url.
void QueryWriter::Raw(std::string_view name, std::string_view value) {
  target_->append(separator_);
  target_->append(name);
  target_->push_back('=');
  target_->append(value);
  separator_ = "&";
}

// A string literal given as value would select this overload, because pointer to bool outranks the
// conversion to std::string.
void QueryWriter::Add(std::string_view name, bool value) { Raw(name, value ? "true" : "false"); }

void QueryWriter::Add(std::string_view name, int32_t value) { Raw(name, std::to_string(value)); }

void QueryWriter::Add(std::string_view name, int64_t value) { Raw(name, std::to_string(value)); }

void QueryWriter::Add(std::string_view name, const std::string& value) {
  Raw(name, sparrin::client::EscapeForUrl(value));
}

void QueryWriter::AddList(std::string_view name, const Json::Value& elements) {
  // Returning before separator_ changes lets the next parameter still open the query with "?".
  if (!elements.isArray() || elements.empty()) return;
  std::string joined;
  for (Json::ArrayIndex i = 0; i < elements.size(); ++i) {
    if (i > 0) joined += "&";
    joined.append(name);
    joined += "=";
    // A non-string element keeps its place with an empty value: id with ["a", 3] becomes
    // "id=a&id=".
    joined += sparrin::client::EscapeForUrl(elements[i].isString() ? elements[i].asString() : "");
  }
  target_->append(separator_);
  target_->append(joined);
  separator_ = "&";
}

}  // namespace brannic::fenwel_api
