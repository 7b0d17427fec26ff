// A file read from its start to its end in small reads, as an app streams it, through the whole
// client with the package's disk cache against the loopback cloud, in every set-up a host may
// choose: each read gives the file's own bytes, and what comes over the wire stays near the
// file's size, also from a server that ignores Range, whenever the transport gives the headers.
// A server whose 206 carries other bytes never gives a read a wrong byte, at a bounded cost.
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

const char* OrderName(Order order) {
  switch (order) {
    case Order::kHeadFirst:
      return "headers first";
    case Order::kCodeLast:
      return "code last";
    case Order::kHeadLast:
      return "headers last";
  }
  return "";
}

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

// A server that answers every Range with the whole file (a 200), or with a 206 of bytes from the
// file's start whatever was asked, read in megabyte reads through every set-up and every order in
// which a transport may give the code and the headers. Once an answer showed that the server
// ignores Range, its whole body goes to the cache in one download, so the file costs about its
// size; a 206 of other bytes fails the read it answers, never gives it a wrong byte, and costs
// little more than the bytes read before it.
TEST_F(SequentialReadTest, AServerThatMisplacesRangesGivesNoWrongByteAndBoundedTraffic) {
  constexpr int64_t kSize = int64_t{16} << 20;
  constexpr int64_t kRead = int64_t{1} << 20;
  const std::string want = CloudBytes(kSize);
  struct Lie {
    const char* download_range;
    bool reads_succeed;
  };
  const Lie lies[] = {{"ignore", true}, {"from_zero", false}};
  for (const Lie& lie : lies) {
    for (Order order : {Order::kHeadFirst, Order::kCodeLast, Order::kHeadLast}) {
      for (ClientSetUp set_up : kSetUps) {
        SCOPED_TRACE(std::string(lie.download_range) + ", " + OrderName(order) + ", " +
                     SetUpName(set_up));
        SeedCloud(kSize, lie.download_range);
        std::unique_ptr<EndToEndClient> client = Start(set_up, order);
        ASSERT_NE(client, nullptr) << "the client never stored the file";
        const ReadCost cost =
            ReadSequentially(client.get(), cloud_, kFileId, stable_id_, kSize, kRead);
        const int64_t read = static_cast<int64_t>(cost.bytes.size());
        EXPECT_TRUE(cost.bytes == want.substr(0, cost.bytes.size()))
            << "the reads give " << read << " bytes, not the file's own";
        if (lie.reads_succeed) {
          EXPECT_EQ(cost.status, SUCCESS);
          EXPECT_EQ(read, kSize);
        }
        // The first download, from the file's start, shows nothing of the lie and may read
        // ahead as far as one that is not lied to; each failed read costs a few tries of at
        // most a megabyte each.
        const int64_t most_moved = read + read / 2 + (int64_t{8} << 20);
        EXPECT_LE(cost.moved, most_moved) << cost.downloads << " downloads moved " << cost.moved
                                          << " bytes for " << read << " bytes read";
        client->Stop();
      }
    }
  }
}

// A stream of small reads whose later downloads meet a lying answer, once the first has stopped
// and kept what came after its stop: a long error page, a 416, a 206 of other bytes, or a 200
// that is not the file (its length differs from the file's), in every order in which a transport
// may give the code and the headers, through every set-up. No read gives a byte of the lie, and
// once the lie is spent the file reads whole as its own bytes: the cache holds none of it.
TEST_F(SequentialReadTest, ALyingAnswerAfterAStoppedDownloadLeavesNoWrongByte) {
  constexpr int64_t kSize = int64_t{8} << 20;
  constexpr int64_t kPiece = int64_t{64} << 10;
  const std::string want = CloudBytes(kSize);
  const std::string lie_body(int64_t{2} << 20, 'x');
  struct Lie {
    const char* what;
    int status;
    const char* content_range;  // null: none
  };
  const Lie lies[] = {
      {"a 500 with a long error page", 500, nullptr},
      {"a 416 with a long body", 416, "bytes */8388608"},
      {"a 206 of other bytes", 206, "bytes 0-2097151/8388608"},
      {"a 200 that is not the file", 200, nullptr},
  };
  for (const Lie& lie : lies) {
    for (Order order : {Order::kHeadFirst, Order::kCodeLast, Order::kHeadLast}) {
      for (ClientSetUp set_up : kSetUps) {
        SCOPED_TRACE(std::string(lie.what) + ", " + OrderName(order) + ", " + SetUpName(set_up));
        SeedCloud(kSize, "honour");
        std::unique_ptr<EndToEndClient> client = Start(set_up, order);
        ASSERT_NE(client, nullptr) << "the client never stored the file";
        Json::Value answers;
        answers[0]["status"] = lie.status;
        answers[0]["body"] = lie_body;
        if (lie.content_range != nullptr)
          answers[0]["headers"]["Content-Range"] = lie.content_range;
        std::string read;
        bool scripted = false;
        const Status status =
            client->ReadInPieces(stable_id_, kSize, kPiece, [&](const DataBuffer& data) {
              read.append(reinterpret_cast<const char*>(data.data()), data.size());
              if (!scripted) {
                scripted = true;
                cloud_->Script(std::string("/fenwel/apiv2/files/") + kFileId, answers, "GET");
              }
            });
        EXPECT_TRUE(read == want.substr(0, read.size()))
            << "the reads give " << read.size() << " bytes, not the file's own (" << status << ")";
        std::string again;
        EXPECT_EQ(client->ReadWhole(stable_id_, kSize, &again), SUCCESS);
        EXPECT_TRUE(again == want)
            << "the file reads " << again.size() << " bytes, not its own, once the lie is spent";
        client->Stop();
      }
    }
  }
}

}  // namespace
}  // namespace brannic::testing
