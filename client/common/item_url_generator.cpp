/*
 * Gives an item the links it lacks and leaves the links it already has alone. UrlFieldsToFill
 * picks the link fields out of a query's field list, and FillUrls hands them one by one to
 * FillOne, which checks that a link is missing and applies to the item before it builds one. Open,
 * thumbnail and download links come from BuildItemUrlForItem. Export links come from a constant
 * table that maps an online document's MIME type to a host, a path template and a list of formats.
 * That table is searched by bisection, so its row order matters.
 */
#include "client/common/item_url_generator.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "client/base/logging.h"
#include "client/common/cloud_hosts.h"
#include "client/common/url_util.h"
#include "sparrin/clients/cpp/util/uri_template.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/item_url_generator";
// Download links are for everything but the editors' own types (the prefix without its dot).
constexpr char kEditorTypePrefix[] = "application/vnd.morrin-apps";

// One format a document can be exported to: the MIME type put on the link, and the short name that
// replaces EXPORT_FORMAT in the URL.
struct ExportFormat {
  const char* mime_type;
  const char* format;
};

// A row with fewer than six formats leaves the remaining entries zeroed, so a null mime_type ends
// the list. The document rows fill all six and have no such mark, so a loop must stop at the
// array's bound as well. A seventh format needs a larger array.
struct ExportRow {
  const char* mime_type;
  const char* host;
  const char* path;
  ExportFormat formats[6];
};

