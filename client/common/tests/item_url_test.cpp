#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/cloud_hosts.h"
#include "client/common/item_url_generator.h"
#include "client/common/url_util.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using fenwel_api::FenwelOptions;

Item Typed(const std::string& id, const std::string& mime_type) {
  Item item;
  item.set_id(id);
  item.set_mime_type(mime_type);
  item.set_has_thumbnail(true);
  return item;
}

TEST(ItemUrlTest, LocallyMadeItemsGetNoLinks) {
  FenwelOptions options;
  for (auto kind :
       {ItemUrlKind::kOpen, ItemUrlKind::kDownload, ItemUrlKind::kThumbnail, ItemUrlKind::kBatch}) {
    EXPECT_EQ(BuildItemUrl(options, "local-5", false, kind), "");
  }
  Item item = Typed("local-5", "application/vnd.morrin-apps.document");
  FillMissingUrls(options, &item);
  EXPECT_FALSE(item.has_open_url());
  EXPECT_FALSE(item.has_thumbnail_url());
  EXPECT_FALSE(item.has_download_url());
  EXPECT_EQ(item.export_links_size(), 0);
}

TEST(ItemUrlTest, AFolderGetsOnlyAnOpenLinkFromTheFileService) {
  FenwelOptions options;
  Item folder = Typed("0Bfolder", kFolderMimeType);
  folder.set_has_thumbnail(false);
  FillMissingUrls(options, &folder);
  EXPECT_EQ(folder.open_url(), std::string(kFileOpenHost) + "/open?id=0Bfolder");
  EXPECT_FALSE(folder.has_download_url());
  EXPECT_FALSE(folder.has_thumbnail_url());
  EXPECT_EQ(folder.export_links_size(), 0);
}

TEST(ItemUrlTest, ADocumentGetsItsSixExportLinksInTableOrder) {
  FenwelOptions options;
  Item document = Typed("0Bdoc", "application/vnd.morrin-apps.document");
  FillUrls(options, {fenwel::ds::EXPORT_LINKS, fenwel::ds::OPEN_URL}, &document);
  EXPECT_EQ(document.open_url(), std::string(kDocumentsOpenHost) + "/open?id=0Bdoc");
  EXPECT_FALSE(document.has_thumbnail_url());  // not asked for
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
      {"application/vnd.oasis.opendocument.text", "odt"},
      {"application/rtf", "rtf"},
      {"text/html", "html"},
      {"text/plain", "txt"},
      {"application/pdf", "pdf"}};
  ASSERT_EQ(document.export_links_size(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(document.export_links(i).mime_type(), expected[i].first);
    EXPECT_EQ(document.export_links(i).url(),
              std::string(kDocumentsExportHost) +
                  "/export/documents?id=0Bdoc&exportFormat=" + expected[i].second);
  }
  // Existing links stay as they are.
  FillUrls(options, {fenwel::ds::EXPORT_LINKS}, &document);
  EXPECT_EQ(document.export_links_size(), 6);
}

TEST(ItemUrlTest, EveryOnlineTypeAndAliasHasItsRow) {
  const std::pair<const char*, int> rows[] = {
      {"application/vnd.morrin-apps.document.internal", 6},
      {"application/vnd.morrin-apps.drawing", 4},
      {"application/vnd.morrin-apps.presentation", 3},
      {"application/vnd.morrin-apps.presentation.internal", 3},
      {"application/vnd.morrin-apps.script", 1},
      {"application/vnd.morrin-apps.spreadsheet", 4},
      {"application/vnd.morrin-apps.spreadsheet.internal", 4},
      {"application/vnd.morrin-apps.documentx", 0},
      {"application/pdf", 0},
      {"", 0},
  };
  for (const auto& [type, count] : rows) {
    Item item = Typed("i/d", type);
    GenerateExportLinks(&item);
    EXPECT_EQ(item.export_links_size(), count) << type;
  }
  Item script = Typed("s", "application/vnd.morrin-apps.script");
  GenerateExportLinks(&script);
  EXPECT_EQ(script.export_links(0).url(),
            std::string(kScriptExportHost) + "/export/script?id=s&format=json");
  Item sheet = Typed("s", "application/vnd.morrin-apps.spreadsheet.internal");
  GenerateExportLinks(&sheet);
  EXPECT_EQ(sheet.export_links(3).url(),
            std::string(kDocumentsExportHost) + "/export/spreadsheets?key=s&exportFormat=zip");
}

