// The backend configuration: which API host and service path the cloud client talks to, which
// OAuth client and scopes it uses, and how its transport treats TLS, from the cloud API options.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "client/FileSyncExport.h"
#include "client/proto/fenwel_options.pb.h"
#include "client/proto/initialize_options.pb.h"
#include "sparrin/clients/cpp/transport/http_transport.h"

namespace brannic::fenwel_api {

// The alternative API host and service path of the backend type; none keeps the service's own.
// A custom host views the options' text and lives as long as they do.
FILESYNC_EXPORT std::pair<std::optional<std::string_view>, std::optional<std::string_view>>
GetAltHostnameAndPath(const FenwelOptions& options);

// Message defaults and the four default scopes.
FILESYNC_EXPORT void InitDefaultFenwelOptions(FenwelOptions* options);
// The default OAuth client where the options name none.
FILESYNC_EXPORT void SetDefaultOAuthClient(FenwelOptions* options);
// The application's settings merged in; its scopes replace the defaults.
FILESYNC_EXPORT void ApplyInitializeOptions(FenwelOptions* options,
                                            const options::InitializeOptions& initialize);
FILESYNC_EXPORT void UseStagingOAuthClient(FenwelOptions* options);
// Trust, extra text and user agent into the config's default transport options.
FILESYNC_EXPORT void ApplyTransportOptions(const FenwelOptions& options,
                                           sparrin::client::TransportConfig* config);

}  // namespace brannic::fenwel_api
