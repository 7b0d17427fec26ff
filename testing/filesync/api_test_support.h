// Small pieces the API client's tests share: a suite that runs one fake cloud for all its
// tests, a summary of the files API calls in its log, a body reader that knows no length, and
// Base64 encoding for fake-cloud seeds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sparrin/clients/cpp/data/data_reader.h"
#include "testing/filesync/fake_cloud.h"

namespace brannic::testing {

// One fake cloud per suite, reset before every test.
class FakeCloudSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    cloud_ = FakeCloud::Start(&error).release();
    ASSERT_NE(cloud_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete cloud_;
    cloud_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(cloud_, nullptr);
    cloud_->Reset();
  }

  static inline FakeCloud* cloud_ = nullptr;
};

// The files API calls of a fake-cloud log, batch parts included: "changes <start>[ <team>]" for
// change-feed reads, "list[ <team>]" for file listings, else the path below the API.
inline std::vector<std::string> FilesApiCalls(const Json::Value& log) {
  const std::string api = "/fenwel/apiv2/";
  std::vector<std::string> calls;
  for (const Json::Value& entry : log) {
    const std::string path = entry["path"].asString();
    if (path.rfind(api, 0) != 0) continue;
    const std::string rest = path.substr(api.size());
    const Json::Value& query = entry["query"];
    const std::string team =
        query.isMember("teamFenwelId") ? " " + query["teamFenwelId"][0].asString() : "";
    if (rest == "changes") {
      calls.push_back("changes " + query["startChangeId"][0].asString() + team);
    } else if (rest == "files") {
      calls.push_back("list" + team);
    } else {
      calls.push_back(rest);
    }
  }
  return calls;
}

// Hands out its bytes a few at a time without knowing their count, so a body goes chunked.
class UnknownLengthReader : public sparrin::client::DataReader {
 public:
  explicit UnknownLengthReader(std::string bytes, int64_t chunk = 5)
      : DataReader(nullptr), bytes_(std::move(bytes)), chunk_(chunk) {}

 protected:
  int64_t DoReadToBuffer(int64_t max, char* buffer) override {
    int64_t count =
        std::min<int64_t>({max, chunk_, static_cast<int64_t>(bytes_.size() - position_)});
    bytes_.copy(buffer, count, position_);
    position_ += count;
    if (position_ == bytes_.size()) set_done(true);
    return count;
  }

 private:
  std::string bytes_;
  int64_t chunk_;
  size_t position_ = 0;
};

// A file resource as the fake cloud is seeded with it, editable; `parent` empty leaves it
// without parents.
inline Json::Value SeedFileJson(const std::string& id, const std::string& title,
                                const std::string& mime, const std::string& parent) {
  Json::Value file;
  file["id"] = id;
  file["title"] = title;
  file["mimeType"] = mime;
  if (!parent.empty()) file["parents"][0]["id"] = parent;
  file["editable"] = true;
  file["capabilities"]["canEdit"] = true;
  return file;
}

// RFC 4648 with the standard alphabet and padding.
inline std::string Base64Encode(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t chunk = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) chunk |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) chunk |= static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[chunk >> 18];
    out += kAlphabet[(chunk >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
  }
  return out;
}

}  // namespace brannic::testing
