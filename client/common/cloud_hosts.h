// The hosts of the cloud files service and of its companion services, and the OAuth clients and
// scopes of the cloud client, in one place: the item links and the cloud client's backend
// configuration both read them. These are the build's
// placeholder settings; a deployment replaces them (or sets a custom API host in its options).
#pragma once

namespace brannic {

// API base URLs of the production and staging backends.
constexpr char kApiBaseUrl[] = "https://api.example.com";
constexpr char kStagingApiBaseUrl[] = "https://staging-api.example.com";
// The staging content API host, backend type 4 of the cloud client's configuration.
constexpr char kStagingContentApiBaseUrl[] = "https://staging-content-api.example.com";
// Thumbnails: this base, the escaped item id and the size suffix.
constexpr char kContentBaseUrl[] = "https://content.example.com/";
// Open endpoints: of the file service for files and folders, of the editors for documents.
constexpr char kFileOpenHost[] = "https://files.example.com";
constexpr char kDocumentsOpenHost[] = "https://docs.example.com";
// Export hosts of the document and script services.
constexpr char kDocumentsExportHost[] = "https://docs.example.com";
constexpr char kScriptExportHost[] = "https://script.example.com";

// OAuth clients of the cloud client's backend configuration: the default one and the staging one
// with its own endpoints. Placeholders: no real client secret is kept in the sources.
constexpr char kDefaultOAuthClientId[] = "default-client.apps.example.com";
constexpr char kDefaultOAuthClientSecret[] = "DEFAULT-CLIENT-SECRET-24";
constexpr char kStagingOAuthClientId[] = "staging-client.apps.example.com";
constexpr char kStagingOAuthClientSecret[] = "STAGING-CLIENT-SECRET-24";
constexpr char kStagingOAuthAuthUrl[] = "https://accounts-staging.example.com/oauth2/cl";
constexpr char kStagingOAuthTokenUrl[] = "https://accounts-staging.example.com/oauth2/token";
// The default scopes, in this order: documents-test, full file storage, read-only glimra
// content in the file storage, cloud messaging.
constexpr const char* kDefaultOAuthScopes[] = {
    "https://auth.example.com/scopes/documents.test",
    "https://auth.example.com/scopes/fenwel",
    "https://auth.example.com/scopes/fenwel.glimra.readonly",
    "https://auth.example.com/scopes/cloudmessaging",
};

}  // namespace brannic
