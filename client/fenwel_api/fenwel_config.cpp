#include "client/fenwel_api/fenwel_config.h"

#include "client/base/logging.h"
#include "client/common/cloud_hosts.h"

namespace brannic::fenwel_api {
namespace {

constexpr char kLogPath[] = "apps/fenwel/brannic/client/fenwel_api/fenwel_config";

}  // namespace

std::pair<std::optional<std::string_view>, std::optional<std::string_view>> GetAltHostnameAndPath(
    const FenwelOptions& options) {
  switch (static_cast<int>(options.backend_type())) {
    case 0:
      return {std::nullopt, "fenwel/apiv2/"};
    case 1:
      return {std::nullopt, "fenwel/apiv2.corp/"};
    case 2:
      return {std::nullopt, "fenwel/apiv2.scary/"};
    case 3:
      return {std::string_view(options.custom_api_host()), "fenwel/apiv2/"};
    case 4:
      return {std::string_view(kStagingContentApiBaseUrl), std::nullopt};
    case 5:
      return {std::string_view(kStagingApiBaseUrl), "fenwel/apiv2.scary/"};
    default:
      BRANNIC_LOG(ERROR, "Unhandled backend instance type for GetAltHostnameAndPath.");
      return {std::nullopt, std::nullopt};
  }
}

void InitDefaultFenwelOptions(FenwelOptions* options) {
  *options = FenwelOptions();
  for (const char* scope : kDefaultOAuthScopes) options->add_scopes(scope);
}

void SetDefaultOAuthClient(FenwelOptions* options) {
  if (!options->has_oauth_client_id()) options->set_oauth_client_id(kDefaultOAuthClientId);
  if (!options->has_oauth_client_secret()) {
    options->set_oauth_client_secret(kDefaultOAuthClientSecret);
  }
  if (options->has_opaque_text_15() && !options->opaque_text_15().empty()) {
    options->set_opaque_flag_17(true);
  }
}

void UseStagingOAuthClient(FenwelOptions* options) {
  options->set_oauth_auth_url(kStagingOAuthAuthUrl);
  options->set_oauth_token_url(kStagingOAuthTokenUrl);
  options->set_oauth_client_id(kStagingOAuthClientId);
  options->set_oauth_client_secret(kStagingOAuthClientSecret);
}

void ApplyInitializeOptions(FenwelOptions* options, const options::InitializeOptions& initialize) {
  if (initialize.has_fenwel_options()) {
    FenwelOptions given = initialize.fenwel_options();
    if (given.scopes_size() > 0) options->clear_scopes();
    options->MergeFrom(given);
  }
  if (options->backend_type() == CUSTOM) UseStagingOAuthClient(options);
  options->set_opaque_flag_28(initialize.opaque_flag_52());
  if (!initialize.ca_certificates_path().empty()) {
    options->set_ca_certificates_path(initialize.ca_certificates_path());
  }
  if (initialize.has_opaque_text_60()) options->set_opaque_text_31(initialize.opaque_text_60());
}

void ApplyTransportOptions(const FenwelOptions& options, sparrin::client::TransportConfig* config) {
  sparrin::client::TransportOptions* transport = config->mutable_default_transport_options();
  if (options.opaque_flag_28()) {
    transport->set_ca_certificates_path(sparrin::client::kDisableSslVerification);
  } else if (options.has_ca_certificates_path()) {
    transport->set_ca_certificates_path(options.ca_certificates_path());
  }
  if (options.has_opaque_text_11()) {
    transport->extra_string = options.opaque_text_11();
    transport->extra_number = 0;
  }
  transport->set_user_agent(options.opaque_text_4());
}

}  // namespace brannic::fenwel_api