// An array member cannot be initialised from a named array, so these lists are macros that expand
// to the braces themselves. A base row and its ".internal" row thus get the same formats.
#define BRANNIC_DOCUMENT_FORMATS                                                         \
  {                                                                                      \
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"}, \
        {"application/vnd.oasis.opendocument.text", "odt"}, {"application/rtf", "rtf"},  \
        {"text/html", "html"}, {"text/plain", "txt"}, {                                  \
      "application/pdf", "pdf"                                                           \
    }                                                                                    \
  }
#define BRANNIC_PRESENTATION_FORMATS                                                             \
  {                                                                                              \
    {"text/plain", "txt"},                                                                       \
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"}, { \
      "application/pdf", "pdf"                                                                   \
    }                                                                                            \
  }
#define BRANNIC_SPREADSHEET_FORMATS                                                \
  {                                                                                \
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"}, \
        {"text/csv", "csv"}, {"application/pdf", "pdf"}, {                         \
      "application/zip", "zip"                                                     \
    }                                                                              \
  }

constexpr char kDocumentPath[] = "/export/documents?id={ITEM_ID}&exportFormat={EXPORT_FORMAT}";
constexpr char kPresentationPath[] =
    "/export/presentations?id={ITEM_ID}&exportFormat={EXPORT_FORMAT}";
// Takes the id as `key` where the other templates use `id`; the script row also differs, with
// `format` in place of `exportFormat`.
constexpr char kSpreadsheetPath[] =
    "/export/spreadsheets?key={ITEM_ID}&exportFormat={EXPORT_FORMAT}";

// Ordered by MIME type bytes; the ".internal" aliases share their base row's template.
const ExportRow kExportRows[] = {
    {"application/vnd.morrin-apps.document", kDocumentsExportHost, kDocumentPath,
     BRANNIC_DOCUMENT_FORMATS},
    {"application/vnd.morrin-apps.document.internal", kDocumentsExportHost, kDocumentPath,
     BRANNIC_DOCUMENT_FORMATS},
    {"application/vnd.morrin-apps.drawing",
     kDocumentsExportHost,
     "/export/drawings?id={ITEM_ID}&exportFormat={EXPORT_FORMAT}",
     {{"image/svg+xml", "svg"},
      {"image/jpeg", "jpeg"},
      {"image/png", "png"},
      {"application/pdf", "pdf"}}},
    {"application/vnd.morrin-apps.presentation", kDocumentsExportHost, kPresentationPath,
     BRANNIC_PRESENTATION_FORMATS},
    {"application/vnd.morrin-apps.presentation.internal", kDocumentsExportHost, kPresentationPath,
     BRANNIC_PRESENTATION_FORMATS},
    {"application/vnd.morrin-apps.script",
     kScriptExportHost,
     "/export/script?id={ITEM_ID}&format={EXPORT_FORMAT}",
     {{"application/vnd.morrin-apps.script+json", "json"}}},
    {"application/vnd.morrin-apps.spreadsheet", kDocumentsExportHost, kSpreadsheetPath,
     BRANNIC_SPREADSHEET_FORMATS},
    {"application/vnd.morrin-apps.spreadsheet.internal", kDocumentsExportHost, kSpreadsheetPath,
     BRANNIC_SPREADSHEET_FORMATS},
};

#undef BRANNIC_DOCUMENT_FORMATS
#undef BRANNIC_PRESENTATION_FORMATS
#undef BRANNIC_SPREADSHEET_FORMATS

// Needs the table sorted by strcmp: a row out of place could be missed by the bisection.
// lower_bound gives the first row not below the type, which may be another type, hence the
// equality test. For example, "application/vnd.morrin-apps.folder" lands on the presentation row
// and yields null.
const ExportRow* FindExportRow(const std::string& mime_type) {
  const ExportRow* end = std::end(kExportRows);
  const ExportRow* row = std::lower_bound(
      std::begin(kExportRows), end, mime_type.c_str(),
      [](const ExportRow& r, const char* type) { return std::strcmp(r.mime_type, type) < 0; });
  return row != end && std::strcmp(row->mime_type, mime_type.c_str()) == 0 ? row : nullptr;
}

bool IsUrlField(int field) {
  return field == fenwel::ds::OPEN_URL || field == fenwel::ds::THUMBNAIL_URL ||
         field == fenwel::ds::DOWNLOAD_URL || field == fenwel::ds::EXPORT_LINKS;
}

// Builds one link if the item has none. An empty result from BuildItemUrlForItem leaves the field
// as it was, so no empty link is stored.
void FillOne(const fenwel_api::FenwelOptions& options, ItemField field, fenwel::ds::Item* item) {
  switch (field) {
    case fenwel::ds::OPEN_URL:
      if (item->open_url().empty()) {
        std::string url = BuildItemUrlForItem(options, item, ItemUrlKind::kOpen);
        if (!url.empty()) item->set_open_url(url);
      }
      break;
    case fenwel::ds::THUMBNAIL_URL:
      // An item that does not say it has a thumbnail gets no link for one.
      if (item->has_thumbnail() && item->thumbnail_url().empty()) {
        std::string url = BuildItemUrlForItem(options, item, ItemUrlKind::kThumbnail);
        if (!url.empty()) {
          item->set_thumbnail_url(url);
          item->set_has_thumbnail(true);
        }
      }
      break;
    case fenwel::ds::DOWNLOAD_URL:
      // The length leaves out the terminating NUL, so this is a prefix test: every type that
      // begins this way is skipped, while an item with no MIME type still gets a download link.
      if (item->mime_type().compare(0, sizeof(kEditorTypePrefix) - 1, kEditorTypePrefix) != 0 &&
          item->download_url().empty()) {
        std::string url = BuildItemUrlForItem(options, item, ItemUrlKind::kDownload);
        if (!url.empty()) item->set_download_url(url);
      }
      break;
    case fenwel::ds::EXPORT_LINKS:
      // GenerateExportLinks appends without looking at what is there, so this test is what keeps a
      // second fill from doubling the links.
      if (item->export_links_size() == 0) GenerateExportLinks(item);
      break;
    default:
      break;
  }
}

}  // namespace

void FillUrls(const fenwel_api::FenwelOptions& options, const std::vector<ItemField>& fields,
              fenwel::ds::Item* item) {
  for (ItemField field : fields) FillOne(options, field, item);
}

void FillMissingUrls(const fenwel_api::FenwelOptions& options, fenwel::ds::Item* item) {
  FillUrls(options,
           {fenwel::ds::OPEN_URL, fenwel::ds::THUMBNAIL_URL, fenwel::ds::DOWNLOAD_URL,
            fenwel::ds::EXPORT_LINKS},
           item);
}

// An empty request means all fields, but a list that names no link field gives an empty result, so
// nothing is filled. A field requested twice stays twice; the second fill then finds the link
// present.
std::vector<ItemField> UrlFieldsToFill(const morrin::protobuf::RepeatedField<int>& fields) {
  std::vector<ItemField> wanted;
  for (int field : fields) {
    if (IsUrlField(field)) wanted.push_back(static_cast<ItemField>(field));
  }
  if (fields.size() == 0) {
    wanted = {fenwel::ds::OPEN_URL, fenwel::ds::THUMBNAIL_URL, fenwel::ds::DOWNLOAD_URL,
              fenwel::ds::EXPORT_LINKS};
  }
  std::sort(wanted.begin(), wanted.end());
  return wanted;
}

std::vector<ItemField> DownloadableFieldsToFill(
    const morrin::protobuf::RepeatedField<int>& fields) {
  if (fields.size() == 0 ||
      std::find(fields.begin(), fields.end(), fenwel::ds::DOWNLOADABLE) != fields.end()) {
    return {fenwel::ds::DOWNLOADABLE};
  }
  return {};
}

// Adds one link for each format in the type's row, in table order. Callers must check for existing
// links first.
void GenerateExportLinks(fenwel::ds::Item* item) {
  // A locally made item has no cloud id to export by.
  if (item->id().compare(0, sizeof(kLocalIdPrefix) - 1, kLocalIdPrefix) == 0) return;
  const ExportRow* row = FindExportRow(item->mime_type());
  if (row == nullptr) return;
  const std::string uri_template = std::string(row->host) + row->path;
  for (const ExportFormat& format : row->formats) {
    // Reached in rows with fewer than six formats, such as the script row after its single entry.
    if (format.mime_type == nullptr) break;
    auto provider = [&](const std::string& name, const sparrin::client::UriTemplateConfig& config,
                        std::string* target) {
      if (name == "ITEM_ID") {
        sparrin::client::UriTemplate::AppendValue(item->id(), config, target);
      } else if (name == "EXPORT_FORMAT") {
        sparrin::client::UriTemplate::AppendValue(format.format, config, target);
      } else {
        // A variable other than the two above is answered with an error, so a misspelt name in a
        // table row shows up in the log below.
        return sparrin::client::Status(sparrin::client::INVALID_ARGUMENT,
                                       "Unsupported url template variable " + name);
      }
      return sparrin::client::Status();
    };
    std::string url;
    sparrin::client::Status status =
        sparrin::client::UriTemplate::Expand(uri_template, provider, &url, nullptr);
    if (!status.ok()) {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "GenerateUrl", __LINE__,
                       "Cannot expand url [%s]. Error: [%s]", uri_template.c_str(),
                       status.error_message().c_str());
      // One format that cannot be expanded does not cost the item its other export links.
      continue;
    }
    if (url.empty()) continue;
    fenwel::ds::ExportLink* link = item->add_export_links();
    link->set_mime_type(format.mime_type);
    link->set_url(url);
  }
}

}  // namespace brannic
