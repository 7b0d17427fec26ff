// A file read from its start to its end in small reads, as an app streams it, through the whole
// client with the package's disk cache against the loopback cloud, in every set-up a host may
// choose: each read gives the file's own bytes, and what comes over the wire stays near the
// file's size.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/tests/end_to_end_store.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/read_cost.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {
namespace {

constexpr char kRootId[] = "0ARootFolder";
constexpr char kFileId[] = "stream1";
constexpr char kTitle[] = "stream.bin";

using Order = CurlHttpTransport::AnswerOrder;

const ClientSetUp kSetUps[] = {ClientSetUp::kBlockingTransport, ClientSetUp::kTransportThread,
                               ClientSetUp::kCloudThread};

// The fake makes a seeded file's byte i as i % 251.
std::string CloudBytes(int64_t size) {
  std::string bytes(static_cast<size_t>(size), '\0');
  for (int64_t i = 0; i < size; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(i % 251);
  return bytes;
}

class SequentialReadTest : public FakeCloudSuite {
 protected:
  // A cloud answering Range as `download_range` says, holding the root and one file of `size`.
  void SeedCloud(int64_t size, const char* download_range) {
    Json::Value options;
    options["download_range"] = download_range;
    cloud_->Reset(options);
    Json::Value seed;
    Json::Value root = SeedFileJson(kRootId, "My Fenwel", kFolderMimeType, "");
    root["parents"] = Json::Value(Json::arrayValue);
    seed["files"].append(root);
    seed["about"]["rootFolderId"] = kRootId;
    Json::Value file = SeedFileJson(kFileId, kTitle, "application/octet-stream", kRootId);
    file["content_size"] = static_cast<Json::Int64>(size);
    seed["files"].append(file);
    cloud_->Seed(seed);
  }

  // A started client that stores the file, on a store and cache folder of its own; null when it
  // never started.
  std::unique_ptr<EndToEndClient> Start(ClientSetUp set_up, Order order) {
    const std::string name = "device" + std::to_string(devices_++);
    const std::string database = dir_.File(name + ".db");
    std::unique_ptr<EndToEndClient> client =
        MakeClientIn(set_up, order, *cloud_, database, dir_.File(name + ".content"));
    if (client->Start() != SUCCESS) return nullptr;
    if (!client->RunUntil([&] { return StoresItemTitled(database, kTitle); })) return nullptr;
    for (const auto& [stable_id, item] : ReadStoredState(database).items) {
      if (item.title() == kTitle) stable_id_ = stable_id;
    }
    return client;
  }

  TempDir dir_;
  int devices_ = 0;
  int64_t stable_id_ = 0;
};

// Each read's download keeps what came over the wire: a transport that blocks the client's thread
// hands a download's bytes over in a batch only once its read has them, and none of that batch
// is dropped, so the next reads find their bytes in the cache instead of asking them again.
TEST_F(SequentialReadTest, ASmallReadsStreamMovesAboutTheFilesSizeInEverySetUp) {
  constexpr int64_t kSize = int64_t{8} << 20;
  // What the wire may carry past the file: the bytes in flight when each download is stopped.
  constexpr int64_t kMostMoved = kSize + kSize / 4;
  const std::string want = CloudBytes(kSize);
  for (ClientSetUp set_up : kSetUps) {
    for (int64_t piece : {int64_t{16} << 10, int64_t{64} << 10}) {
      SCOPED_TRACE(std::string(SetUpName(set_up)) + ", reads of " + std::to_string(piece));
      SeedCloud(kSize, "honour");
      std::unique_ptr<EndToEndClient> client = Start(set_up, Order::kHeadFirst);
      ASSERT_NE(client, nullptr) << "the client never stored the file";
      const ReadCost cost =
          ReadSequentially(client.get(), cloud_, kFileId, stable_id_, kSize, piece);
      EXPECT_EQ(cost.status, SUCCESS);
      EXPECT_TRUE(cost.bytes == want)
          << "the reads give " << cost.bytes.size() << " bytes, not the file's own";
      EXPECT_LE(cost.moved, kMostMoved) << cost.downloads << " downloads moved " << cost.moved
                                        << " bytes for a file of " << kSize;
      client->Stop();
    }
  }
}

}  // namespace
}  // namespace brannic::testing
