// The cloud store a consumer program talks to: the API at a given address, over the transport of
// contract_transport.h (blocking or not), authorised by an access token alone.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "client/fenwel_api/fenwel_v2_cloud_store.h"
#include "contract_transport.h"
#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"

namespace consumer {

// `*transport` is left pointing at the store's transport, which the store owns.
inline std::shared_ptr<brannic::CloudDataSource> MakeCloudStore(
    const std::string& api_url, const std::string& ca_path, const std::string& token,
    CurlTransport** transport, bool blocking = false,
    BodyLength body_length = BodyLength::kFromHeader) {
  brannic::fenwel_api::FenwelOptions cloud_options;
  cloud_options.set_backend_type(brannic::fenwel_api::CUSTOM);
  cloud_options.set_custom_api_host(api_url);
  auto config = std::make_unique<sparrin::client::TransportConfig>();
  sparrin::client::TransportOptions transport_options = config->default_transport_options();
  transport_options.set_ca_certificates_path(ca_path);
  auto curl = std::make_unique<CurlTransport>(transport_options, blocking, body_length);
  *transport = curl.get();
  auto credential = std::make_unique<sparrin::client::OAuth2Credential>();
  credential->set_access_token(token);
  return brannic::fenwel_api::MakeFenwelV2CloudStore(
      cloud_options, std::move(config), std::move(curl), std::move(credential), nullptr, nullptr);
}

}  // namespace consumer
