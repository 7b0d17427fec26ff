// The hosts of the cloud files service and of its companion services, in one place: the item
// links and the cloud client's backend configuration both read them. These are the build's
// placeholder settings; a deployment replaces them (or sets a custom API host in its options).
#pragma once

namespace brannic {

// API base URLs of the production and staging backends.
constexpr char kApiBaseUrl[] = "https://api.example.com";
constexpr char kStagingApiBaseUrl[] = "https://staging-api.example.com";
// Thumbnails: this base, the escaped item id and the size suffix.
constexpr char kContentBaseUrl[] = "https://content.example.com/";
// Open endpoints: of the file service for files and folders, of the editors for documents.
constexpr char kFileOpenHost[] = "https://files.example.com";
constexpr char kDocumentsOpenHost[] = "https://docs.example.com";
// Export hosts of the document and script services.
constexpr char kDocumentsExportHost[] = "https://docs.example.com";
constexpr char kScriptExportHost[] = "https://script.example.com";

}  // namespace brannic
