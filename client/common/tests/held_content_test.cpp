// The whole client against the loopback cloud with the package's disk cache, as a user's app reads
// and writes a file: a first read anywhere in it, then reads, writes, appends, cuts and the upload
// they make; and a disk too small for a write. Each read gives the file's own bytes, the cloud gets
// the file as the user made it, and nothing the cache does not hold whole is served or sent.
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

#include <gtest/gtest.h>

#include "client/base/file_stream.h"
#include "client/common/disk_content_cache.h"
#include "client/common/tests/end_to_end_store.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/small_disk.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {
namespace {

constexpr char kRootId[] = "0ARootFolder";
constexpr char kFileId[] = "big300";
constexpr char kTitle[] = "big.bin";
constexpr int64_t kSize = 300000;
constexpr int64_t kReadLength = 65536;

// The seeded file's bytes as the fake makes them: byte i is i % 251.
std::string CloudBytes(int64_t size) {
  std::string bytes(static_cast<size_t>(size), '\0');
  for (int64_t i = 0; i < size; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(i % 251);
  return bytes;
}

// One open of a file through the client, each call waited for on the client's loop.
class OpenFile {
 public:
  OpenFile(EndToEndClient* client, int64_t stable_id) : client_(client) {
    Wait([&](const std::function<void()>& answered) {
      client_->client()->Open(stable_id,
                              [&, answered](Status status, std::shared_ptr<ContentContext> made) {
                                opened_ = status;
                                context_ = std::move(made);
                                answered();
                              });
    });
  }
  Status opened() const { return opened_; }

  // Reads from `offset` until `length` bytes came, the file ended or a read failed.
  Status Read(int64_t offset, int64_t length, std::string* bytes) {
    bytes->clear();
    while (static_cast<int64_t>(bytes->size()) < length) {
      const int64_t at = offset + static_cast<int64_t>(bytes->size());
      Status status = INTERRUPTED;
      size_t got = 0;
      Wait([&](const std::function<void()>& answered) {
        client_->client()->Read(context_, at, length - static_cast<int64_t>(bytes->size()),
                                [&, answered](Status read, DataBuffer data) {
                                  status = read;
                                  got = static_cast<size_t>(data.size());
                                  bytes->append(reinterpret_cast<const char*>(data.data()), got);
                                  answered();
                                });
      });
      if (status != SUCCESS || got == 0) return status;
    }
    return SUCCESS;
  }
  Status Write(int64_t offset, const std::string& bytes) {
    return Call([&](Brannic::StatusCallback done) {
      client_->client()->Write(context_, offset, DataBuffer(bytes.data(), bytes.size()),
                               std::move(done));
    });
  }
  Status Truncate(int64_t length) {
    return Call([&](Brannic::StatusCallback done) {
      client_->client()->Truncate(context_, length, std::move(done));
    });
  }
  Status Close() {
    return Call(
        [&](Brannic::StatusCallback done) { client_->client()->Close(context_, std::move(done)); });
  }

 private:
  void Wait(const std::function<void(const std::function<void()>&)>& call) {
    bool answered = false;
    call([&] { answered = true; });
    client_->RunUntil([&] { return answered; });
  }
  Status Call(const std::function<void(Brannic::StatusCallback)>& call) {
    Status result = INTERRUPTED;
    Wait([&](const std::function<void()>& answered) {
      call([&, answered](Status status) {
        result = status;
        answered();
      });
    });
    return result;
  }

  EndToEndClient* client_;
  Status opened_ = INTERRUPTED;
  std::shared_ptr<ContentContext> context_;
};

class HeldContentSuite : public FakeCloudSuite {
 protected:
  void SeedCloud(bool with_big_file) {
    Json::Value seed;
    Json::Value root = SeedFileJson(kRootId, "My Fenwel", kFolderMimeType, kRootId);
    root["parents"] = Json::Value(Json::arrayValue);
    seed["files"].append(root);
    seed["about"]["rootFolderId"] = kRootId;
    if (with_big_file) {
      Json::Value big = SeedFileJson(kFileId, kTitle, "application/octet-stream", kRootId);
      big["content_size"] = static_cast<Json::Int64>(kSize);
      seed["files"].append(big);
    }
    cloud_->Seed(seed);
  }
  EndToEndPaths Paths(const std::string& device) const {
    return {dir_.File(device + ".db"), cloud_->Url(""), cloud_->ca_path()};
  }
  // A device's client on its own store and its own disk cache folder (`cache_folder` when given),
  // started once `title` is stored; null when it never started.
  std::unique_ptr<EndToEndClient> StartDevice(const std::string& device, const std::string& title,
                                              std::string cache_folder = "") {
    if (cache_folder.empty()) cache_folder = dir_.File(device + ".content");
    auto client = std::make_unique<EndToEndClient>(
        Paths(device),
        [](options::InitializeOptions* options) { options->set_push_task_delay_ms(1); });
    client->set_content_cache(DiskContentCache::Create(cache_folder));
    if (client->Start() != SUCCESS) return nullptr;
    const std::string database = Paths(device).database;
    if (!client->RunUntil([&] { return StoresItemTitled(database, title); })) return nullptr;
    return client;
  }
  int64_t StableIdTitled(const std::string& device, const std::string& title) {
    for (const auto& [stable_id, item] : ReadStoredState(Paths(device).database).items) {
      if (item.title() == title) return stable_id;
    }
    return 0;
  }
  bool WaitUntilPushed(EndToEndClient* client, const std::string& device) {
    const std::string database = Paths(device).database;
    return client->RunUntil([&] { return ReadStoredState(database).operations.empty(); });
  }
  std::string CloudContent(const std::string& id) {
    return cloud_->State()["content"][id].asString();
  }

  TempDir dir_;
};

// Where the device's first read of the file lands.
struct FirstRead {
  const char* name;
  int64_t offset;
};
const FirstRead kFirstReads[] = {
    {"AtTheStart", 0},
    {"InTheMiddle", 200000},
    {"AtTheEnd", kSize - 10},
    {"PastTheEnd", kSize + 100000},
};

// What the user does after it.
enum class Then { kReadAll, kRestartAndReadAll, kWriteInside, kAppend, kTruncate };
const std::pair<Then, const char*> kThens[] = {
    {Then::kReadAll, "ReadsAll"},         {Then::kRestartAndReadAll, "RestartsAndReadsAll"},
    {Then::kWriteInside, "WritesInside"}, {Then::kAppend, "Appends"},
    {Then::kTruncate, "Truncates"},
};

class FirstReadTest
    : public HeldContentSuite,
      public ::testing::WithParamInterface<std::tuple<FirstRead, std::pair<Then, const char*>>> {};

TEST_P(FirstReadTest, EveryReadGivesTheFilesOwnBytesAndTheCloudGetsWhatTheUserMade) {
  const FirstRead& first = std::get<0>(GetParam());
  const Then then = std::get<1>(GetParam()).first;
  SeedCloud(true);
  const std::string base = CloudBytes(kSize);
  std::unique_ptr<EndToEndClient> device = StartDevice("b", kTitle);
  ASSERT_NE(device, nullptr) << "the device never stored the file";
  const int64_t stable_id = StableIdTitled("b", kTitle);
  ASSERT_GT(stable_id, 0);

  std::string expected = base;
  {
    OpenFile file(device.get(), stable_id);
    ASSERT_EQ(file.opened(), SUCCESS);
    std::string read;
    ASSERT_EQ(file.Read(first.offset, kReadLength, &read), SUCCESS);
    const std::string want = first.offset >= kSize ? "" : base.substr(first.offset, kReadLength);
    EXPECT_TRUE(read == want) << "the first read gives " << read.size() << " bytes, not its own";
    switch (then) {
      case Then::kReadAll:
      case Then::kRestartAndReadAll:
        break;
      case Then::kWriteInside:
        ASSERT_EQ(file.Write(1000, std::string(16, 'w')), SUCCESS);
        expected.replace(1000, 16, std::string(16, 'w'));
        break;
      case Then::kAppend:
        ASSERT_EQ(file.Write(kSize, std::string(16, 'a')), SUCCESS);
        expected += std::string(16, 'a');
        break;
      case Then::kTruncate:
        ASSERT_EQ(file.Truncate(250000), SUCCESS);
        expected.resize(250000);
        break;
    }
    ASSERT_EQ(file.Close(), SUCCESS);
  }
  ASSERT_TRUE(WaitUntilPushed(device.get(), "b")) << "the queue never emptied";
  if (then == Then::kRestartAndReadAll) {
    // A client started again on the same folder holds what the one before it held, no more.
    device.reset();
    device = StartDevice("b", kTitle);
    ASSERT_NE(device, nullptr);
  }
  OpenFile again(device.get(), stable_id);
  ASSERT_EQ(again.opened(), SUCCESS);
  std::string whole;
  EXPECT_EQ(again.Read(0, static_cast<int64_t>(expected.size()) + 1, &whole), SUCCESS);
  EXPECT_TRUE(whole == expected) << "the device reads " << whole.size() << " bytes, "
                                 << (whole.size() == expected.size() ? "not the file's own"
                                                                     : "not the file's size");
  EXPECT_EQ(again.Close(), SUCCESS);
  // The cloud's file is the user's: untouched by reads, with each change, and nothing else.
  EXPECT_TRUE(CloudContent(kFileId) == Base64Encode(expected))
      << "the cloud's bytes are not the file as the user made it";
}

INSTANTIATE_TEST_SUITE_P(WholeClient, FirstReadTest,
                         ::testing::Combine(::testing::ValuesIn(kFirstReads),
                                            ::testing::ValuesIn(kThens)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).second;
                         });

// Two devices read the same file from different ends, then one changes its start: each reads the
// file's own bytes, and the other reads the change from the cloud.
TEST_F(HeldContentSuite, TwoDevicesReadingFromDifferentEndsEachReadTheFile) {
  SeedCloud(true);
  const std::string base = CloudBytes(kSize);
  std::unique_ptr<EndToEndClient> front = StartDevice("front", kTitle);
  std::unique_ptr<EndToEndClient> back = StartDevice("back", kTitle);
  ASSERT_NE(front, nullptr);
  ASSERT_NE(back, nullptr);
  const int64_t front_id = StableIdTitled("front", kTitle);
  const int64_t back_id = StableIdTitled("back", kTitle);
  std::string read;
  {
    OpenFile file(back.get(), back_id);
    ASSERT_EQ(file.Read(kSize - kReadLength, kReadLength, &read), SUCCESS);
    EXPECT_TRUE(read == base.substr(kSize - kReadLength));
    ASSERT_EQ(file.Close(), SUCCESS);
  }
  {
    OpenFile file(front.get(), front_id);
    ASSERT_EQ(file.Read(0, kReadLength, &read), SUCCESS);
    EXPECT_TRUE(read == base.substr(0, kReadLength));
    ASSERT_EQ(file.Close(), SUCCESS);
  }
  {
    OpenFile file(back.get(), back_id);
    ASSERT_EQ(file.Write(0, "changed at the back's start"), SUCCESS);
    ASSERT_EQ(file.Close(), SUCCESS);
  }
  ASSERT_TRUE(WaitUntilPushed(back.get(), "back"));
  std::string expected = base;
  expected.replace(0, 27, "changed at the back's start");
  EXPECT_TRUE(CloudContent(kFileId) == Base64Encode(expected));
  ASSERT_EQ(front->Poll(), SUCCESS);
  OpenFile file(front.get(), front_id);
  ASSERT_EQ(file.Read(0, kSize, &read), SUCCESS);
  EXPECT_TRUE(read == expected) << "the front device reads " << read.size() << " bytes";
  EXPECT_EQ(file.Close(), SUCCESS);
}

// A device whose disk cache is a 1 MiB tmpfs of a mount namespace of its own, in a child process
// (its exit code is the verdict): a pushed file written over with more than the disk can take, and
// a new file whose first write the disk cannot take. The writes are told the disk is full; the
// cloud keeps the pushed file's bytes, the new file goes up empty, and a client started again on
// the same disk reads what the cloud holds.
TEST_F(HeldContentSuite, AWriteTheDiskCannotTakeIsNeverUploadedOverTheFilesLastGoodContent) {
  SeedCloud(false);
  const std::string pushed = CloudBytes(200000);
  const std::string folder = dir_.File("small-disk");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const int verdict = RunOnSmallDisk(folder, "1m", [&] {
    std::unique_ptr<EndToEndClient> device = StartDevice("small", "My Fenwel", folder);
    if (!device) return 3;
    const auto create = [&](const std::string& title) {
      fenwel::ds::MutateItemResponse made =
          device->Create("application/octet-stream", title, "root");
      return made.status() == fenwel::ds::SUCCESS || made.status() == fenwel::ds::OPTIMISTIC_SUCCESS
                 ? made.item().stable_id()
                 : int64_t{0};
    };
    const int64_t kept = create("kept.bin");
    if (kept == 0 || device->WriteWhole(kept, pushed) != SUCCESS) return 4;
    if (!WaitUntilPushed(device.get(), "small")) return 5;
    const std::string too_big(3000000, 'x');
    if (device->WriteWhole(kept, too_big) != kNoSpaceLeft) return 6;
    const int64_t fresh = create("fresh.bin");
    if (fresh == 0 || device->WriteWhole(fresh, too_big) != kNoSpaceLeft) return 7;
    if (!WaitUntilPushed(device.get(), "small")) return 8;
    std::string read;
    if (device->ReadWhole(kept, static_cast<int64_t>(pushed.size()), &read) != SUCCESS ||
        read != pushed) {
      return 9;
    }
    device.reset();
    device = StartDevice("small", "My Fenwel", folder);
    if (!device || !WaitUntilPushed(device.get(), "small")) return 10;
    if (device->ReadWhole(kept, static_cast<int64_t>(pushed.size()), &read) != SUCCESS ||
        read != pushed) {
      return 11;
    }
    device.reset();
    return 0;
  });
  if (verdict == kCannotMountSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(verdict, 0) << "the child's step that failed";
  Json::Value files = cloud_->State()["files"];
  std::string kept_id;
  std::string fresh_id;
  for (const std::string& id : files.getMemberNames()) {
    if (files[id]["title"].asString() == "kept.bin") kept_id = id;
    if (files[id]["title"].asString() == "fresh.bin") fresh_id = id;
  }
  ASSERT_FALSE(kept_id.empty());
  EXPECT_TRUE(CloudContent(kept_id) == Base64Encode(pushed))
      << "the pushed file's bytes are gone from the cloud";
  ASSERT_FALSE(fresh_id.empty()) << "the new file never reached the cloud";
  EXPECT_EQ(CloudContent(fresh_id), "") << "the new file went up with bytes the disk refused";
}

}  // namespace
}  // namespace brannic::testing
