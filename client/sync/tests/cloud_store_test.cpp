#include "client/sync/cloud_store.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/filesync/api_test_support.h"
#include "testing/filesync/cloud_store_harness.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using testing::CloudStoreHarness;
using Response = fenwel::ds::MutateItemResponse;
using Responses = std::vector<Response>;

class CloudStoreTest : public testing::FakeCloudSuite {
 protected:
  void SetUp() override {
    FakeCloudSuite::SetUp();
    harness_ = std::make_unique<CloudStoreHarness>(cloud_);
  }
  void TearDown() override { harness_.reset(); }

  CloudStoreImpl* store() { return harness_->cloud_store(); }

  void Seed(const std::vector<std::string>& ids) {
    Json::Value seed;
    for (const std::string& id : ids) {
      Json::Value file;
      file["id"] = id;
      file["title"] = "T" + id;
      seed["files"].append(file);
    }
    cloud_->Seed(seed);
  }

  std::unique_ptr<CloudStoreHarness> harness_;
};

TEST_F(CloudStoreTest, Explore) {
  options::InitializeOptions options;
  options.set_resumable_upload_minimum_size_bytes(64);
  harness_->Start(options);
  Seed({"a", "b", "c"});
  cloud_->Log(true);
  testing::FileInputStream small(harness_->Source(std::string(10, 's')));
  testing::FileInputStream large(harness_->Source(std::string(100, 'l')));
  std::vector<CloudStore::BatchContext> batch(3);
  batch[0].request = std::make_unique<MutateItemRequest>();
  batch[0].request->set_type(MutateItemRequest::UPDATE);
  batch[0].request->set_id("a");
  batch[0].request->set_title("A2");
  batch[1].request = std::make_unique<MutateItemRequest>();
  batch[1].request->set_type(MutateItemRequest::CREATE);
  batch[1].request->set_title("new");
  batch[1].request->set_existing_item_id("g1");
  batch[1].request->add_parent("root");
  batch[1].content_stream = &small;
  batch[1].entry_size = 10;
  batch[2].item_for_content_upload = std::make_unique<fenwel::ds::Item>();
  batch[2].item_for_content_upload->set_id("b");
  batch[2].content_stream = &large;
  batch[2].entry_size = 100;
  batch[2].operation_id = 7;
  Responses got;
  bool answered = false;
  std::vector<int64_t> heard;
  store()->BatchMutateWithListener(
      std::move(batch), &harness_->cache(),
      [&](int64_t id, const std::string& url, ExecutionContext*) {
        heard.push_back(id);
        return SUCCESS;
      },
      [&](Responses responses) {
        got = std::move(responses);
        answered = true;
      });
  harness_->RunUntil([&] { return answered; });
  for (const Response& r : got) std::cout << r.status() << " " << r.item_id() << " " << r.error_message() << "\n";
  Json::Value log = cloud_->Log(true);
  for (const Json::Value& e : log) {
    std::cout << e["method"].asString() << " " << e["path"].asString() << " "
              << Json::FastWriter().write(e["query"]) << " idx=" << e.get("batch_index", -1).asInt()
              << " size=" << e["body_size"].asInt() << "\n";
  }
}

}  // namespace
}  // namespace brannic