TEST(ItemUrlTest, IdsAreEscaped) {
  FenwelOptions options;
  Item file = Typed("a/b?c d", "image/png");
  FillMissingUrls(options, &file);
  EXPECT_EQ(file.open_url(), std::string(kFileOpenHost) + "/open?id=a%2Fb%3Fc%20d");
  EXPECT_EQ(file.download_url(),
            std::string(kApiBaseUrl) + "/download/fenwel/apiv2/files/a%2Fb%3Fc%20d?&alt=media");
  EXPECT_EQ(file.thumbnail_url(),
            std::string(kContentBaseUrl) + "a%2Fb%3Fc%20d=s128-thumb?nocache");
  EXPECT_TRUE(file.has_thumbnail());
  Item document = Typed("a/b?", "application/vnd.morrin-apps.drawing");
  GenerateExportLinks(&document);
  EXPECT_EQ(document.export_links(0).url(),
            std::string(kDocumentsExportHost) + "/export/drawings?id=a%2Fb%3F&exportFormat=svg");
}

TEST(ItemUrlTest, ThumbnailsOnlyForItemsThatHaveOne) {
  FenwelOptions options;
  Item file = Typed("f", "image/png");
  file.set_has_thumbnail(false);
  FillUrls(options, {fenwel::ds::THUMBNAIL_URL}, &file);
  EXPECT_FALSE(file.has_thumbnail_url());
  file.set_thumbnail_url("kept");
  file.set_has_thumbnail(true);
  FillUrls(options, {fenwel::ds::THUMBNAIL_URL}, &file);
  EXPECT_EQ(file.thumbnail_url(), "kept");
  EXPECT_EQ(BuildItemUrlForItem(options, nullptr, ItemUrlKind::kOpen),
            std::string(kFileOpenHost) + "/open?id=");
}

TEST(ItemUrlTest, BackendsChooseTheirHost) {
  FenwelOptions options;
  options.set_custom_api_host("https://custom.example.com");
  const std::pair<int, std::string> hosts[] = {
      {0, kApiBaseUrl},        {1, kApiBaseUrl},
      {2, kApiBaseUrl},        {3, "https://custom.example.com"},
      {4, kStagingApiBaseUrl}, {5, kStagingApiBaseUrl}};
  for (const auto& [backend, host] : hosts) {
    testing::ScopedLogCapture capture;
    options.set_backend_type(static_cast<fenwel_api::BackendType>(backend));
    EXPECT_EQ(GetTrovelHost(options), host);
    EXPECT_EQ(BuildItemUrl(options, "x", false, ItemUrlKind::kBatch), host + "/batch");
    EXPECT_TRUE(capture.sink().lines().empty());
  }
  testing::ScopedLogCapture capture;
  options.set_backend_type(static_cast<fenwel_api::BackendType>(7));
  EXPECT_EQ(GetTrovelHost(options), kApiBaseUrl);
  std::vector<testing::CapturedLine> lines = capture.sink().lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, ERROR);
  EXPECT_NE(lines[0].text.find(std::string("Unknown domain for backend 7 using ") + kApiBaseUrl),
            std::string::npos)
      << lines[0].text;
}

TEST(ItemUrlTest, FieldsToFill) {
  morrin::protobuf::RepeatedField<int> none;
  EXPECT_EQ(UrlFieldsToFill(none),
            (std::vector<ItemField>{fenwel::ds::OPEN_URL, fenwel::ds::THUMBNAIL_URL,
                                    fenwel::ds::DOWNLOAD_URL, fenwel::ds::EXPORT_LINKS}));
  EXPECT_EQ(DownloadableFieldsToFill(none), std::vector<ItemField>{fenwel::ds::DOWNLOADABLE});
  morrin::protobuf::RepeatedField<int> some;
  for (int field : {54, 2, 18, 41}) some.Add(field);
  EXPECT_EQ(UrlFieldsToFill(some),
            (std::vector<ItemField>{fenwel::ds::OPEN_URL, fenwel::ds::EXPORT_LINKS}));
  EXPECT_EQ(DownloadableFieldsToFill(some), std::vector<ItemField>{fenwel::ds::DOWNLOADABLE});
  morrin::protobuf::RepeatedField<int> title;
  title.Add(2);
  EXPECT_TRUE(UrlFieldsToFill(title).empty());
  EXPECT_TRUE(DownloadableFieldsToFill(title).empty());
}

}  // namespace
}  // namespace brannic
