#include <filesystem>

#include <gtest/gtest.h>

#include "DownloadService/DownloadServiceException.h"
#include "DownloadService/FerlanStaticAsset.h"
#include "DownloadService/tests/TempDir.h"
#include "testing/recorders/SoftErrorRecorder.h"
#include "wemble/json.h"

namespace velkor::downloadservice {
namespace {

using ferlan::FerlanRequest;
using ferlan::FerlanResponse;
using testsupport::readAll;
using testsupport::writeAll;

FerlanResponse response(std::string lastModified, std::string contentLength = "10") {
  FerlanResponse head;
  head.statusCode = 200;
  head.headers.emplace_back("Content-Length", contentLength);
  if (!lastModified.empty()) head.headers.emplace_back("Last-Modified", lastModified);
  return head;
}

bool hasReport(const testsupport::SoftErrorRecorder& recorder, const std::string& text) {
  for (const auto& report : recorder.reports()) {
    if (report.message.find(text) != std::string::npos) return true;
  }
  return false;
}

class StaticAssetStoreTest : public testing::Test {
 protected:
  std::shared_ptr<FerlanStaticAssetManager> manager() {
    return std::make_shared<FerlanStaticAssetManager>(dir_.path());
  }
  std::string databasePath() const { return dir_.path() + "/ferlan-static-asset-manager.json"; }
  wemble::dynamic database() const { return wemble::parseJson(readAll(databasePath())); }

