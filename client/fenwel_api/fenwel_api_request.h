// The base of the generated requests of the remote files API (fenwel_api.h): the seven
// service-wide query parameters, the JSON body, and the helpers the generated code writes its
// URL with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <json/value.h>

#include "client/FileSyncExport.h"
#include "sparrin/clients/cpp/data/jsoncpp_data.h"
#include "sparrin/clients/cpp/service/client_service.h"

namespace brannic::fenwel_api {

class FILESYNC_EXPORT FenwelApiRequest : public sparrin::client::ClientServiceRequest {
 public:
  FenwelApiRequest(const sparrin::client::ClientService* service,
                   sparrin::client::AuthorizationCredential* credential, const std::string& method,
                   const std::string& path_template);
  ~FenwelApiRequest() override;

  const std::string& alt() const { return alt_; }
  void set_alt(std::string value) { alt_ = std::move(value), has_alt_ = true; }
  const std::string& fields() const { return fields_; }
  void set_fields(std::string value) { fields_ = std::move(value), has_fields_ = true; }
  const std::string& key() const { return key_; }
  void set_key(std::string value) { key_ = std::move(value), has_key_ = true; }
  const std::string& oauth_token() const { return oauth_token_; }
  void set_oauth_token(std::string value) {
    oauth_token_ = std::move(value), has_oauth_token_ = true;
  }
  bool pretty_print() const { return pretty_print_; }
  void set_pretty_print(bool value) { pretty_print_ = value, has_pretty_print_ = true; }
  const std::string& quota_user() const { return quota_user_; }
  void set_quota_user(std::string value) { quota_user_ = std::move(value), has_quota_user_ = true; }
  const std::string& user_ip() const { return user_ip_; }
  void set_user_ip(std::string value) { user_ip_ = std::move(value), has_user_ip_ = true; }

  // Writes the service-wide parameters that are set, then the media-download one.
  sparrin::client::Status AppendOptionalQueryParameters(std::string* target) override;

 protected:
  // Content-Type application/json and the body's JSON, taken now, as the request's content.
  void AttachJsonBody(const sparrin::client::JsonCppData& body);
  // INVALID_ARGUMENT "Unknown url variable='<name>'".
  static sparrin::client::Status UnknownVariable(const std::string& name);

 private:
  std::string alt_ = "json";
  bool has_alt_ = false;
  std::string fields_;
  bool has_fields_ = false;
  std::string key_;
  bool has_key_ = false;
  std::string oauth_token_;
  bool has_oauth_token_ = false;
  bool pretty_print_ = true;
  bool has_pretty_print_ = false;
  std::string quota_user_;
  bool has_quota_user_ = false;
  std::string user_ip_;
  bool has_user_ip_ = false;
};

// Appends query parameters: the first after "?" (or "&" when the target already holds a "?"),
// the rest after "&". Strings are percent-escaped.
class FILESYNC_EXPORT QueryWriter {
 public:
  explicit QueryWriter(std::string* target);
  void Add(std::string_view name, bool value);
  void Add(std::string_view name, int32_t value);
  void Add(std::string_view name, int64_t value);
  void Add(std::string_view name, const std::string& value);
  // One "name=element" per element of a JSON array of strings; nothing for an empty one.
  void AddList(std::string_view name, const Json::Value& elements);

 private:
  void Raw(std::string_view name, std::string_view value);

  std::string* target_;
  const char* separator_;
};

// A JSON view that holds the value it views.
struct JsonValueHolder {
  Json::Value value;
};
template <typename View>
class OwningJsonView : private JsonValueHolder, public View {
 public:
  static std::unique_ptr<View> Make() { return std::unique_ptr<View>(new OwningJsonView()); }

 private:
  OwningJsonView() : View(&this->JsonValueHolder::value) {}
};

}  // namespace brannic::fenwel_api
