// The whole client against the fake cloud with its own disk cache: a client shut down and let go
// while an upload it sent still waits for the transport neither crashes nor leaves the transport
// waiting for an answer the client can no longer give.
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client/common/disk_content_cache.h"
#include "client/common/tests/end_to_end_store.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {
namespace {

constexpr char kRootId[] = "0ARootFolder";

// Holds the transport's worker until opened, so what the client sends meanwhile waits behind it;
// opens on the way out too, so a failed check never leaves the worker held.
class WorkerGate {
 public:
  explicit WorkerGate(CurlHttpTransport* curl) {
    std::shared_future<void> opened = open_.get_future().share();
    auto holding = std::make_shared<std::promise<void>>();
    std::future<void> held = holding->get_future();
    curl->Post([opened, holding] {
      holding->set_value();
      opened.wait();
    });
    holds_ = held.wait_for(std::chrono::milliseconds(kEndToEndWaitMs)) == std::future_status::ready;
  }
  ~WorkerGate() { Open(); }
  // Whether the worker runs the gate, so whatever is queued now waits behind it.
  bool holds() const { return holds_; }
  void Open() {
    if (!open_done_) open_.set_value();
    open_done_ = true;
  }

 private:
  std::promise<void> open_;
  bool open_done_ = false;
  bool holds_ = false;
};

class ShutdownMidUploadTest : public FakeCloudSuite {
 protected:
  EndToEndPaths Paths() const {
    return {dir_.File("client.db"), cloud_->Url(""), cloud_->ca_path()};
  }

  void StartClient() {
    client_ = std::make_unique<EndToEndClient>(
        Paths(), [](options::InitializeOptions* options) { options->set_push_task_delay_ms(1); });
    client_->set_content_cache(DiskContentCache::Create(dir_.File("disk-cache")));
    ASSERT_EQ(client_->Start(), SUCCESS);
    // Creates are made locally once the start-up fetch has stored the root folder.
    const std::string database = Paths().database;
    ASSERT_TRUE(client_->RunUntil([&] {
      for (const auto& [stable_id, item] : ReadStoredState(database).items) {
        if (item.title() == "My Fenwel") return true;
      }
      return false;
    })) << "the start-up fetch never stored the root folder";
  }

  bool QueueEmpty() { return ReadStoredState(Paths().database).operations.empty(); }

  TempDir dir_;
  std::unique_ptr<EndToEndClient> client_;
};

// Written over and cut, as an app overwriting a file does; the upload that follows is queued
// behind held work when the client goes, and runs only after it has gone; the write is not lost.
TEST_F(ShutdownMidUploadTest, AnUploadQueuedWhenTheClientGoesEndsWithoutIt) {
  SeedRootFolder(cloud_, kRootId, "My Fenwel");
  StartClient();
  fenwel::ds::MutateItemResponse created =
      client_->Create("application/octet-stream", "file.bin", "root");
  ASSERT_TRUE(created.status() == fenwel::ds::SUCCESS ||
              created.status() == fenwel::ds::OPTIMISTIC_SUCCESS)
      << created.status();
  ASSERT_TRUE(client_->RunUntil([&] { return QueueEmpty(); })) << "the create was never pushed";
  ASSERT_EQ(ReadStoredState(Paths().database).items[created.item().stable_id()].id().rfind("local-", 0),
            std::string::npos)
      << "the create has no cloud id";

  CurlHttpTransport* curl = client_->curl();
  WorkerGate gate(curl);
  ASSERT_TRUE(gate.holds()) << "the transport's worker never took the gate";
  const std::string written(70000, 'x');
  ASSERT_EQ(client_->WriteWhole(created.item().stable_id(), written), SUCCESS);
  ASSERT_TRUE(client_->RunUntil([&] { return curl->queued() > 0; }))
      << "the upload never reached the transport";

  client_->ShutDownCore();
  gate.Open();
  EXPECT_TRUE(curl->WaitUntilIdle(kEndToEndWaitMs))
      << "the transport still waits on a request of the client that went";
  client_->Stop();

  // The write outlives the client that went: one started again on the same store and cache
  // folder uploads it.
  StartClient();
  ASSERT_TRUE(client_->RunUntil([&] { return QueueEmpty(); })) << "the upload was never sent again";
  const std::string id = ReadStoredState(Paths().database).items[created.item().stable_id()].id();
  EXPECT_TRUE(cloud_->State()["content"][id].asString() == Base64Encode(written))
      << "the cloud does not hold what was written";
}

}  // namespace
}  // namespace brannic::testing
