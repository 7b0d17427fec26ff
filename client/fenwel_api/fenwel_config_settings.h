// Build settings of the backend configuration: the OAuth clients, the default scopes and the
// staging hosts. Placeholders: a build for a real backend supplies its own values (no secret is
// kept in the sources).
#pragma once

namespace brannic::fenwel_api::settings {

inline constexpr char kDefaultOAuthClientId[] = "default-client.apps.example.com";
inline constexpr char kDefaultOAuthClientSecret[] = "DEFAULT-CLIENT-SECRET-24";
inline constexpr char kStagingOAuthClientId[] = "staging-client.apps.example.com";
inline constexpr char kStagingOAuthClientSecret[] = "STAGING-CLIENT-SECRET-24";
inline constexpr char kStagingOAuthAuthUrl[] = "https://accounts-staging.example.com/oauth2/cl";
inline constexpr char kStagingOAuthTokenUrl[] = "https://accounts-staging.example.com/oauth2/token";

// The documents-test scope, the full file-storage scope, the read-only scope for glimra content
// and the cloud-messaging scope, in this order.
inline constexpr const char* kDefaultScopes[] = {
    "https://auth.example.com/scopes/documents.test",
    "https://auth.example.com/scopes/fenwel",
    "https://auth.example.com/scopes/fenwel.glimra.readonly",
    "https://auth.example.com/scopes/cloudmessaging",
};

inline constexpr char kStagingContentApiHost[] = "https://staging-content-api.example.com/";
inline constexpr char kStagingApiHost[] = "https://staging-api.example.com/";

}  // namespace brannic::fenwel_api::settings