  testsupport::TempDir dir_;
  testsupport::SoftErrorRecorder softErrors_;
};

TEST_F(StaticAssetStoreTest, ResumablePathsDependOnTheKeyLessItsLastFiveBytesAndNotOnTheRun) {
  auto first = manager();
  testsupport::TempDir other;
  auto second = std::make_shared<FerlanStaticAssetManager>(other.path());
  FerlanStaticAsset a("http://h/a", 1234, "Mon", first, dir_.path());
  FerlanStaticAsset b("http://h/a", 1234, "Mon", second, other.path());
  EXPECT_EQ(std::filesystem::path(a.path()).filename(), std::filesystem::path(b.path()).filename());
  EXPECT_EQ(a.path().rfind(dir_.path() + "/ferlan-static-asset-", 0), 0u);
  // Keys "http://h/aMon12345" and "http://h/aMon99999" differ only in their last five bytes.
  FerlanStaticAsset c("http://h/a", 12345, "Mon", first, dir_.path());
  FerlanStaticAsset d("http://h/a", 99999, "Mon", first, dir_.path());
  EXPECT_EQ(c.path(), d.path());
  FerlanStaticAsset e("http://h/b", 1234, "Mon", first, dir_.path());
  EXPECT_NE(a.path(), e.path());
  // The name is two unsigned decimal numbers and nothing of the URL.
  std::string name = std::filesystem::path(a.path()).filename().string();
  std::string digits = name.substr(std::string("ferlan-static-asset-").size());
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(StaticAssetStoreTest, TemporaryAssetsGetFreshPathsAndStartWithoutAFile) {
  FerlanStaticAsset first("http://h/t", 5, dir_.path());
  FerlanStaticAsset second("http://h/t", 5, dir_.path());
  EXPECT_NE(first.path(), second.path());
  EXPECT_FALSE(first.isResumable());
  ASSERT_TRUE(first.appendBuffer(std::make_unique<const ferlan::FerlanBuffer>("abc")));
  ASSERT_TRUE(first.appendBuffer(std::make_unique<const ferlan::FerlanBuffer>("de")));
  EXPECT_EQ(readAll(first.path()), "abcde");
  EXPECT_TRUE(first.hasExpectedLength());
  first.cleanup();
  EXPECT_FALSE(std::filesystem::exists(first.path()));
  EXPECT_EQ(softErrors_.count(), 0u);

  // Never written: -1 with a report.
  EXPECT_EQ(second.partialFileLength(), -1);
  EXPECT_TRUE(hasReport(softErrors_, "checking asset size failed"));
}

TEST_F(StaticAssetStoreTest, ConstructionRejectsMissingDirectoriesAndPlainFiles) {
  try {
    FerlanStaticAssetManager missing(dir_.path() + "/absent");
    FAIL();
  } catch (const DownloadServiceException& e) {
    EXPECT_EQ(e.code(), 100);
    EXPECT_EQ(std::string(e.what()), "cannot access: " + dir_.path() + "/absent code:100");
  }
  writeAll(dir_.path() + "/plain", "x");
  try {
    FerlanStaticAssetManager plain(dir_.path() + "/plain");
    FAIL();
  } catch (const DownloadServiceException& e) {
    EXPECT_EQ(e.code(), 200);
    EXPECT_EQ(std::string(e.what()), "not a directory: " + dir_.path() + "/plain code:200");
  }
  EXPECT_TRUE(hasReport(softErrors_, "FerlanDownloadService: not a directory: "));
}

TEST_F(StaticAssetStoreTest, UnusableIndexIsReportedDeletedAndReadAsEmpty) {
  const char* cases[] = {"{}", "[]", "null", "not json", "{\"sa\":[{\"url\":\"http://h/a\"", "7"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    softErrors_.clear();
    writeAll(databasePath(), text);
    auto store = manager();
    EXPECT_EQ(store->previousNonInflightPartialAsset(FerlanRequest{"http://h/a"}), nullptr);
    EXPECT_TRUE(hasReport(softErrors_, "couldn't read database"));
    EXPECT_FALSE(std::filesystem::exists(databasePath()));
  }
  softErrors_.clear();
  writeAll(databasePath(), "");
  EXPECT_EQ(manager()->previousNonInflightPartialAsset(FerlanRequest{"http://h/a"}), nullptr);
  EXPECT_EQ(softErrors_.count(), 0u);
  EXPECT_TRUE(std::filesystem::exists(databasePath()));
}

TEST_F(StaticAssetStoreTest, EntriesOfTheWrongShapeNeverStopTheStore) {
  writeAll(databasePath(),
           R"({"sa":[7,"x",{"url":5},{"url":"http://h/a","cl":"many","lm":[1],"cnt":{}}]})");
  auto store = manager();
  auto asset = store->previousNonInflightPartialAsset(FerlanRequest{"http://h/a"});
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->contentLength(), 0);
  EXPECT_EQ(asset->lastModified(), "");
  EXPECT_EQ(store->getAssetResumeCntInDatabase(asset.get()), 0);
  EXPECT_TRUE(store->incrementAssetResumeCntInDatabase(asset.get()));
  EXPECT_EQ(store->getAssetResumeCntInDatabase(asset.get()), 1);
  writeAll(databasePath(), R"({"sa":{"url":"http://h/a"}})");
  store->removeInflightAsset(*asset);
  EXPECT_EQ(store->previousNonInflightPartialAsset(FerlanRequest{"http://h/a"}), nullptr);
}

TEST_F(StaticAssetStoreTest, IndexRoundTripKeepsOtherMembersAndCountsResumes) {
  writeAll(databasePath(), R"({"keep":"me"})");
  auto store = manager();
  FerlanRequest request{"http://h/a"};
  auto asset = store->assetForResponse(request, response("Tue, 1 Jan", " 10 "));
  ASSERT_TRUE(asset->isResumable());
  EXPECT_EQ(asset->contentLength(), 10);
  auto db = database();
  EXPECT_EQ(db["keep"], "me");
  ASSERT_EQ(db["sa"].size(), 1u);
  EXPECT_EQ(db["sa"][0],
            wemble::dynamic::object("url", "http://h/a")("cl", 10)("lm", "Tue, 1 Jan")("cnt", 0));

  // While in flight the URL is neither resumed nor registered again.
  EXPECT_EQ(store->previousNonInflightPartialAsset(request), nullptr);
  auto second = store->assetForResponse(request, response("Tue, 1 Jan"));
  EXPECT_FALSE(second->isResumable());
  EXPECT_EQ(database()["sa"].size(), 1u);

  EXPECT_TRUE(store->incrementAssetResumeCntInDatabase(asset.get()));
  EXPECT_EQ(store->getAssetResumeCntInDatabase(asset.get()), 1);
  asset->removeFromInflight();
  auto again = store->previousNonInflightPartialAsset(request);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->path(), asset->path());
  EXPECT_EQ(again->contentLength(), 10);
  EXPECT_EQ(again->lastModified(), "Tue, 1 Jan");

  // A response without Last-Modified writes nothing.
  std::string before = readAll(databasePath());
  auto temporary = store->assetForResponse(FerlanRequest{"http://h/b"}, response(""));
  EXPECT_FALSE(temporary->isResumable());
  EXPECT_EQ(readAll(databasePath()), before);
  EXPECT_EQ(softErrors_.count(), 0u);
}

TEST_F(StaticAssetStoreTest, RemovalTakesEveryEntryOfAUrlIncrementOnlyTheFirst) {
  writeAll(databasePath(), R"({"sa":[{"url":"http://h/a","cl":3,"lm":"x","cnt":4},
      {"url":"http://h/b","cl":3,"lm":"x","cnt":0},{"url":"http://h/a","cl":5,"lm":"y","cnt":0}]})");
  auto store = manager();
  FerlanStaticAsset asset("http://h/a", 3, "x", store, dir_.path());
  EXPECT_TRUE(store->incrementAssetResumeCntInDatabase(&asset));
  EXPECT_EQ(database()["sa"][0]["cnt"], 5);
  EXPECT_EQ(database()["sa"][2]["cnt"], 0);
  EXPECT_TRUE(store->removeAssetFromDatabase(&asset));
  auto sa = database()["sa"];
  ASSERT_EQ(sa.size(), 1u);
  EXPECT_EQ(sa[0]["url"], "http://h/b");
  EXPECT_FALSE(store->removeAssetFromDatabase(&asset));
}

TEST_F(StaticAssetStoreTest, MissingLengthAndVersionAreReported) {
  writeAll(databasePath(), R"({"sa":[{"url":"http://h/a","cl":0}]})");
  auto store = manager();
  auto asset = store->previousNonInflightPartialAsset(FerlanRequest{"http://h/a"});
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->contentLength(), 0);
  EXPECT_EQ(asset->lastModified(), "");
  EXPECT_EQ(asset->path(), FerlanStaticAsset("http://h/a", 0, "", store, dir_.path()).path());
  EXPECT_TRUE(hasReport(softErrors_, "FerlanDownloadService: missing Content-Length"));
  EXPECT_TRUE(hasReport(softErrors_, "FerlanDownloadService: missing Last-Modified"));
}

TEST_F(StaticAssetStoreTest, AFullAnswerNeverAppendsToAForgottenPartialFile) {
  auto store = manager();
  FerlanRequest request{"http://h/a"};
  auto first = store->assetForResponse(request, response("v1"));
  ASSERT_TRUE(first->appendBuffer(std::make_unique<const ferlan::FerlanBuffer>("stale")));
  // The index forgets the asset (e.g. it was unreadable) while its file stays.
  first->removeFromInflight();
  std::filesystem::remove(databasePath());
  auto second = store->assetForResponse(request, response("v1"));
  ASSERT_EQ(second->path(), first->path());
  EXPECT_FALSE(std::filesystem::exists(second->path()));
}

TEST_F(StaticAssetStoreTest, AssetsKeptByTheManagerDoNotKeepItAlive) {
  auto store = manager();
  std::weak_ptr<FerlanStaticAssetManager> watch = store;
  auto asset = store->assetForResponse(FerlanRequest{"http://h/a"}, response("v1"));
  store.reset();
  EXPECT_TRUE(watch.expired());
  asset->cleanup();  // no manager any more: only the file goes
}

}  // namespace
}  // namespace velkor::downloadservice
